#include "host/decoder.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

#include "host/char_readers.h"
#include "host/encoding_messages.h"
#include "host/stand_ins.h"
#include "host/words.h"

namespace textplug::host {
namespace {

using words::HasByte;
using words::kHighBits;

// Where a walk writes the module's bytes and the originals.
struct Cursor {
  char* module = nullptr;
  char* originals = nullptr;
};

// Eight bytes of ASCII other than NUL, LF and ESC (which starts ISO-2022-JP's escapes), which go
// to the module and the originals as they are and move the column on by eight.
bool IsPlainAscii8(const unsigned char* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return (word & kHighBits) == 0 && !HasByte(word, 0) && !HasByte(word, '\n') &&
         !HasByte(word, 0x1B);
}

char* WriteUtf8(char32_t c, char* out) {
  const auto put = [&out](char32_t bits) { *out++ = static_cast<char>(bits); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | c >> 6);
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | c >> 12);
    put(0x80 | (c >> 6 & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | c >> 18);
    put(0x80 | (c >> 12 & 0x3F));
    put(0x80 | (c >> 6 & 0x3F));
    put(0x80 | (c & 0x3F));
  }
  return out;
}

// Which characters an output encoding has, asked of iconv once per character.
class Repertoire {
 public:
  explicit Repertoire(const std::string& name) : converter_(name, "UTF-32LE"), bmp_(0x10000) {}

  bool Has(char32_t c) {
    if (c < bmp_.size()) {
      if (bmp_[c] == 0) bmp_[c] = Ask(c) ? 1 : 2;
      return bmp_[c] == 1;
    }
    const auto known = others_.find(c);
    if (known != others_.end()) return known->second;
    return others_[c] = Ask(c);
  }

 private:
  bool Ask(char32_t c) {
    const char32_t one[1] = {c};
    const char* in = reinterpret_cast<const char*>(one);
    std::size_t inLeft = sizeof one;
    char bytes[16];
    char* out = bytes;
    std::size_t outLeft = sizeof bytes;
    const bool has = converter_.Step(in, inLeft, out, outLeft) == IconvConverter::Stop::Done;
    converter_.Reset();
    return has;
  }

  IconvConverter converter_;
  std::vector<std::uint8_t> bmp_;  // 0 not asked yet, 1 has, 2 lacks
  std::unordered_map<char32_t, bool> others_;
};

// Whether the output is made from the originals as they are, so that every character fits.
bool WritesOriginals(const TextEncoding& input, const TextEncoding& output) {
  const bool ownBytes = input.scheme != Scheme::Iso2022Jp && input.scheme != Scheme::Other;
  return ownBytes && output.scheme == input.scheme && !output.transliterate;
}

}  // namespace

class Decoder::Walker {
 public:
  Walker(const TextEncoding& input, const TextEncoding& output) : input_(input) {
    if (!IsUnicode(output.scheme) && !output.transliterate && !WritesOriginals(input, output)) {
      repertoire_.emplace(output.iconvName);
      output_ = output;
    }
  }
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;
  virtual ~Walker() = default;

  // Walks the characters from `begin` until the first character boundary at or past `limit`, or
  // until the bytes before `end` end inside a character; returns where it stopped, or null at a
  // fault. With `last`, a character that `end` cuts is a fault.
  virtual const unsigned char* Walk(const unsigned char* begin, const unsigned char* limit,
                                    const unsigned char* end, bool last, Cursor& out,
                                    EncodingFault& fault) = 0;
  virtual Scheme OriginalsScheme() const = 0;

  void Skip(std::size_t bytes) { offset_ += bytes; }

