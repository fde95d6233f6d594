// A text held in one heap block, NUL-terminated as the module wants it. Results are written
// straight into a block of their published capacity, whose untouched pages the system never has
// to provide.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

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
  ~Bytes() { Release(data_, capacity_); }

  // Makes room for `capacity` bytes in all, the NUL included; false when memory is short.
  [[nodiscard]] bool Reserve(std::size_t capacity) {
    if (capacity <= capacity_) return true;
    void* grown = Grow(data_, capacity_, capacity);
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
  // Asks the system for the block's first `size` bytes at once, where it can: far cheaper than a
  // page fault for every page of a large text. Only a hint; nothing is promised.
  void Prefault(std::size_t size) {
#if defined(MADV_POPULATE_WRITE)
    if (capacity_ >= kMapped) {
      const std::size_t pages = (size < capacity_ ? size : capacity_) & ~std::size_t{4095};
      if (pages > 0) madvise(data_, pages, MADV_POPULATE_WRITE);
    }
#else
    (void)size;
#endif
  }

  // Gives back the block's room past its text, where that is most of it: for a text that is kept
  // while others are made, whose result took far less than the room it was given.
  void Fit() {
    if (data_ == nullptr || size_ + 1 > capacity_ / 2) return;
    const std::size_t fitted = capacity_ < kMapped || size_ >= kMapped ? size_ + 1 : kMapped;
    if (void* kept = Shrink(data_, capacity_, fitted); kept != nullptr) {
      data_ = static_cast<char*>(kept);
      capacity_ = fitted;
    }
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

  // Large blocks are mappings of their own, so that Prefault can ask for their pages at once and
  // untouched pages of a generous capacity are never provided at all.
#if defined(__linux__)
  static constexpr std::size_t kMapped = std::size_t{1} << 22;
  static void* Grow(char* data, std::size_t capacity, std::size_t wanted) {
    if (wanted < kMapped) return std::realloc(data, wanted);
    void* grown = MAP_FAILED;
    if (capacity >= kMapped) {
      grown = mremap(data, capacity, wanted, MREMAP_MAYMOVE);
    } else {
      grown = mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (grown != MAP_FAILED && data != nullptr) {
        std::memcpy(grown, data, capacity);
        std::free(data);
      }
    }
    return grown == MAP_FAILED ? nullptr : grown;
  }
  // A mapping stays one, of at least kMapped bytes, and shrinks where it is.
  static void* Shrink(char* data, std::size_t capacity, std::size_t wanted) {
    if (capacity < kMapped) return std::realloc(data, wanted);
    if (wanted >= capacity) return nullptr;
    return mremap(data, capacity, wanted, 0) == MAP_FAILED ? nullptr : data;
  }
  static void Release(char* data, std::size_t capacity) {
    if (capacity >= kMapped) {
      munmap(data, capacity);
    } else {
      std::free(data);
    }
  }
#else
  static constexpr std::size_t kMapped = ~std::size_t{0};
  static void* Grow(char* data, std::size_t, std::size_t wanted) {
    return std::realloc(data, wanted);
  }
  static void* Shrink(char* data, std::size_t, std::size_t wanted) {
    return std::realloc(data, wanted);
  }
  static void Release(char* data, std::size_t) { std::free(data); }
#endif

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace textplug::host
