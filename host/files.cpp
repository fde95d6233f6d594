#include "host/files.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace textplug::host {
namespace {

#if !defined(_WIN32)
// Reads of a regular file of at least this many bytes go in this many runs at once.
constexpr std::size_t kLeastSharedRead = std::size_t{1} << 18;
constexpr std::size_t kReadRuns = 4;
constexpr unsigned kLeastReadingCores = 8;

// Reads `size` bytes of a regular file from `offset` on into `to`: as many as it holds, which
// are fewer only at its end or on a failure, whose errno goes to `failure`.
std::size_t ReadWhole(int fd, char* to, std::size_t size, off_t offset, int& failure) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(fd, to + got, size - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) failure = errno;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  return got;
}
#endif

#if defined(_WIN32)
constexpr int kBinary = O_BINARY;
constexpr int kNonBlocking = 0;
int WriteSome(int fd, const char* p, std::size_t n) {
  return _write(fd, p, static_cast<unsigned>(n > (1u << 30) ? (1u << 30) : n));
}
int ReadSome(int fd, char* p, std::size_t n) {
  return _read(fd, p, static_cast<unsigned>(n > (1u << 30) ? (1u << 30) : n));
}
#else
constexpr int kBinary = 0;
constexpr int kNonBlocking = O_NONBLOCK;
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

// The temporary file of the Output being written, for the signal handler to remove.
const char* volatile gTemporary = nullptr;

extern "C" void RemoveTemporaryAndStop(int signal) {
  if (const char* temporary = gTemporary) {
#if defined(_WIN32)
    _unlink(temporary);
#else
    unlink(temporary);
#endif
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// The standard stream that a name such as /dev/stdout stands for, or -1. Such a name is the
// stream itself, whatever it was opened on, so it is written as it stands.
int StreamNumber(const std::string& path) {
#if defined(_WIN32)
  (void)path;
  return -1;
#else
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const char* folder : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::size_t length = std::strlen(folder);
    if (path.compare(0, length, folder) != 0 || path.size() == length) continue;
    int number = 0;
    for (std::size_t i = length; i < path.size(); ++i) {
      if (path[i] < '0' || path[i] > '9' || number > 100000) return -1;
      number = number * 10 + (path[i] - '0');
    }
    return number;
  }
  return -1;
#endif
}

// The file that `path` ends at once every symlink on the way is followed: the path itself when it
// is no symlink, or names nothing yet.
bool FollowLinks(const std::string& path, std::string& target, std::string& error) {
#if defined(_WIN32)
  target = path;
  (void)error;
  return true;
#else
  std::string at = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info {};
    if (lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      target = at;
      return true;
    }
    char link[PATH_MAX];
    const ssize_t length = readlink(at.c_str(), link, sizeof link);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof link) {
      error = length < 0 ? SystemError() : std::strerror(ENAMETOOLONG);
      return false;
    }
    std::string to(link, static_cast<std::size_t>(length));
    if (to.empty() || to[0] != '/') {
      const std::size_t slash = at.rfind('/');
      to.insert(0, slash == std::string::npos ? std::string() : at.substr(0, slash + 1));
    }
    at = to;
  }
  error = std::strerror(ELOOP);
  return false;
#endif
}

// Holds back the signals that remove the temporary file while it is made and named to their
// handler: one that came in between would leave the file behind.
class StopSignalsHeld {
 public:
  StopSignalsHeld() {
#if !defined(_WIN32)
    sigset_t stopping;
    sigemptyset(&stopping);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopping, signal);
    pthread_sigmask(SIG_BLOCK, &stopping, &before_);
#endif
  }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;
  ~StopSignalsHeld() {
#if !defined(_WIN32)
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
#endif
  }

 private:
#if !defined(_WIN32)
  sigset_t before_{};
#endif
};

}  // namespace

Input::~Input() {
  if (owned_ && fd_ >= 0) close(fd_);
}

