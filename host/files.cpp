#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace textplug::host {
namespace {

#if defined(_WIN32)
constexpr int kBinary = O_BINARY;
int WriteSome(int fd, const char* p, std::size_t n) {
  return _write(fd, p, static_cast<unsigned>(n > (1u << 30) ? (1u << 30) : n));
}
int ReadSome(int fd, char* p, std::size_t n) { return _read(fd, p, static_cast<unsigned>(n)); }
#else
constexpr int kBinary = 0;
long WriteSome(int fd, const char* p, std::size_t n) { return write(fd, p, n); }
long ReadSome(int fd, char* p, std::size_t n) { return read(fd, p, n); }
#endif

std::string SystemError() { return std::strerror(errno); }

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto written = WriteSome(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Reads straight into the text's block, which grows as needed (a regular file's size is known
// ahead, so its text is read in place in one block).
bool ReadAll(int fd, Bytes& text) {
  struct stat info {};
  std::size_t room = 1 << 16;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    room = static_cast<std::size_t>(info.st_size) + 1;
  }
  while (true) {
    // A full block (no room left beside the NUL) grows by `room` bytes.
    if (text.capacity() <= text.size() + 1) {
      if (!text.Reserve(text.size() + room + 1)) {
        errno = ENOMEM;
        return false;
      }
      text.Prefault(text.capacity());
    }
    const std::size_t free = text.capacity() - text.size() - 1;
    const auto got = ReadSome(fd, text.data() + text.size(), free);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    text.Resize(text.size() + static_cast<std::size_t>(got));
    room = text.size();  // grow by half or more each time the block fills
  }
}

}  // namespace

bool ReadText(const std::string& path, Bytes& text, std::string& error) {
  if (path == "-") {
#if defined(_WIN32)
    _setmode(0, O_BINARY);
#endif
    if (ReadAll(0, text)) return true;
    error = SystemError();
    return false;
  }
  const int fd = open(path.c_str(), O_RDONLY | kBinary);
  if (fd < 0) {
    error = SystemError();
    return false;
  }
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    error = "is a directory";
    return false;
  }
  if (S_ISREG(info.st_mode) && info.st_size > 0 &&
      text.AdoptFileMapping(fd, static_cast<std::size_t>(info.st_size))) {
    close(fd);
    return true;
  }
  const bool ok = ReadAll(fd, text);
  if (!ok) error = SystemError();
  close(fd);
  return ok;
}

Output::~Output() {
  if (fd_ >= 0 && !path_.empty()) close(fd_);
  if (!temporary_.empty()) std::remove(temporary_.c_str());
}

bool Output::Open(const std::string& path, std::string& error) {
  path_ = path;
  fd_ = -1;
  const std::size_t slash = path.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  struct stat info {};
  exists_ = stat(path.c_str(), &info) == 0;
  if (exists_ && !S_ISREG(info.st_mode)) {
    // A device or a pipe (/dev/null, /dev/stdout) is written as it is: renaming a file over it
    // would replace it.
    fd_ = open(path.c_str(), O_WRONLY | kBinary);
    if (fd_ < 0) error = SystemError();
    return fd_ >= 0;
  }
  mode_ = exists_ ? (info.st_mode & 07777) : 0666;
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temporary_ = folder;
    temporary_ += "." + base + ".textplug-" + std::to_string(attempt) + ".tmp";
    fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | kBinary, 0600);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    error = "cannot create a temporary file beside it: " + SystemError();
    temporary_.clear();
    return false;
  }
  return true;
}

bool Output::Write(std::string_view bytes, std::string& error) {
#if defined(_WIN32)
  if (path_.empty()) _setmode(1, O_BINARY);
#endif
  if (WriteAll(fd_, bytes)) return true;
  error = SystemError();
  return false;
}

bool Output::Commit(std::string& error) {
  if (path_.empty()) return true;
  bool ok = true;
#if !defined(_WIN32)
  if (!temporary_.empty()) ok = fchmod(fd_, static_cast<mode_t>(mode_)) == 0 && fsync(fd_) == 0;
#endif
  ok = close(fd_) == 0 && ok;
  fd_ = -1;
  if (ok && !temporary_.empty()) {
#if defined(_WIN32)
    ok = MoveFileExA(temporary_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (ok && exists_) _chmod(path_.c_str(), static_cast<int>(mode_));
#else
    ok = rename(temporary_.c_str(), path_.c_str()) == 0;
#endif
    if (ok) temporary_.clear();
  }
  if (!ok) error = SystemError();
  return ok;
}

}  // namespace textplug::host
