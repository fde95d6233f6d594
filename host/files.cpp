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

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string& error) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  struct stat info {};
  const bool exists = stat(path.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) {
    // A device or a pipe (/dev/null, /dev/stdout) is written as it is: renaming a file over it
    // would replace it.
    const int fd = open(path.c_str(), O_WRONLY | kBinary);
    const bool ok = fd >= 0 && WriteAll(fd, bytes);
    if (!ok) error = SystemError();
    if (fd >= 0) close(fd);
    return ok;
  }
  const auto mode = exists ? (info.st_mode & 07777) : 0666;
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = folder;
    temporary += "." + base + ".textplug-" + std::to_string(attempt) + ".tmp";
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | kBinary, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = "cannot create a temporary file beside it: " + SystemError();
    return false;
  }
  bool ok = WriteAll(fd, bytes);
#if !defined(_WIN32)
  ok = ok && fchmod(fd, static_cast<mode_t>(mode)) == 0 && fsync(fd) == 0;
#endif
  ok = close(fd) == 0 && ok;
#if defined(_WIN32)
  ok = ok && MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  if (ok && exists) _chmod(path.c_str(), static_cast<int>(mode));
#else
  ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
#endif
  if (!ok) {
    error = SystemError();
    std::remove(temporary.c_str());
  }
  return ok;
}

bool WriteStandardOutput(std::string_view bytes, std::string& error) {
#if defined(_WIN32)
  _setmode(1, O_BINARY);
#endif
  if (WriteAll(1, bytes)) return true;
  error = SystemError();
  return false;
}

}  // namespace textplug::host