bool Input::Open(const std::string& path, bool regularOnly, std::string& error) {
  if (path == "-") {
#if defined(_WIN32)
    _setmode(0, O_BINARY);
#endif
    fd_ = 0;
    owned_ = false;
  } else {
    // A FIFO is refused before it is opened, since opening one waits for a writer; a file put in
    // its place meanwhile is caught by the check after opening, which cannot wait.
    if (regularOnly && stat(path.c_str(), &info_) == 0 && !S_ISREG(info_.st_mode)) {
      error = S_ISDIR(info_.st_mode) ? "is a directory" : "not a regular file";
      return false;
    }
    fd_ = open(path.c_str(), O_RDONLY | kBinary | (regularOnly ? kNonBlocking : 0));
    if (fd_ < 0) {
      error = SystemError();
      return false;
    }
    owned_ = true;
#if !defined(_WIN32)
    if (regularOnly) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
#endif
  }
  if (fstat(fd_, &info_) != 0) {
    error = SystemError();
    return false;
  }
  regular_ = S_ISREG(info_.st_mode);
  if (S_ISDIR(info_.st_mode)) {
    error = "is a directory";
    return false;
  }
  if (regularOnly && !regular_) {
    error = "not a regular file";
    return false;
  }
  if (regular_) start_ = lseek(fd_, 0, SEEK_CUR);
#if defined(F_SETPIPE_SZ)
  // A pipe that holds a piece's worth takes far fewer reads; where that is not allowed, the
  // pipe stays as it is.
  if (S_ISFIFO(info_.st_mode)) fcntl(fd_, F_SETPIPE_SZ, 1 << 20);
#endif
  return true;
}

long Input::Read(char* to, std::size_t size, std::string& error) {
#if !defined(_WIN32)
  if (regular_ && size >= kLeastSharedRead && !noReaders_) return ReadOnCores(to, size, error);
#endif
  while (true) {
    const auto got = ReadSome(fd_, to, size);
    if (got >= 0) return static_cast<long>(got);
    if (errno == EINTR) continue;
    error = SystemError();
    return -1;
  }
}

