// A text held in one heap block, NUL-terminated as the module wants it. Large texts are only ever
// held once: results are written straight into a block of their published capacity, whose
// untouched pages the system never has to provide.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace textplug::host {

class Bytes {
 public:
  Bytes() = default;
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  Bytes(Bytes&& other) noexcept { *this = std::move(other); }
  Bytes& operator=(Bytes&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    return *this;
  }
  ~Bytes() { std::free(data_); }

  // Makes room for `capacity` bytes in all, the NUL included; false when memory is short.
  [[nodiscard]] bool Reserve(std::size_t capacity) {
    if (capacity <= capacity_) return true;
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) return false;
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
    data_[size_] = '\0';  // a block always holds a NUL-terminated text
    return true;
  }
  [[nodiscard]] bool Append(std::string_view s) {
    if (size_ + s.size() + 1 > capacity_ && !Reserve(Grown(size_ + s.size() + 1))) return false;
    if (!s.empty()) std::memcpy(data_ + size_, s.data(), s.size());
    size_ += s.size();
    data_[size_] = '\0';
    return true;
  }
  // Takes the length of the NUL-terminated text that something else wrote into the block.
  void AdoptWrittenText() { size_ = capacity_ == 0 ? 0 : std::strlen(data_); }
  void Resize(std::size_t size) {
    size_ = size;
    if (data_ != nullptr) data_[size_] = '\0';
  }

  char* data() { return data_; }
  const char* c_str() const { return data_ != nullptr ? data_ : ""; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  std::string_view view() const { return {c_str(), size_}; }

 private:
  static std::size_t Grown(std::size_t needed) {
    return needed < 4096 ? 4096 : needed + needed / 2;
  }

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace textplug::host