 protected:
  // Whether character `c`, read at `p`, may go on; describes the fault when not.
  bool Accept(char32_t c, const unsigned char* p, const unsigned char* begin,
              EncodingFault& fault) {
    if (c == 0) return Fail(p, begin, "a NUL character, which a text cannot hold", fault);
    if (c >= 0x80 && repertoire_ && !repertoire_->Has(c)) {
      return Fail(p, begin, UnwritableMessage(c, output_), fault);
    }
    return true;
  }
  bool Fail(const unsigned char* p, const unsigned char* begin, std::string what,
            EncodingFault& fault) const {
    fault.offset = offset_ + static_cast<std::uint64_t>(p - begin);
    fault.line = line_;
    fault.column = column_;
    fault.what = std::move(what);
    return false;
  }
  bool Invalid(const std::string& what, const unsigned char* p, const unsigned char* begin,
               const unsigned char* end, EncodingFault& fault) const {
    constexpr std::ptrdiff_t kAround = 32 << 10;
    const unsigned char* from = p - begin > kAround ? p - kAround : begin;
    const unsigned char* to = end - p > kAround ? p + kAround : end;
    const std::string_view sample(reinterpret_cast<const char*>(from),
                                  static_cast<std::size_t>(to - from));
    const bool inside = offset_ + static_cast<std::uint64_t>(from - begin) > 0;
    return Fail(p, begin, InvalidTextMessage(input_, what, sample, inside), fault);
  }
  void Count(char32_t c) {
    if (c == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
  }

  TextEncoding input_;
  std::uint64_t offset_ = 0;  // of the next byte a walk starts at
  std::size_t line_ = 1;
  std::size_t column_ = 1;

 private:
  std::optional<Repertoire> repertoire_;
  TextEncoding output_;
};

namespace {

// The walk for an encoding, a template over its reader.
template <class Reader>
class ReaderWalker final : public Decoder::Walker {
 public:
  template <class... ReaderArguments>
  ReaderWalker(const TextEncoding& input, const TextEncoding& output, Scheme originals,
               ReaderArguments&&... arguments)
      : Walker(input, output),
        reader_(std::forward<ReaderArguments>(arguments)...),
        originals_(originals) {}

  Scheme OriginalsScheme() const override { return originals_; }

  const unsigned char* Walk(const unsigned char* begin, const unsigned char* limit,
                            const unsigned char* end, bool last, Cursor& out,
                            EncodingFault& fault) override {
    const unsigned char* p = begin;
    while (p < limit) {
      if (reader_.AsciiRuns() && end - p >= 8 && IsPlainAscii8(p)) {
        CopyAscii8(p, out);
        column_ += 8;
        p += 8;
        continue;
      }
      const CharRead read = reader_.Read(p, static_cast<std::size_t>(end - p));
      if (read.length == 0) {
        if (!last) break;
        Fail(p, begin,
             UnfinishedTextMessage(input_, reader_.Describe(p, static_cast<std::size_t>(end - p))),
             fault);
        return nullptr;
      }
      if (read.c == kNoCharacter) {
        Invalid(reader_.Describe(p, static_cast<std::size_t>(end - p)), p, begin, end, fault);
        return nullptr;
      }
      if (read.c != kShift) {
        if (!Accept(read.c, p, begin, fault)) return nullptr;
        Emit(read, p, out);
        Count(read.c);
      }
      p += read.length;
    }
    offset_ += static_cast<std::uint64_t>(p - begin);
    return p;
  }

 private:
  static void CopyAscii8(const unsigned char* p, Cursor& out) {
    std::memcpy(out.module, p, 8);
    out.module += 8;
    if constexpr (!Reader::kModuleGetsOwnBytes) {
      std::memcpy(out.originals, p, 8);
      out.originals += 8;
    }
  }

  void Emit(const CharRead& read, const unsigned char* p, Cursor& out) {
    if constexpr (Reader::kModuleGetsOwnBytes) {
      std::memcpy(out.module, p, read.length);
      out.module += read.length;
      return;
    } else {
      // Two bytes are always stored: the room after the module's bytes has them.
      const std::uint32_t packed = standIns_.Packed(read.c);
      out.module[0] = static_cast<char>(packed & 0xFF);
      out.module[1] = static_cast<char>(packed >> 8 & 0xFF);
      out.module += packed >> 16;
      if constexpr (Reader::kOriginalsAreOwnBytes) {
        std::memcpy(out.originals, p, read.length);
        out.originals += read.length;
      } else {
        out.originals = WriteUtf8(read.c, out.originals);
      }
    }
  }

