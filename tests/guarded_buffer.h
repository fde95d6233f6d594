// A buffer of exactly the requested size that ends where an inaccessible page begins, so that a
// write or read one byte past its end crashes the test instead of passing unnoticed.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

namespace textplug::testing {

class GuardedBuffer {
 public:
  explicit GuardedBuffer(std::size_t size) : size_(size) {
    const std::size_t page = PageSize();
    const std::size_t dataPages = (size + page - 1) / page;
    mappedSize_ = (dataPages + 1) * page;
    mapped_ = MapPages(mappedSize_);
    if (mapped_ == nullptr || !ProtectPage(mapped_ + dataPages * page, page)) {
      throw std::bad_alloc();
    }
    data_ = mapped_ + dataPages * page - size;
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
  ~GuardedBuffer() {
    if (mapped_ != nullptr) UnmapPages(mapped_, mappedSize_);
  }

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
#if defined(_WIN32)
  static std::size_t PageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
  }
  static char* MapPages(std::size_t size) {
    return static_cast<char*>(
        VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  }
  static bool ProtectPage(char* at, std::size_t size) {
    DWORD old = 0;
    return VirtualProtect(at, size, PAGE_NOACCESS, &old) != 0;
  }
  static void UnmapPages(char* at, std::size_t /*size*/) { VirtualFree(at, 0, MEM_RELEASE); }
#else
  static std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }
  static char* MapPages(std::size_t size) {
    void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return map == MAP_FAILED ? nullptr : static_cast<char*>(map);
  }
  static bool ProtectPage(char* at, std::size_t size) { return mprotect(at, size, PROT_NONE) == 0; }
  static void UnmapPages(char* at, std::size_t size) { munmap(at, size); }
#endif

  std::size_t size_;
  std::size_t mappedSize_ = 0;
  char* mapped_ = nullptr;
  char* data_ = nullptr;
};

// What running a command under guard gave.
struct GuardedRun {
  std::string result;       // up to its NUL
  bool terminated = false;  // a NUL within the result's capacity
  bool inputKept = false;   // the input and its NUL unchanged
  long long returned = 0;   // what the command returned, where it returns anything
};

// Runs `command(result, input)` with the input's NUL `slack` bytes before an inaccessible page
// (on the last byte before it when `slack` is 0) and the result in exactly `capacity` bytes before
// another, so that a read or write past either crashes the run. The result is filled with 0x55
// first, so that only the command's own NUL ends it.
template <class Command>
GuardedRun RunGuarded(const Command& command, const std::string& input, std::size_t capacity,
                      std::size_t slack = 0) {
  GuardedBuffer in(input.size() + 1 + slack);
  std::memcpy(in.data(), input.c_str(), input.size() + 1);
  GuardedBuffer out(capacity);
  std::memset(out.data(), 0x55, capacity);
  GuardedRun run;
  if constexpr (std::is_void_v<decltype(command(out.data(), in.data()))>) {
    command(out.data(), in.data());
  } else {
    run.returned = static_cast<long long>(command(out.data(), in.data()));
  }
  const char* end = out.data() + capacity;
  const char* nul = std::find(static_cast<const char*>(out.data()), end, '\0');
  run.terminated = nul != end;
  run.result.assign(out.data(), static_cast<std::size_t>(nul - out.data()));
  run.inputKept = std::memcmp(in.data(), input.c_str(), input.size() + 1) == 0;
  return run;
}

}  // namespace textplug::testing
