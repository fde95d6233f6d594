// The host as a filter and with files: line ends of every kind in one text, output as the input
// comes, results written through links, with the umask, owners and backups, refusals, options,
// write errors and where the module is found.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/host_runner.h"

namespace {

using textplug::testing::HostRun;
using textplug::testing::Outcome;
using textplug::testing::ReadFile;
using textplug::testing::RunHost;
using textplug::testing::RunWith;
using textplug::testing::Shell;
using textplug::testing::TempFile;
using textplug::testing::TempFolder;

// Cuts `path` before its last slash, so "/a/b.txt" gives "/a". A path without a slash comes back
// whole, as rfind then gives npos.
std::string Folder(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The names in `folder` but . and ..
std::vector<std::string> Names(const std::string& folder) {
  // A folder that cannot be opened gives an empty list, the same as an empty folder. The names
  // come in readdir's order, which is not sorted, so the tests mostly compare how many there are.
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  while (dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (dir != nullptr) closedir(dir);
  return names;
}

// Takes the permission bits with setuid, setgid and sticky (07777). lstat does not follow a link,
// so for one this is the link's own mode; a path that does not exist gives 0, as `info` starts
// zeroed.
unsigned ModeOf(const std::string& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

bool IsLink(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

TEST(HostLineEnds, EachLineKeepsItsOwnInAutoMode) {
  // One column short of the row's sum on purpose for folding: "x" and 80 y's join to 81 columns,
  // which fold at 70 into x with 69 y's and a line of 11. Both lines end as the text's first line
  // does, whatever the second line ended in.
  const std::string longLine(80, 'y');
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string expected;
  } table[] = {
      {{"trim-trailing"}, "line1\r\nadded  \n", "line1\r\nadded\n"},
      {{"expand-tabs"}, "a\r\nb\n\tc\n", "a\r\nb\n      c\n"},
      {{"trim-leading"}, "a\r\n\n  x\n", "a\r\n\nx\n"},
      {{"trim-trailing"}, "a \nb \r\nc ", "a\nb\r\nc"},
      // A run of empty lines that squeezing merges into one takes the text's first line end;
      // a lone empty line keeps its own.
      {{"squeeze-empty"}, "a\r\n\n\r\n\nb\n", "a\r\n\r\nb\n"},
      {{"squeeze-empty"}, "a\r\n\nb\r\n\n", "a\r\n\nb\r\n\n"},
      {{"trim-trailing,squeeze-empty"}, "a\n \r\n\n\r\nb\r\n", "a\n\nb\r\n"},
      // Folding makes new lines, which take the text's first line end.
      {{"fold"},
       "x\r\n" + longLine + "\n",
       "x" + longLine.substr(0, 69) + "\r\n" + "yyyyyyyyyyy\r\n"},
      {{"fold"}, "x\n" + longLine + "\r\n", "x" + longLine.substr(0, 69) + "\n" + "yyyyyyyyyyy\n"},
      // Told which line end the text has, the other is an ordinary byte.
      {{"trim-trailing", "--newline=crlf"}, "a \nb \r\n", "a \nb\r\n"},
      {{"trim-trailing", "--newline=lf"}, "a \r\nb \n", "a\nb\n"},
      // In Lf mode a CR that ends the text is an ordinary byte too, white space of its line.
      {{"expand-tabs", "--newline=lf"}, "a\n\tb\r", "a\n      b\r"},
      {{"delete-blanks", "--newline=lf"}, "a b\r", "ab\r"},
      {{"trim-trailing", "--newline=lf"}, "a\nb \r", "a\nb"},
      {{"squeeze-empty", "--newline=lf"}, "a\n\n\n\r", "a\n\n\r"},
      {{"fold", "--newline=lf"}, "a\nb\r", "ab\r"},
  };
  for (const auto& row : table) {
    // The rows hold only ASCII, so both encodings must give the same bytes.
    for (const char* encoding : {"utf-8", "cp932"}) {
      std::vector<std::string> args = row.args;
      args.insert(args.end(), {"-e", encoding});
      const Outcome o = RunHost(args, row.input);
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.out, row.expected) << row.args[0] << " " << encoding << " on " << row.input;
    }
  }
}

// The host with standard input and output on pipes, the test being the slow writer and reader.
class PipedHost {
 public:
  // Forks a host whose standard input and output are the far ends of two pipes. The test keeps the
  // write end of the first and the read end of the second, and each side closes the ends that
  // belong to the other.
  explicit PipedHost(const std::vector<std::string>& args) {
    int in[2];
    int out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    child_ = fork();
    if (child_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      // The child must not keep the write end of its own input: with it open, the host would never
      // see the end of its input after CloseInput.
      close(in[1]);
      close(out[0]);
      textplug::testing::Exec(TEXTPLUG_HOST, args);
    }
    close(in[0]);
    // With this copy of the write end left open in the test, ReadUntil would never meet the end of
    // the output, even after the host has exited.
    close(out[1]);
    writer_ = in[1];
    reader_ = out[0];
  }
  PipedHost(const PipedHost&) = delete;
  PipedHost& operator=(const PipedHost&) = delete;
  // Both pipes are closed before the wait. A host still reading then sees the end of its input,
  // and one blocked on writing gets an error or SIGPIPE, so the wait does not deadlock. After an
  // earlier Wait, `child_` is -1 and nothing is waited for.
  ~PipedHost() {
    CloseInput();
    close(reader_);
    if (child_ > 0) Wait();
  }

  // Expects the bytes to go in a single write; a short write counts as a failure and is not
  // continued. This suits the few bytes the tests send, which fit a pipe's buffer.
  void Write(const std::string& bytes) const {
    EXPECT_EQ(write(writer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // May be called more than once: the descriptor is set to -1, so that the destructor does not
  // close a number that has since been given to another file.
  void CloseInput() {
    if (writer_ >= 0) close(writer_);
    writer_ = -1;
  }
  // Reads until `bytes` have come, or the output ends; gives up after a minute of silence, so
  // that a host that holds its output back fails rather than hangs.
  std::string ReadUntil(std::size_t bytes) const {
    // `bytes` is a least amount, not a limit: a read takes up to 4096 bytes, so more may come
    // back. Asking for more than the host will write, as with 1000 below, collects everything up
    // to the end of the output.
    std::string got;
    while (got.size() < bytes) {
      pollfd ready{reader_, POLLIN, 0};
      if (poll(&ready, 1, 60'000) <= 0) break;
      char part[4096];
      const ssize_t n = read(reader_, part, sizeof part);
      if (n <= 0) break;
      got.append(part, static_cast<std::size_t>(n));
    }
    return got;
  }
  // Blocks until the host ends, so a host that reads to its end needs CloseInput first. Clearing
  // `child_` keeps the destructor from waiting a second time.
  int Wait() {
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = -1;
    return textplug::testing::StatusOf(status);
  }
  // Good for signals only before Wait, which sets it to -1; kill takes -1 as every process it may
  // signal.
  pid_t pid() const { return child_; }

 private:
  pid_t child_ = -1;
  int writer_ = -1;
  int reader_ = -1;
};

TEST(HostStreaming, EachLineFromASlowWriterComesOutBeforeTheNextIsWritten) {
  const struct {
    std::string commands;
    std::string first;  // what comes out before the next line is written
    std::string rest;
  } table[] = {
      {"trim-trailing", "a\n", "\n\nb\n"},
      {"expand-tabs,squeeze-empty", "a  \n", "\nb  \n"},
      {"trim-leading,squeeze-empty", "a  \n", "\nb  \n"},
      {"squeeze-empty", "a  \n", "\nb  \n"},
      // Folding holds its unfinished line until the next line shows where it ends.
      {"fold", "", "a  b  \n"},
  };
  for (const auto& row : table) {
    // The input stays open while the first line is awaited, so the host cannot rely on the end of
    // input to flush it.
    PipedHost host({row.commands});
    host.Write("a  \n");
    // For folding nothing is checked at this point; its whole output is compared after the input
    // is closed, when "a  ", two empty lines and "b  " have joined into one line.
    if (!row.first.empty()) {
      EXPECT_EQ(host.ReadUntil(row.first.size()), row.first) << row.commands;
    }
    host.Write("\n\nb  \n");
    host.CloseInput();
    EXPECT_EQ(host.ReadUntil(1000), row.rest) << row.commands;
    EXPECT_EQ(host.Wait(), 0) << row.commands;
  }
}

TEST(HostStreaming, StopsWhenItsReaderHasSeenEnough) {
  // 20 MiB without a line end, so the host has to put out folded lines from within a single line
  // of input.
  const std::string big = TempFile("endless.txt", std::string(std::size_t{20} << 20, 'x'));
  std::string abcde;
  // 14 times 5 letters fill the 70 columns of one folded line.
  for (int i = 0; i < 14; ++i) abcde += "abcde";
  const struct {
    std::string command;
    std::string expected;
  } table[] = {
      {"yes 'x  ' | \"$TEXTPLUG\" trim-trailing | head -n 2", "x\nx\n"},
      {"yes 'abcde' | \"$TEXTPLUG\" fold | head -n 1", abcde + "\n"},
      {"\"$TEXTPLUG\" fold " + big + " | head -n 1", std::string(70, 'x') + "\n"},
  };
  for (const auto& row : table) {
    // `yes` never ends by itself, so this returns only if the host stops once head has closed the
    // pipe. The status is that of head, the last command of the pipeline.
    const Outcome o = Shell(row.command);
    EXPECT_EQ(o.status, 0) << row.command << o.err;
    EXPECT_EQ(o.out, row.expected) << row.command;
  }
  std::remove(big.c_str());
}

TEST(HostStreaming, AFaultInAPipeStopsTheRunAfterTheLinesBeforeIt) {
  // The folder starts empty and must be empty at the end. In the row that writes to this file, the
  // ls after the host fails because the file is missing, which gives the status that is not 0.
  const std::string out = TempFolder("fault-out") + "/out.txt";
  const struct {
    std::string command;
    std::string expected;
    std::string message;
  } table[] = {
      {R"(printf 'good  \nbad\377\n' | "$TEXTPLUG" trim-trailing)", "good\n",
       "textplug: standard input:2:4: invalid UTF-8: byte 0xFF\n"},
      {R"(printf 'one\ntwo\n\000\n' | "$TEXTPLUG" -e cp932 fold)", "onetwo\n",
       "textplug: standard input:3:1: a NUL byte, which a text cannot hold\n"},
      // A file gets nothing: the temporary file goes.
      {R"(printf 'good  \nbad\377\n' | "$TEXTPLUG" trim-trailing -o )" + out + "; ls " + out, "",
       "textplug: standard input:2:4: invalid UTF-8: byte 0xFF\n"},
  };
  for (const auto& row : table) {
    const Outcome o = Shell(row.command);
    EXPECT_NE(o.status, 0) << row.command;
    EXPECT_EQ(o.out, row.expected) << row.command;
    // Only the start is compared, as in the last row the message of ls follows the host's.
    EXPECT_EQ(o.err.substr(0, row.message.size()), row.message) << row.command;
  }
  EXPECT_EQ(Names(Folder(out)).size(), 0U);
}

TEST(HostFiles, ANewFileGetsTheUmasksMode) {
  const std::string folder = TempFolder("umask");
  for (const int mask : {022, 077, 002}) {
    HostRun run;
    // Each mask gets a name of its own (022 is written in decimal, so "new-18"), because a file
    // that already exists keeps its mode. 0666 without 022 is 0644, without 077 it is 0600.
    const std::string out = folder + "/new-" + std::to_string(mask);
    run.args = {"expand-tabs", "-o", out};
    run.input = "a\tb\n";
    run.umask = mask;
    EXPECT_EQ(RunWith(run).status, 0);
    EXPECT_EQ(ModeOf(out), 0666U & ~static_cast<unsigned>(mask));
    EXPECT_EQ(ReadFile(out), "a     b\n");
  }
}

TEST(HostFiles, WritesThroughALinkToItsTarget) {
  const std::string folder = TempFolder("links");
  const std::string target = folder + "/target.txt";
  const std::string link = folder + "/link.txt";
  for (const bool inPlace : {false, true}) {
    std::ofstream(target) << "x  \n";
    // 0640 is not what the usual masks make of 0666, so finding it afterwards shows that the mode
    // was carried over from the target.
    chmod(target.c_str(), 0640);
    std::remove(link.c_str());
    // The link is relative, so the host has to resolve it against the link's folder and not
    // against the current one.
    ASSERT_EQ(symlink("target.txt", link.c_str()), 0);
    const Outcome o = inPlace ? RunHost({"trim-trailing", "-i", link})
                              : RunHost({"trim-trailing", "-o", link}, "y  \n");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(IsLink(link));
    EXPECT_EQ(ReadFile(target), inPlace ? "x\n" : "y\n");
    EXPECT_EQ(ModeOf(target), 0640U);
  }
  // A link that names no file yet: the file is made where it points.
  const std::string dangling = folder + "/dangling.txt";
  ASSERT_EQ(symlink("made.txt", dangling.c_str()), 0);
  EXPECT_EQ(RunHost({"trim-trailing", "-o", dangling}, "z \n").status, 0);
  EXPECT_TRUE(IsLink(dangling));
  EXPECT_EQ(ReadFile(folder + "/made.txt"), "z\n");
}

TEST(HostFiles, WritesToWhatIsNoRegularFileDirectly) {
  const std::string out = TempFolder("direct") + "/stdout.txt";
  HostRun run;
  run.args = {"expand-tabs", "-o", "/dev/stdout"};
  run.input = "a\tb\n";
  run.output = out;
  EXPECT_EQ(RunWith(run).status, 0);
  EXPECT_EQ(ReadFile(out), "a     b\n");
  // A result renamed into place would have replaced the link with a regular file.
  EXPECT_TRUE(IsLink("/dev/stdout"));
  EXPECT_EQ(RunHost({"expand-tabs", "-o", "/dev/null"}, "x\ty\n").status, 0);
  const std::string fifo = Folder(out) + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a fifo waits for its other end, so cat has to run in the background before the host
  // opens it; the final wait lets cat finish, so that its output is complete.
  const Outcome viaFifo = Shell(
      "cat " + fifo + " & printf 'a\\tb\\n' | \"$TEXTPLUG\" expand-tabs -o " + fifo + "; wait");
  EXPECT_EQ(viaFifo.status, 0) << viaFifo.err;
  EXPECT_EQ(viaFifo.out, "a     b\n");
  struct stat info {};
  // Run as root, a host that renamed its result over /dev/null would leave a regular file there;
  // it must still be a character device.
  ASSERT_EQ(stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST(HostFiles, InPlaceRefusesWhatIsNoRegularFileAndGoesOn) {
  const std::string folder = TempFolder("refuse");
  const std::string fifo = folder + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string file = folder + "/file.txt";
  // The odd name comes first and a good file after it: the good file must still be trimmed, though
  // the run as a whole returns 1. Nothing writes to the fifo, so an ordinary open for reading
  // would hang.
  for (const std::string& odd : {fifo, std::string("/dev/stdin"), std::string("/dev/null")}) {
    std::ofstream(file) << "a  \n";
    // Standard input is a pipe here, as in `echo hi | textplug expand-tabs -i /dev/stdin`.
    std::string command = "echo hi | \"$TEXTPLUG\" trim-trailing -i ";
    command += odd;
    command += " " + file;
    const Outcome o = Shell(command);
    EXPECT_EQ(o.status, 1) << odd;
    EXPECT_EQ(o.err, "textplug: " + odd + ": not a regular file\n");
    EXPECT_EQ(ReadFile(file), "a\n") << odd;
  }
  EXPECT_EQ(Names(folder).size(), 2U);
}

TEST(HostFiles, TemporaryFilesFitAnyNameAndNeverStay) {
  const std::string folder = TempFolder("names");
  std::string japanese;
  for (int i = 0; i < 85; ++i) japanese += "\xE3\x81\x82";  // 255 bytes, the longest name
  // Both names are already 255 bytes, so a temporary name made by adding to them would be too long
  // for the file system.
  for (const std::string& name : {std::string(255, 'n'), japanese}) {
    std::string path = folder + "/";
    path += name;
    EXPECT_EQ(RunHost({"trim-trailing", "-o", path}, "a  \n").status, 0);
    EXPECT_EQ(RunHost({"expand-tabs", "-i", path}).status, 0);
    EXPECT_EQ(ReadFile(path), "a\n");
  }
  // A failed run leaves nothing either.
  EXPECT_EQ(RunHost({"trim-trailing", "-o", folder + "/bad.txt"}, "\xFF\n").status, 1);
  // The two long names are all that is left: neither bad.txt nor a temporary file.
  EXPECT_EQ(Names(folder).size(), 2U);
}

TEST(HostFiles, AnInterruptedRunRemovesItsTemporaryFile) {
  const std::string folder = TempFolder("interrupted");
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    PipedHost host({"trim-trailing", "-o", folder + "/out.txt"});
    host.Write("a  \n");
    // The temporary file is made before the first line is read; wait for the line to be taken.
    for (int tries = 0; tries < 6000 && Names(folder).empty(); ++tries) usleep(10'000);
    // The input is still open, so the host is waiting for more and cannot have finished; the one
    // name here is its unfinished output.
    ASSERT_EQ(Names(folder).size(), 1U);
    kill(host.pid(), signal);
    // The status a shell gives for a death by signal, such as 130 for SIGINT (2) and 143 for
    // SIGTERM (15).
    EXPECT_EQ(host.Wait(), 128 + signal);
    EXPECT_TRUE(Names(folder).empty()) << Names(folder)[0];
  }
}

TEST(HostFiles, InPlaceKeepsOwnerAndModeOrDropsSetIdBits) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give files to another user";
  const std::string folder = TempFolder("owners");
  const std::string path = folder + "/nobodys.txt";
  constexpr uid_t kNobody = 65534;
  // As root, the owner and group stay, and so do the setuid and setgid bits.
  std::ofstream(path) << "a  \n";
  ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
  // The mode is set after the owner, since chown may clear the setuid and setgid bits.
  ASSERT_EQ(chmod(path.c_str(), 06755), 0);
  EXPECT_EQ(RunHost({"trim-trailing", "-i", path}).status, 0);
  struct stat info {};
  stat(path.c_str(), &info);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_gid, kNobody);
  EXPECT_EQ(ModeOf(path), 06755U);
  // As a user who cannot give the file back to its owner, the setuid and setgid bits go.
  ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(path.c_str(), 06755), 0);
  HostRun run;
  run.args = {"expand-tabs", "-i", path};
  // The file is now root's with mode 0755, so this user may not write to it. The result is a new
  // file of the user's own, which is why the owner checked below is kNobody.
  run.user = static_cast<int>(kNobody);
  const Outcome o = RunWith(run);
  EXPECT_EQ(o.status, 0) << o.err;
  stat(path.c_str(), &info);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(ModeOf(path), 0755U);
}

TEST(HostFiles, InPlaceKeepsABackupWithASuffix) {
  const std::string folder = TempFolder("backups");
  const std::string path = folder + "/f.txt";
  const struct {
    std::vector<std::string> options;
    std::string backup;  // empty: none
  } table[] = {
      {{"-i"}, ""},
      {{"--in-place"}, ""},
      {{"-i.bak"}, ".bak"},
      {{"-il"}, "l"},
      {{"--in-place=.orig"}, ".orig"},
  };
  for (const auto& row : table) {
    // Clears the files of the row before, so that the count below sees this row's file and backup
    // alone. The suffix has to be attached to its option: "-il" is the suffix "l", not -i with -l,
    // and after a bare "-i" the next argument is the command.
    std::system(("rm -f " + folder + "/*").c_str());
    std::ofstream(path) << "a  \n";
    std::vector<std::string> args = row.options;
    args.insert(args.end(), {"trim-trailing", path});
    const Outcome o = RunHost(args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ReadFile(path), "a\n") << row.options[0];
    EXPECT_EQ(Names(folder).size(), row.backup.empty() ? 1U : 2U) << row.options[0];
    if (!row.backup.empty()) {
      EXPECT_EQ(ReadFile(path + row.backup), "a  \n") << row.options[0];
    }
  }
}

TEST(HostFiles, NamesInMessagesCannotMakeALineOfTheirOwn) {
  const std::string folder = TempFolder("quoting");
  const struct {
    std::string name;
    std::string shown;
  } table[] = {
      {"plain.txt", "plain.txt"}, {"two\nlines", "'two'$'\\n''lines'"},
      {"it's", "'it'\\''s'"},     {"tab\there", "'tab'$'\\t''here'"},
      {"a b", "'a b'"},
  };
  for (const auto& row : table) {
    HostRun run;
    run.args = {"fold", row.name};
    // Running in the folder lets the name be given without a path, so the message holds the quoted
    // name and nothing else. The exact comparison also shows that a line feed in a name does not
    // break the message in two.
    run.folder = folder;
    const Outcome o = RunWith(run);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "textplug: " + row.shown + ": No such file or directory\n");
  }
}

TEST(HostOptions, ReadAsGetoptLongReadsThem) {
  const std::string folder = TempFolder("options");
  const std::string in = folder + "/in.txt";
  std::ofstream(in) << "x\ty  \n";
  // Usage errors return 2, unlike the 1 of a run that fails. A value may be attached or come as
  // the next argument, "--" ends the options, and in "-lx" the x is read as another option because
  // -l takes no value.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string result;  // in out.txt, or the message
  } table[] = {
      {{"expand-tabs", "-o" + folder + "/out.txt", in}, 0, "x     y  \n"},
      {{"expand-tabs", "--output", folder + "/out.txt", in}, 0, "x     y  \n"},
      {{"--output=" + folder + "/out.txt", "expand-tabs,trim-trailing", in}, 0, "x     y\n"},
      {{"-ecp932", "-o", folder + "/out.txt", "1", in}, 0, "x\ty\n"},
      {{"--newline", "lf", "-o", folder + "/out.txt", "1", "--", in}, 0, "x\ty\n"},
      {{"--list=x"}, 2, "textplug: option '--list' takes no argument\n"},
      {{"--help=x"}, 2, "textplug: option '--help' takes no argument\n"},
      {{"-x", "fold"}, 2, "textplug: unknown option '-x'\n"},
      {{"-lx"}, 2, "textplug: unknown option '-x'\n"},
      {{"--bogus", "fold"}, 2, "textplug: unknown option '--bogus'\n"},
      {{"fold", "--newline"}, 2, "textplug: option '--newline' needs an argument\n"},
      {{"fold", "-e"}, 2, "textplug: option '-e' needs an argument\n"},
  };
  for (const auto& row : table) {
    // Without this, the result of the row before could pass for this one's.
    std::remove((folder + "/out.txt").c_str());
    const Outcome o = RunHost(row.args);
    EXPECT_EQ(o.status, row.status) << row.args[0] << o.err;
    if (row.status == 0) {
      EXPECT_EQ(ReadFile(folder + "/out.txt"), row.result) << row.args[0];
    } else {
      // Compares the first line of the errors with its line end. Were there no line end, npos + 1
      // would be 0 and the empty string would fail the comparison.
      EXPECT_EQ(o.err.substr(0, o.err.find('\n') + 1), row.result);
    }
  }
}

TEST(HostOptions, WriteErrorsAreFailures) {
  // /dev/full refuses writes with "no space left", which a program that buffers its output may
  // learn only when it flushes, so even --help and --version have to check for it.
  for (const std::string& output : {std::string("/dev/full"), std::string("-")}) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"--version"}, {"--list"}, {"expand-tabs"}}) {
      HostRun run;
      run.args = args;
      run.input = "a\tb\n";
      run.output = output;
      const Outcome o = RunWith(run);
      EXPECT_EQ(o.status, 1) << args[0] << " to " << output;
      EXPECT_EQ(o.err.rfind("textplug: write error: ", 0), 0U) << args[0] << " to " << output;
    }
  }
}

TEST(HostModule, IsFoundBesideTheProgramOrWhereItIsInstalledNeverInTheCurrentFolder) {
  const std::string root = TempFolder("installed");
  const std::string host = std::string(TEXTPLUG_HOST);
  const std::string module = Folder(host) + "/libtextplug.so";
  // The program is copied to bin and the module only to elsewhere; lib/textplug stays empty until
  // later in the test, so at first there is no module where the host may look.
  ASSERT_EQ(std::system(("mkdir -p " + root + "/bin " + root + "/lib/textplug " + root +
                         "/elsewhere && cp " + host + " " + root + "/bin/textplug && cp " + module +
                         " " + root + "/elsewhere/libtextplug.so")
                            .c_str()),
            0);
  HostRun run;
  run.program = root + "/bin/textplug";
  run.folder = root + "/elsewhere";  // a module in the current folder is not taken
  run.args = {"--version"};
  Outcome o = RunWith(run);
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("module: "), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find(root + "/elsewhere"), std::string::npos) << o.out;
  run.args = {"fold"};
  // --version succeeds without a module, but a command needs one and fails, although one lies in
  // the current folder.
  EXPECT_EQ(RunWith(run).status, 1);
  // Named by a bare name, a module is the current folder's.
  run.args = {"-m", "libtextplug.so", "expand-tabs"};
  run.input = "a\tb\n";
  o = RunWith(run);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "a     b\n");
  // Installed: the program in PREFIX/bin, the module in PREFIX/lib/textplug.
  ASSERT_EQ(std::system(("cp " + module + " " + root + "/lib/textplug/").c_str()), 0);
  run.args = {"--version"};
  o = RunWith(run);
  EXPECT_EQ(o.out.substr(0, o.out.find('\n')), "textplug " TEXTPLUG_VERSION);
  // Without /proc (a chroot, a sandbox), a program found on PATH does not know its folder, and
  // still does not take the current folder's module.
  if (geteuid() == 0 && std::system("unshare -m true 2> /dev/null") == 0) {
    // The tmpfs hides /proc only within the new mount namespace, so the rest of the system keeps
    // its own. The program is started by its bare name through PATH, so its first argument does
    // not tell its folder either.
    const Outcome hidden = textplug::testing::Shell(
        "cd " + root + "/elsewhere && unshare -m sh -c 'mount -t tmpfs none /proc && PATH=" + root +
        "/bin:$PATH textplug fold < /dev/null'");
    EXPECT_EQ(hidden.status, 1);
    EXPECT_NE(hidden.err.find("cannot find the module"), std::string::npos) << hidden.err;
  }
  // `o` still holds the --version run made after the module was installed; its second line names
  // the module, and has to give an absolute path that goes from the program's folder to
  // lib/textplug.
  const std::string shown = o.out.substr(o.out.find('\n') + 1);
  EXPECT_EQ(shown.rfind("module: /", 0), 0U) << shown;
  EXPECT_NE(shown.find("-installed/bin/../lib/textplug/libtextplug.so\n"), std::string::npos);
}

}  // namespace