  Reader reader_;
  Scheme originals_;
  StandIns& standIns_ = SharedStandIns();
};

// Code page 932 text for a code page 932 output: the module takes any bytes but NUL as they are.
class RawWalker final : public Decoder::Walker {
 public:
  using Walker::Walker;
  Scheme OriginalsScheme() const override { return Scheme::Cp932; }

  const unsigned char* Walk(const unsigned char* begin, const unsigned char* limit,
                            const unsigned char* end, bool last, Cursor& out,
                            EncodingFault& fault) override {
    const unsigned char* p = begin;
    while (p < limit) {
      if (*p == 0) {
        Fail(p, begin, "a NUL character, which a text cannot hold", fault);
        return nullptr;
      }
      // A lead byte and its trail count as one column; LF is never a trail byte. A lead byte
      // that ends a part waits for the next.
      const bool lead = IsCp932Lead(*p);
      if (lead && p + 1 == end && !last) break;
      const bool pair = lead && p + 1 < end && p[1] != '\n' && p[1] != 0;
      Count(*p);
      const std::size_t length = pair ? 2 : 1;
      std::memcpy(out.module, p, length);
      out.module += length;
      p += length;
    }
    offset_ += static_cast<std::uint64_t>(p - begin);
    return p;
  }
};

std::unique_ptr<Decoder::Walker> MakeWalker(const TextEncoding& input, const TextEncoding& output) {
  switch (input.scheme) {
    case Scheme::Utf8:
      return std::make_unique<ReaderWalker<Utf8Reader>>(input, output, Scheme::Utf8);
    case Scheme::Utf16:
    case Scheme::Utf16Le:
    case Scheme::Utf16Be: {
      const bool big = input.scheme != Scheme::Utf16Le;
      return std::make_unique<ReaderWalker<Utf16Reader>>(
          input, output, big ? Scheme::Utf16Be : Scheme::Utf16Le, Utf16Reader{big});
    }
    case Scheme::Cp932:
      if (WritesOriginals(input, output)) return std::make_unique<RawWalker>(input, output);
      return std::make_unique<ReaderWalker<Cp932Reader>>(input, output, Scheme::Cp932);
    case Scheme::EucJp:
      return std::make_unique<ReaderWalker<EucJpReader>>(input, output, Scheme::EucJp);
    case Scheme::Iso2022Jp:
      return std::make_unique<ReaderWalker<Iso2022JpReader>>(input, output, Scheme::Utf8);
    case Scheme::Other:
      break;
  }
  return std::make_unique<ReaderWalker<IconvReader>>(input, output, Scheme::Utf8, input.iconvName);
}

// Room for what `size` more bytes of text make, and the cursor where it goes.
// A character gives the module at most as many bytes as it has, but in an encoding read through
// iconv, where a byte may make a wide character; the originals are the input's bytes, or the
// characters in UTF-8, up to four bytes for one.
Cursor Open(std::string& module, Originals& originals, std::size_t size, Scheme scheme,
            Scheme originalsScheme) {
  const std::size_t moduleAt = module.size();
  const std::size_t originalsAt = originals.bytes.size();
  const bool ownBytes = originalsScheme == scheme || originalsScheme == Scheme::Cp932;
  module.resize(moduleAt + (scheme == Scheme::Other ? 2 : 1) * size + 16);
  originals.bytes.resize(originalsAt + (ownBytes ? 1 : 4) * size + 16);
  return {module.data() + moduleAt, originals.bytes.data() + originalsAt};
}

void Close(std::string& module, Originals& originals, const Cursor& cursor) {
  module.resize(static_cast<std::size_t>(cursor.module - module.data()));
  originals.bytes.resize(static_cast<std::size_t>(cursor.originals - originals.bytes.data()));
}

const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

Decoder::Decoder(const TextEncoding& input, const TextEncoding& output)
    : input_(input), output_(output) {
  if (!IsUnicode(input.scheme)) {
    markChecked_ = true;
    walker_ = MakeWalker(input_, output_);
  }
}

Decoder::~Decoder() = default;

const TextEncoding& Decoder::Input() const { return input_; }
bool Decoder::HadByteOrderMark() const { return byteOrderMark_; }
Scheme Decoder::OriginalsScheme() const {
  return walker_ ? walker_->OriginalsScheme() : input_.scheme;
}

bool Decoder::TakeByteOrderMark(std::string_view& part, bool last) {
  const std::size_t need = input_.scheme == Scheme::Utf8 ? 3 : 2;
  if (carried_.size() + part.size() < need && !last) {
    carried_.append(part);
    part = {};
    return false;
  }
  const std::string head = carried_ + std::string(part.substr(0, need));
  const bool little = head.starts_with("\xFF\xFE") && input_.scheme != Scheme::Utf16Be;
  const bool big = head.starts_with("\xFE\xFF") && input_.scheme != Scheme::Utf16Le;
  std::size_t mark = 0;
  if (input_.scheme == Scheme::Utf8) {
    mark = head.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  } else {
    mark = little || big ? 2 : 0;
    // Without a mark, UTF-16 is big-endian.
    if (input_.scheme == Scheme::Utf16)
      input_ = EncodingOf(little ? Scheme::Utf16Le : Scheme::Utf16Be);
  }
  byteOrderMark_ = mark > 0;
  markChecked_ = true;
  walker_ = MakeWalker(input_, output_);
  walker_->Skip(mark);
  const std::size_t fromCarried = std::min(mark, carried_.size());
  carried_.erase(0, fromCarried);
  part.remove_prefix(mark - fromCarried);
  return true;
}

bool Decoder::FeedCarried(std::string_view& part, bool last, std::string& module,
                          Originals& originals, EncodingFault& fault) {
  // A character is at most four bytes long, and so is an escape sequence.
  const std::size_t take = std::min<std::size_t>(part.size(), 8);
  const std::string joined = carried_ + std::string(part.substr(0, take));
  const bool joinedLast = last && take == part.size();
  Cursor cursor = Open(module, originals, joined.size(), input_.scheme, walker_->OriginalsScheme());
  const unsigned char* begin = Bytes(joined);
  const unsigned char* stop = walker_->Walk(begin, begin + carried_.size(), begin + joined.size(),
                                            joinedLast, cursor, fault);
  Close(module, originals, cursor);
  if (stop == nullptr) return false;
  const auto used = static_cast<std::size_t>(stop - begin);
  if (used < carried_.size()) {
    carried_ = joined.substr(used) + std::string(part.substr(take));
    part = {};
    return true;
  }
  part.remove_prefix(used - carried_.size());
  carried_.clear();
  return true;
}

bool Decoder::Feed(std::string_view part, bool last, std::string& module, Originals& originals,
                   EncodingFault& fault) {
  if (!markChecked_ && !TakeByteOrderMark(part, last)) return true;
  if (!carried_.empty() && !FeedCarried(part, last, module, originals, fault)) return false;
  std::string rest;
  if (!carried_.empty()) {
    if (!last) return true;
    rest.swap(carried_);  // what is left of a text that ends inside a character
    part = rest;
  }
  Cursor cursor = Open(module, originals, part.size(), input_.scheme, walker_->OriginalsScheme());
  const unsigned char* begin = Bytes(part);
  const unsigned char* end = begin + part.size();
  const unsigned char* stop = walker_->Walk(begin, end, end, last, cursor, fault);
  Close(module, originals, cursor);
  if (stop == nullptr) return false;
  carried_.assign(reinterpret_cast<const char*>(stop), static_cast<std::size_t>(end - stop));
  return true;
}

}  // namespace textplug::host
