// Systems without an ANSI code page take code page 932's lead bytes: the captions and the wide
// space are code page 932 bytes, so that is the set the commands are made for.
#include "text/char_class.h"

namespace textplug {

const ByteTable kLeadBytes = kCp932LeadBytes;
const LeadByteSet kLeadByteSet = KindOf(kLeadBytes);

}  // namespace textplug
