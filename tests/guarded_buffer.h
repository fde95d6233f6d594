// A buffer of exactly the requested size that ends where an inaccessible page begins, so that a
// write or read one byte past its end crashes the test instead of passing unnoticed.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <string>

namespace textplug::testing {

class GuardedBuffer {
 public:
  explicit GuardedBuffer(std::size_t size) : size_(size) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t dataPages = (size + page - 1) / page;
    mappedSize_ = (dataPages + 1) * page;
    void* map =
        mmap(nullptr, mappedSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) throw std::bad_alloc();
    mapped_ = static_cast<char*>(map);
    mprotect(mapped_ + dataPages * page, page, PROT_NONE);
    data_ = mapped_ + dataPages * page - size;
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
  ~GuardedBuffer() { munmap(mapped_, mappedSize_); }

  char* data() const { return data_; }
  std::size_t size() const { return size_; }

  // A NUL-terminated copy of `text` that ends just before the guard page.
  static GuardedBuffer Holding(const std::string& text) {
    GuardedBuffer buffer(text.size() + 1);
    std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
    return buffer;
  }
  GuardedBuffer(GuardedBuffer&& other) noexcept
      : size_(other.size_),
        mappedSize_(other.mappedSize_),
        mapped_(other.mapped_),
        data_(other.data_) {
    other.mapped_ = nullptr;
    other.mappedSize_ = 0;
  }

 private:
  std::size_t size_;
  std::size_t mappedSize_ = 0;
  char* mapped_ = nullptr;
  char* data_ = nullptr;
};

}  // namespace textplug::testing
