// The lead bytes of the system's ANSI code page, read once while the module loads.
#include <windows.h>

#include "text/char_class.h"

namespace textplug {
namespace {

ByteTable ReadAnsiLeadBytes() {
  ByteTable table{};
  CPINFO info{};
  if (GetCPInfo(CP_ACP, &info) == 0) return table;
  // LeadByte holds pairs of inclusive bounds, closed by a pair of zeros.
  for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
    for (std::size_t b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) table[b] = true;
  }
  return table;
}

}  // namespace

const ByteTable kLeadBytes = ReadAnsiLeadBytes();
const LeadByteSet kLeadByteSet = KindOf(kLeadBytes);

}  // namespace textplug
