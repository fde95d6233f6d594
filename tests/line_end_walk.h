// The host's line-end passes held to plain walks of a text, with every set this processor can
// run: LF to CR LF, every CR LF or those of chosen lines made LFs, runs of empty LF lines
// squeezed, each line's own end noted, the line ends counted and the first NUL found, and the
// ways there and back that give the text again.
// The text ends where an inaccessible page begins, and each result has exactly the room it needs
// before another, so that a read or write past either crashes the run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/line_ends.h"
#include "tests/guarded_buffer.h"

namespace textplug::testing {
namespace line_end_walk {

// ---- The plain walks.

inline std::string LfToCrLf(std::string_view text) {
  std::string out;
  for (const char c : text) out += c == '\n' ? std::string_view("\r\n") : std::string_view(&c, 1);
  return out;
}

inline std::string CrLfToLf(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 2) != "\r\n") out += text[i];
  }
  return out;
}

// Each LF's line end, line after line: 1 for a bare LF, 0 for a CR LF.
inline std::vector<std::uint8_t> Kinds(std::string_view text) {
  std::vector<std::uint8_t> kinds;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') kinds.push_back(i > 0 && text[i - 1] == '\r' ? 0 : 1);
  }
  return kinds;
}

// Only the CR LFs of the lines whose `lf` has bit 0 set made LFs.
inline std::string CrLfToLfWhere(std::string_view text, const std::vector<std::uint8_t>& lf) {
  std::string out;
  std::size_t line = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool drop = text.substr(i, 2) == "\r\n" && line < lf.size() && (lf[line] & 1) != 0;
    if (!drop) out += text[i];
    if (text[i] == '\n') ++line;
  }
  return out;
}

// Each LF that ends an empty line after another empty line dropped, the text starting after a
// line end and `afterEmpty` telling whether the line before it was empty.
inline std::string SqueezeLfLines(std::string_view text, bool afterEmpty) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool previous = i == 0 || text[i - 1] == '\n';
    const bool twoBefore = i == 0 ? afterEmpty : i == 1 || text[i - 2] == '\n';
    if (!(text[i] == '\n' && previous && twoBefore)) out += text[i];
  }
  return out;
}

// ---- Every set held to them.

// What the plain walks give for one text.
struct Walked {
  std::string crLf;
  std::string lf;
  std::vector<std::uint8_t> kinds;
  std::string chosen;
  std::string squeezed[2];     // after a line that was not empty, and after an empty one
  host::LineEndTally tally;    // the text alone
  host::LineEndTally afterCr;  // after a CR
  host::NulSearch search;
};

inline Walked Walk(std::string_view text, const std::vector<std::uint8_t>& which) {
  Walked walked;
  walked.crLf = LfToCrLf(text);
  walked.lf = CrLfToLf(text);
  walked.kinds = Kinds(text);
  walked.chosen = CrLfToLfWhere(text, which);
  walked.squeezed[0] = SqueezeLfLines(text, false);
  walked.squeezed[1] = SqueezeLfLines(text, true);
  walked.search.nul = text.find('\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    ++walked.tally.lfs;
    if (i > 0 && text[i - 1] == '\r') ++walked.tally.crLfs;
    if (i == 0 || text[i - 1] == '\r') ++walked.afterCr.crLfs;
    if (i < walked.search.nul) ++walked.search.lfsBefore;
  }
  walked.afterCr.lfs = walked.tally.lfs;
  return walked;
}

// The buffers of one text's runs, each ending at an inaccessible page: the text, which a run in
// place overwrites and Restore brings back; the room of its CR LF form; and the room of its size.
struct Buffers {
  Buffers(std::string_view given, std::size_t crLfSize)
      : text(given), in(given.size()), crLf(crLfSize), apart(given.size()) {}

  std::string_view Restore() const {
    if (!text.empty()) std::memcpy(in.data(), text.data(), text.size());
    return {in.data(), text.size()};
  }

  std::string_view text;
  GuardedBuffer in;
  GuardedBuffer crLf;
  GuardedBuffer apart;
};

