// Reading texts in parts, and writing results whole or not at all.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#if !defined(_WIN32)
#include "host/parallel.h"
#endif

namespace textplug::host {

// A text's source, read in parts as they arrive: a file, or standard input for "-". Nothing is
// mapped, so a file that grows or shrinks meanwhile is read as far as it goes.
class Input {
 public:
  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input();

  // Opens `path`. With `regularOnly`, anything but a regular file is refused before a byte of it
  // is read (a FIFO, a device, standard input from a pipe). A directory is always refused.
  bool Open(const std::string& path, bool regularOnly, std::string& error);
  // Reads up to `size` bytes; returns how many, 0 at the end, -1 with the reason in `error`.
  // Where the process may run on eight cores or more, a large read of a regular file goes on four
  // of them at once, a run of it each, straight into place: copying out of the system's cache is
  // most of what a single reader spends.
  long Read(char* to, std::size_t size, std::string& error);
  // Whether more bytes can be read without waiting for them.
  bool Ready() const;
#if !defined(_WIN32)
  // Reads up to `size` bytes of a regular file from its byte `offset` on, wherever reading has
  // got to, which stays; returns how many, 0 past the end, -1 on a failure. Safe on several
  // threads at once.
  long ReadAt(char* to, std::size_t size, long long offset) const;
#endif
  // Goes back to where reading began, for a second reading of a regular file.
  bool Rewind(std::string& error);

  bool regular() const { return regular_; }
  const struct stat& info() const { return info_; }

 private:
#if !defined(_WIN32)
  long ReadOnCores(char* to, std::size_t size, std::string& error);
  std::unique_ptr<WorkerPool> readers_;  // made for the first large read
  bool noReaders_ = false;               // too few cores, or no position to read from
#endif
  int fd_ = -1;
  bool owned_ = false;
  bool regular_ = false;
  long long start_ = 0;
  struct stat info_ {};
};

// Where a result goes, written in pieces: standard output, or a file that the result replaces
// atomically, through a temporary file beside it that Commit renames over it. Until Commit
// succeeds the file is as it was, and the temporary file goes when the Output does, or when the
// run is interrupted. A symlink is followed to its target, which is written; the link stays.
// A path that is no regular file (a device such as /dev/null, a FIFO, /dev/stdout) is written
// directly.
class Output {
 public:
  Output() = default;  // standard output
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output();

  // A new file gets mode 0666 less the umask; a file that is replaced keeps its mode, and where
  // the system allows, its owner and group (where not, its setuid and setgid bits go).
  bool Open(const std::string& path, std::string& error);
  // Keeps the file's old contents as `path` + `backupSuffix` on Commit, unless the suffix is empty.
  void KeepBackup(const std::string& backupSuffix) { backupSuffix_ = backupSuffix; }
  bool Write(std::string_view bytes, std::string& error);
  bool Commit(std::string& error);

  // Whether written bytes go straight to their destination (none are held back until Commit).
  bool direct() const { return temporary_.empty(); }

 private:
  // Gives the temporary file the mode (and owner) its target is to have, and flushes it to disk.
  bool SetModeAndSync();
  // Keeps the old file as the backup, where one was asked for.
  bool KeepOldFile() const;
  // Puts the temporary file in the target's place.
  bool ReplaceWithTemporary();

  int fd_ = 1;
  std::string path_;       // the file written (a symlink's target); empty for standard output
  std::string temporary_;  // empty when the bytes go straight to their destination
  std::string backupSuffix_;
  bool exists_ = false;
  struct stat info_ {};
};

// Removes the temporary file of an unfinished Output when SIGINT, SIGTERM or SIGHUP arrives; the
// run then ends with the signal's usual status.
void RemoveTemporaryFilesOnSignals();

// Whether `path` names a regular file, following symlinks; false when it does not exist.
bool IsRegularFile(const std::string& path);

// A file name as a message shows it: as it is when that is safe, quoted otherwise, so that a
// newline or another control character in it cannot make a line of its own.
std::string Quoted(std::string_view name);

}  // namespace textplug::host
