/*
 * Reads a text on one of two paths: bytes that can be taken as they are go straight through, and
 * others go through a decoder. A null decoder_ marks the first path. Open may read a head to
 * detect the encoding from, and Read gives out that head before it goes on with the input. What
 * the caller's buffer cannot take at once waits in decoded_, and nothing more is read until that
 * is used up.
 */
#include "host/decoded_input.h"

#include <algorithm>
#include <cstring>

#include "host/detect.h"

namespace textplug::host {

bool DecodedInput::ReadHead(std::string& error) {
  head_.resize(kDetectionSize);
  std::size_t got = 0;
  // From a pipe, only what has come by the time it pauses: a slow writer's first line goes
  // through before the next is written.
  while (got < head_.size() && (got == 0 || input_.Ready())) {
    const long n = input_.Read(head_.data() + got, head_.size() - got, error);
    if (n < 0) return false;
    if (n == 0) {
      // Set only when the end is seen: a text of exactly kDetectionSize bytes fills the head first
      // and leaves this false.
      headWhole_ = true;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  head_.resize(got);
  headAt_ = 0;
  return true;
}

void DecodedInput::Start(OutputNewline newline) {
  decoder_.reset();
  if (!TakenAsItIs(settled_, newline, scheme_)) {
    decoder_ = std::make_unique<Decoder>(settled_.input, settled_.output);
  }
}

bool DecodedInput::Open(const std::string& path, bool regularOnly, const EncodingChoice& choice,
                        std::string& error) {
  if (!input_.Open(path, regularOnly, error)) return false;
  if (!choice.input && !ReadHead(error)) return false;
  settled_ = Settle(choice, head_, headWhole_);
  Start(choice.newline);
  return true;
}

bool DecodedInput::Open(const std::string& path, bool regularOnly, const SettledEncodings& settled,
                        OutputNewline newline, std::string& error) {
  if (!input_.Open(path, regularOnly, error)) return false;
  settled_ = settled;
  Start(newline);
  return true;
}

bool DecodedInput::Rewind(std::string& error) {
  if (!input_.Rewind(error)) return false;
  head_.clear();
  headAt_ = 0;
  decoded_.clear();
  decodedAt_ = 0;
  ended_ = false;
  lineEnds_ = LineEndCount();
  // A new decoder carries nothing over from the first reading. The settled encodings stay, so
  // nothing is detected again.
  if (decoder_) decoder_ = std::make_unique<Decoder>(settled_.input, settled_.output);
  return true;
}

long DecodedInput::Decode(std::string_view part, bool last, std::string& error) {
  decoded_.clear();
  decodedAt_ = 0;
  if (!decoder_->Feed(part, last, decoded_, originals_, fault_)) {
    faulted_ = true;
    error = fault_.what;
    // The characters before the fault are given out first; the next read fails.
    return decoded_.empty() ? -1 : 0;
  }
  NoteLineEnds(decoded_);
  return 0;
}

long DecodedInput::Read(char* to, std::size_t size, std::string& error) {
  while (true) {
    if (decodedAt_ < decoded_.size()) {
      const std::size_t n = std::min(size, decoded_.size() - decodedAt_);
      std::memcpy(to, decoded_.data() + decodedAt_, n);
      decodedAt_ += n;
      return static_cast<long>(n);
    }
    if (faulted_) {
      error = fault_.what;
      return -1;
    }
    // Checked after decoded_, since the last part can still give characters.
    if (ended_) return 0;
    if (decoder_ == nullptr && headAt_ == head_.size()) {  // as it is, straight in
      const long got = input_.Read(to, size, error);
      if (got > 0) NoteLineEnds({to, static_cast<std::size_t>(got)});
      return got;
    }
    std::string_view part;
    if (headAt_ < head_.size()) {
      part = std::string_view(head_).substr(headAt_);
      headAt_ = head_.size();
    } else {
      raw_.resize(std::max<std::size_t>(size, 1 << 16));
      const long got = input_.Read(raw_.data(), raw_.size(), error);
      if (got < 0) return -1;
      // The end reaches the decoder as an empty last part, which tells it that no bytes follow to
      // finish a character.
      ended_ = got == 0;
      part = std::string_view(raw_).substr(0, static_cast<std::size_t>(got));
    }
    if (decoder_ == nullptr) {  // as it is
      NoteLineEnds(part);
      // Only the head gets here. It may be longer than size, so it is copied and given out in
      // pieces from the next turn on.
      decoded_.assign(part);
      decodedAt_ = 0;
      continue;
    }
    // A part that ends inside a character may decode to nothing. The loop then reads on, as
    // returning 0 would mean the end.
    if (Decode(part, ended_, error) < 0) return -1;
  }
}

}  // namespace textplug::host