// How one set's CR LFs to LF differ from the plain walks', into another buffer and in place, or
// "" when they do not.
inline std::string CrLfsDiffer(const host::LineEndKernels& k, const Walked& walked,
                               const std::vector<std::uint8_t>& which, const Buffers& buffers) {
  for (const bool inPlace : {false, true}) {
    char* const out = inPlace ? buffers.in.data() : buffers.apart.data();
    const std::string where = inPlace ? " in place" : " into another buffer";
    std::string_view text = buffers.Restore();
    if (std::string_view(out, k.crLfToLf(text, out)) != walked.lf) {
      return "all CR LFs to LF differ" + where;
    }
    text = buffers.Restore();
    std::vector<std::uint8_t> noted = {7};  // appended to what it holds
    const std::size_t length = k.crLfToLfNoting(text, out, noted);
    if (std::string_view(out, length) != walked.lf || noted.size() != walked.kinds.size() + 1 ||
        noted[0] != 7 || !std::equal(walked.kinds.begin(), walked.kinds.end(), noted.begin() + 1)) {
      return "CR LFs to LF noting their lines differ" + where;
    }
    text = buffers.Restore();
    if (std::string_view(out, k.crLfToLfWhere(text, out, which)) != walked.chosen) {
      return "chosen CR LFs to LF differ" + where;
    }
  }
  for (const bool afterEmpty : {false, true}) {
    char* const out = buffers.apart.data();
    if (std::string_view(out, k.squeezeLfLines(buffers.Restore(), out, afterEmpty)) !=
        walked.squeezed[afterEmpty ? 1 : 0]) {
      return afterEmpty ? "squeezing after an empty line differs" : "squeezing differs";
    }
  }
  return "";
}

// How one set's ways there and back differ from the text, or "" when they do not: its CR LF form
// made LF again in place, and, when every LF of the text ends a CR LF, its LF form made CR LF
// again, from the end of the text's buffer into the room of the text's size.
inline std::string RoundTripsDiffer(const host::LineEndKernels& k, const Walked& walked,
                                    const Buffers& buffers) {
  char* const crLf = buffers.crLf.data();
  if (std::string_view(crLf, k.crLfToLf({crLf, walked.crLf.size()}, crLf)) != buffers.text) {
    return "LF to CR LF and back in place is not the text";
  }
  if (walked.tally.crLfs != walked.tally.lfs) return "";
  char* const lf = buffers.in.data() + buffers.text.size() - walked.lf.size();
  std::copy(walked.lf.begin(), walked.lf.end(), lf);
  const std::size_t length = k.lfToCrLf({lf, walked.lf.size()}, buffers.apart.data());
  if (std::string_view(buffers.apart.data(), length) != buffers.text) {
    return "CR LF to LF and back is not the text";
  }
  return "";
}

// How one set's counts and NUL search differ from the plain walks', or "" when they do not.
inline std::string CountsDiffer(const host::LineEndKernels& k, const Walked& walked,
                                const Buffers& buffers) {
  const std::string_view text = buffers.Restore();
  const host::LineEndTally tally = k.countLineEnds(text, false);
  const host::LineEndTally afterCr = k.countLineEnds(text, true);
  if (tally.lfs != walked.tally.lfs || tally.crLfs != walked.tally.crLfs ||
      afterCr.lfs != walked.afterCr.lfs || afterCr.crLfs != walked.afterCr.crLfs) {
    return "counts " + std::to_string(tally.lfs) + " LFs, " + std::to_string(tally.crLfs) +
           " CR LFs (" + std::to_string(afterCr.crLfs) + " after a CR), not " +
           std::to_string(walked.tally.lfs) + ", " + std::to_string(walked.tally.crLfs) + " (" +
           std::to_string(walked.afterCr.crLfs) + ")";
  }
  const host::NulSearch search = k.findNul(text);
  if (search.nul != walked.search.nul || search.lfsBefore != walked.search.lfsBefore) {
    const auto at = [](std::size_t nul) {
      return nul == std::string_view::npos ? std::string("none") : std::to_string(nul);
    };
    return "finds the NUL at " + at(search.nul) + " after " + std::to_string(search.lfsBefore) +
           " LFs, not at " + at(walked.search.nul) + " after " +
           std::to_string(walked.search.lfsBefore);
  }
  return "";
}

}  // namespace line_end_walk

// How the first set this processor can run that turns, counts or finds the line ends of `text`
// otherwise than the plain walks does so, named by the set, or "" when every set agrees with
// them. `which` chooses the lines whose CR LFs CrLfToLfWhere makes LFs.
inline std::string LineEndsDiffer(std::string_view text, const std::vector<std::uint8_t>& which) {
  const line_end_walk::Walked walked = line_end_walk::Walk(text, which);
  const line_end_walk::Buffers buffers(text, walked.crLf.size());
  for (const host::LineEndSet set : host::kLineEndSets) {
    if (!host::CanRun(set)) continue;
    const host::LineEndKernels& k = host::LineEndKernelsOf(set);
    std::string differs;
    const std::size_t crLfLength = k.lfToCrLf(buffers.Restore(), buffers.crLf.data());
    if (std::string_view(buffers.crLf.data(), crLfLength) != walked.crLf) {
      differs = "LF to CR LF differs";
    }
    if (differs.empty()) differs = line_end_walk::RoundTripsDiffer(k, walked, buffers);
    if (differs.empty()) differs = line_end_walk::CrLfsDiffer(k, walked, which, buffers);
    if (differs.empty()) differs = line_end_walk::CountsDiffer(k, walked, buffers);
    if (!differs.empty()) return std::string(host::LineEndSetName(set)) + ": " + differs;
  }
  return "";
}

}  // namespace textplug::testing