#if !defined(_WIN32)
long Input::ReadAt(char* to, std::size_t size, long long offset) const {
  while (true) {
    const ssize_t got = pread(fd_, to, size, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
}

// Each run of the read is one pread from where reading has got to. The first run that comes
// short ends the read there, so a file that changes meanwhile is still read as one stretch of
// its bytes.
long Input::ReadOnCores(char* to, std::size_t size, std::string& error) {
  if (!readers_) {
    // The reading takes cores of its own only where the cores that run the commands can spare
    // them: on fewer, it would only take turns with them.
    if (UsableProcessors() >= kLeastReadingCores) {
      readers_ = std::make_unique<WorkerPool>(kReadRuns - 1);
    }
    noReaders_ = !readers_;
  }
  const off_t at = lseek(fd_, 0, SEEK_CUR);
  if (noReaders_ || at < 0) {
    noReaders_ = true;
    return Read(to, size, error);
  }
  const std::size_t each = (size + kReadRuns - 1) / kReadRuns;
  std::array<std::size_t, kReadRuns> got{};
  std::array<int, kReadRuns> failure{};
  readers_->Run(kReadRuns, [&](std::size_t k) {
    const std::size_t from = std::min(size, k * each);
    got[k] = ReadWhole(fd_, to + from, std::min(each, size - from), at + static_cast<off_t>(from),
                       failure[k]);
  });
  std::size_t total = 0;
  for (std::size_t k = 0; k < kReadRuns; ++k) {
    total += got[k];
    if (total < std::min(size, (k + 1) * each)) {
      if (total == 0 && failure[k] != 0) {
        error = std::strerror(failure[k]);
        return -1;
      }
      break;
    }
  }
  if (lseek(fd_, at + static_cast<off_t>(total), SEEK_SET) < 0) {
    error = SystemError();
    return -1;
  }
  return static_cast<long>(total);
}
#endif

bool Input::Ready() const {
  if (regular_) return true;
#if defined(_WIN32)
  return false;  // a pipe: each part is taken as the last that is ready
#else
  pollfd ready{fd_, POLLIN, 0};
  return poll(&ready, 1, 0) > 0;
#endif
}

bool Input::Rewind(std::string& error) {
  if (start_ >= 0 && lseek(fd_, static_cast<long>(start_), SEEK_SET) >= 0) return true;
  error = SystemError();
  return false;
}

Output::~Output() {
  if (fd_ >= 0 && !path_.empty()) close(fd_);
  if (!temporary_.empty()) {
    gTemporary = nullptr;
    std::remove(temporary_.c_str());
  }
}

bool Output::Open(const std::string& path, std::string& error) {
  path_ = path;
  fd_ = -1;
  if (const int stream = StreamNumber(path); stream >= 0) {
    fd_ = dup(stream);
    if (fd_ < 0) error = SystemError();
    return fd_ >= 0;
  }
  if (!FollowLinks(path, path_, error)) return false;
  exists_ = stat(path_.c_str(), &info_) == 0;
  if (exists_ && !S_ISREG(info_.st_mode)) {
    // A device or a FIFO is written as it is: renaming a file over it would replace it.
    fd_ = open(path_.c_str(), O_WRONLY | kBinary);
    if (fd_ < 0) error = SystemError();
    return fd_ >= 0;
  }
  // A short name of its own, beside the file, whatever the length of the file's name.
  const std::size_t slash = path_.find_last_of("/\\");
  std::string temporary = (slash == std::string::npos ? "" : path_.substr(0, slash + 1));
  temporary += ".textplug-XXXXXX";
  const StopSignalsHeld held;
  fd_ = mkstemp(temporary.data());
  if (fd_ < 0) {
    error = "cannot create a temporary file beside it: " + SystemError();
    return false;
  }
#if defined(_WIN32)
  _setmode(fd_, O_BINARY);
#endif
  temporary_ = temporary;
  gTemporary = temporary_.c_str();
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

bool Output::SetModeAndSync() {
#if defined(_WIN32)
  return true;
#else
  auto mode = static_cast<mode_t>(info_.st_mode & 07777);
  if (exists_) {
    // The owner and group stay where the system allows it; a file that cannot keep them loses
    // its setuid and setgid bits, as a copy would.
    if (fchown(fd_, info_.st_uid, info_.st_gid) != 0 &&
        fchown(fd_, static_cast<uid_t>(-1), info_.st_gid) != 0) {
      errno = 0;
    }
    struct stat now {};
    if (fstat(fd_, &now) != 0 || now.st_uid != info_.st_uid || now.st_gid != info_.st_gid) {
      mode &= static_cast<mode_t>(~(S_ISUID | S_ISGID));
    }
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = static_cast<mode_t>(0666 & ~mask);
  }
  return fchmod(fd_, mode) == 0 && fsync(fd_) == 0;
#endif
}

bool Output::KeepOldFile() const {
  if (!exists_ || backupSuffix_.empty()) return true;
  const std::string backup = path_ + backupSuffix_;
#if defined(_WIN32)
  return CopyFileA(path_.c_str(), backup.c_str(), FALSE) != 0;
#else
  // The old file stays under the backup's name; where no second link can be made, it moves.
  if (unlink(backup.c_str()) != 0 && errno != ENOENT) return false;
  return link(path_.c_str(), backup.c_str()) == 0 || rename(path_.c_str(), backup.c_str()) == 0;
#endif
}

bool Output::ReplaceWithTemporary() {
#if defined(_WIN32)
  const bool ok = MoveFileExA(temporary_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  if (ok && exists_) _chmod(path_.c_str(), static_cast<int>(info_.st_mode & 0777));
#else
  const bool ok = rename(temporary_.c_str(), path_.c_str()) == 0;
#endif
  if (ok) {
    gTemporary = nullptr;
    temporary_.clear();
  }
  return ok;
}

bool Output::Commit(std::string& error) {
  if (path_.empty()) return true;
  bool ok = temporary_.empty() || SetModeAndSync();
  ok = close(fd_) == 0 && ok;
  fd_ = -1;
  if (ok && !temporary_.empty()) ok = KeepOldFile() && ReplaceWithTemporary();
  if (!ok) error = SystemError();
  return ok;
}

void RemoveTemporaryFilesOnSignals() {
#if defined(_WIN32)
  const int signals[] = {SIGINT, SIGTERM};
#else
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
#endif
  for (const int signal : signals) {
    // A signal that the caller has the run ignore (nohup) stays ignored.
    if (std::signal(signal, RemoveTemporaryAndStop) == SIG_IGN) std::signal(signal, SIG_IGN);
  }
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

namespace {

// A byte that a name may hold and still be shown as it is.
bool IsSafeInName(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("%+,-./:=@_^", c) != nullptr || c >= 0x80;
}

// A control character as it stands outside single quotes: $'\n' or $'\ooo'.
std::string QuotedControl(unsigned char b) {
  char escape[8];
  const char* named = b == '\n' ? "n" : b == '\t' ? "t" : b == '\r' ? "r" : nullptr;
  if (named != nullptr) {
    std::snprintf(escape, sizeof escape, "\\%s", named);
  } else {
    std::snprintf(escape, sizeof escape, "\\%03o", b);
  }
  return std::string("'$'") + escape + "''";
}

}  // namespace

std::string Quoted(std::string_view name) {
  bool plain = !name.empty();
  for (const char c : name)
    plain = plain && c != '\0' && IsSafeInName(static_cast<unsigned char>(c));
  if (plain) return std::string(name);
  // In single quotes, as a shell reads it back; a control character stands outside them, and a
  // quote as \'.
  std::string quoted = "'";
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\'') {
      quoted += "'\\''";
    } else if (b < 0x20 || b == 0x7F) {
      quoted += QuotedControl(b);
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace textplug::host
