// textplug: runs the module's text commands on files or standard input.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/command_names.h"
#include "host/files.h"
#include "host/module.h"
#include "host/pipeline.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

#include <clocale>

#include "host/utf8.h"
#endif

namespace textplug::host {
namespace {

constexpr int kOk = 0;
constexpr int kInputProblem = 1;
constexpr int kUsageError = 2;

constexpr const char* kUsage =
    "Usage: textplug COMMAND [OPTION]... [FILE]...\n"
    "       textplug --list\n"
    "Runs COMMAND on the FILEs, one text after another (standard input when there is none\n"
    "or FILE is -), and writes the result to standard output as it is made.\n"
    "\n"
    "COMMAND is a name, an index from --list, or a caption's mnemonic; a comma-separated list\n"
    "runs several in order:\n"
    "  trim-leading (0, <)    delete white space at line starts\n"
    "  trim-trailing (1, >)   delete white space at line ends\n"
    "  expand-tabs (2, C)     tabs to spaces, tab stops every 6 columns\n"
    "  compress-tabs (3, G)   runs of white space to tabs and spaces\n"
    "  fold (4, 7)            fold the text into lines of at most 70 columns\n"
    "  delete-blanks (5, I)   delete every space and ideographic space\n"
    "  squeeze-empty (6, E)   reduce each run of empty lines to one\n"
    "\n"
    "Options:\n"
    "  -l, --list             list the module's commands\n"
    "  -o, --output=FILE      write the result to FILE, whole or not at all\n"
    "  -i[SUFFIX], --in-place[=SUFFIX]\n"
    "                         rewrite each FILE with its own result (with SUFFIX, keep the\n"
    "                         old file as FILE followed by SUFFIX)\n"
    "  -e, --encoding=ENC     utf-8 or cp932 (default: the locale's character set)\n"
    "      --newline=MODE     auto, crlf or lf (default auto: CR LF and LF both end a line)\n"
    "  -m, --module=PATH      the module to load (default: the one beside this program)\n"
    "  -h, --help             show this help\n"
    "  -V, --version          show the version and the module it loads\n"
    "\n"
    "Exit status: 0 on success, 1 for a problem with a text or a file, 2 for a usage error.\n";

struct Options {
  bool list = false;
  bool inPlace = false;
  bool help = false;
  bool version = false;
  std::string backupSuffix;
  std::string output;
  std::string module;
  std::string command;
  std::vector<std::string> files;
  TextOptions text;
};

int UsageError(const std::string& what) {
  std::fprintf(stderr, "textplug: %s\nTry 'textplug --help' for more information.\n", what.c_str());
  return kUsageError;
}

void Report(const std::string& what) { std::fprintf(stderr, "textplug: %s\n", what.c_str()); }

// Reports what is wrong with a file (or standard input) as "textplug: WHERE: WHAT".
void Report(const std::string& where, const std::string& what) {
  std::fprintf(stderr, "textplug: %s: %s\n", where.c_str(), what.c_str());
}

// A file's name as messages show it.
std::string NameOf(const std::string& file) {
  return file == "-" ? "standard input" : Quoted(file);
}

Encoding LocaleEncoding() {
#if defined(_WIN32)
  return Encoding::Cp932;  // the ANSI code page: bytes go to the module as they are
#else
  std::setlocale(LC_CTYPE, "");
  const std::string codeset = nl_langinfo(CODESET);
  std::setlocale(LC_CTYPE, "C");
  for (const char* sjis : {"SJIS", "SHIFT_JIS", "SHIFT-JIS", "CP932", "WINDOWS-31J"}) {
    if (strcasecmp(codeset.c_str(), sjis) == 0) return Encoding::Cp932;
  }
  return Encoding::Utf8;  // UTF-8 locales, and ASCII, which UTF-8 contains
#endif
}

bool SameWord(const char* a, const char* b) {
#if defined(_WIN32)
  return _stricmp(a, b) == 0;
#else
  return strcasecmp(a, b) == 0;
#endif
}

// Parses the command line; returns kOk, or the exit status of a usage error already reported.
int ParseOptions(int argc, char** argv, Options& options) {
  options.text.encoding = LocaleEncoding();
  enum { kNewline = 256 };
  static const option kLong[] = {{"list", no_argument, nullptr, 'l'},
                                 {"output", required_argument, nullptr, 'o'},
                                 {"in-place", optional_argument, nullptr, 'i'},
                                 {"encoding", required_argument, nullptr, 'e'},
                                 {"newline", required_argument, nullptr, kNewline},
                                 {"module", required_argument, nullptr, 'm'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {"version", no_argument, nullptr, 'V'},
                                 {nullptr, 0, nullptr, 0}};
  opterr = 0;  // the messages below name the option as the user wrote it
  optind = 1;
  while (true) {
    const int previous = optind;
    const int option = getopt_long(argc, argv, ":li::o:e:m:hV", kLong, nullptr);
    if (option == -1) break;
    // The argument that held the option, for the messages.
    const std::string written = argv[optind > previous ? optind - 1 : previous];
    const std::string value = optarg != nullptr ? optarg : "";
    switch (option) {
      case 'l':
        options.list = true;
        break;
      case 'i':
        options.inPlace = true;
        options.backupSuffix = value;
        break;
      case 'h':
        options.help = true;
        break;
      case 'V':
        options.version = true;
        break;
      case 'o':
        if (value.empty()) return UsageError("option " + written + " needs a FILE");
        options.output = value;
        break;
      case 'm':
        if (value.empty()) return UsageError("option " + written + " needs a PATH");
        options.module = value;
        break;
      case 'e':
        if (SameWord(value.c_str(), "utf-8") || SameWord(value.c_str(), "utf8")) {
#if defined(_WIN32)
          return UsageError("this build handles cp932 text only");
#else
          options.text.encoding = Encoding::Utf8;
#endif
        } else if (SameWord(value.c_str(), "cp932") || SameWord(value.c_str(), "shift_jis")) {
          options.text.encoding = Encoding::Cp932;
        } else {
          return UsageError("unknown encoding '" + value + "' (utf-8 or cp932)");
        }
        break;
      case kNewline:
        if (value == "auto") {
          options.text.newline = Newline::Auto;
        } else if (value == "crlf") {
          options.text.newline = Newline::CrLf;
        } else if (value == "lf") {
          options.text.newline = Newline::Lf;
        } else {
          return UsageError("unknown newline mode '" + value + "' (auto, crlf or lf)");
        }
        break;
      case ':':
        return UsageError("option '" + written + "' needs an argument");
      default: {
        // An unknown option, or a value given to one that takes none.
        if (optopt != 0 && written.rfind("--", 0) == 0) {
          return UsageError("option '" + written.substr(0, written.find('=')) +
                            "' takes no argument");
        }
        if (optopt != 0) return UsageError(std::string("unknown option '-") + char(optopt) + "'");
        return UsageError("unknown option '" + written + "'");
      }
    }
  }
  const std::vector<std::string> operands(argv + optind, argv + argc);
  if (options.help || options.version) return kOk;
  if (options.list) {
    if (!operands.empty()) return UsageError("--list takes no COMMAND or FILE");
    return kOk;
  }
  if (operands.empty()) return UsageError("no COMMAND given");
  options.command = operands.front();
  options.files.assign(operands.begin() + 1, operands.end());
  if (options.inPlace && !options.output.empty()) {
    return UsageError("--in-place and --output do not go together");
  }
  if (options.inPlace && options.files.empty()) return UsageError("--in-place needs a FILE");
  for (const std::string& file : options.files) {
    if (options.inPlace && file == "-") {
      return UsageError("--in-place cannot rewrite standard input");
    }
  }
  return kOk;
}

// The folder this program was started from, or empty when the system does not tell.
std::string ProgramFolder(const char* argv0) {
  std::string program;
#if defined(_WIN32)
  (void)argv0;
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  program.assign(path, n);
#else
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) {
    program.assign(path, static_cast<std::size_t>(n));
  } else if (std::strchr(argv0, '/') != nullptr) {
    program = argv0;  // started by a path, not found on PATH: that path is the program's
  }
#endif
  const std::size_t slash = program.find_last_of("/\\");
  return slash == std::string::npos ? "" : program.substr(0, slash);
}

// Where the module is looked for, in order: the one named with --module; beside the program
// (the build tree puts both there); where an installation puts it beside its bin folder; the
// folder the build installs it to. Never the current folder, unless named.
std::vector<std::string> ModuleCandidates(const Options& options, const char* argv0) {
  if (!options.module.empty()) {
    // A bare name is a file in the current folder, as the user typed it, not one for the
    // system's library search.
    const bool bare = options.module.find_first_of("/\\") == std::string::npos;
#if defined(_WIN32)
    return {bare ? ".\\" + options.module : options.module};
#else
    return {bare ? "./" + options.module : options.module};
#endif
  }
  std::vector<std::string> candidates;
  const std::string folder = ProgramFolder(argv0);
  if (!folder.empty()) {
    candidates.push_back(folder + "/" + ModuleFileName());
    candidates.push_back(folder + "/../lib/textplug/" + ModuleFileName());
  }
#if defined(TEXTPLUG_MODULE_DIR)
  candidates.push_back(std::string(TEXTPLUG_MODULE_DIR) + "/" + ModuleFileName());
#endif
  return candidates;
}

// Loads the first module that loads; `loaded` names it. With `quietly`, reports nothing.
bool LoadTheModule(const Options& options, const char* argv0, Module& module, std::string& loaded,
                   bool quietly) {
  std::string error;
  const std::vector<std::string> candidates = ModuleCandidates(options, argv0);
  for (const std::string& path : candidates) {
    if (module.Load(path, error)) {
      loaded = path;
      return true;
    }
    if (!options.module.empty()) {
      if (!quietly) Report(Quoted(options.module), error);
      return false;
    }
  }
  if (!quietly) {
    std::string where;
    for (const std::string& path : candidates) where += (where.empty() ? "" : ", ") + Quoted(path);
    Report(std::string("cannot find the module ") + ModuleFileName() + " (looked for " +
           (where.empty() ? std::string("nothing") : where) + "); name it with --module=PATH");
  }
  return false;
}

// Writes `text` to standard output; a failure is a write error.
int WriteOut(std::string_view text) {
  Output standardOutput;
  std::string error;
  if (standardOutput.Write(text, error)) return kOk;
  Report("write error: " + error);
  return kInputProblem;
}

int List(const Module& module, const Options& options) {
  std::string listing;
  for (const MenuItem& item : ReadMenu(module)) {
    std::string caption = item.caption;
#if !defined(_WIN32)
    if (options.text.encoding == Encoding::Utf8) caption = std::string(Cp932ToUtf8(caption).view());
#else
    (void)options;
#endif
    char row[64];
    std::snprintf(row, sizeof row, "%d  %c  %-15s", item.index, item.mnemonic, item.name.c_str());
    listing += row + caption + "\n";
  }
  return WriteOut(listing);
}

void ReportFault(const std::string& file, const TextFault& fault) {
  if (fault.line == 0) {  // found on the second reading of a file checked whole
    Report(NameOf(file), "changed while it was read: " + fault.what);
    return;
  }
  Report(NameOf(file) + ":" + std::to_string(fault.line) + ":" + std::to_string(fault.column),
         fault.what);
}

// Reads a regular file through to its end to check it, then goes back to its start; a file
// with a problem is reported.
bool CheckWhole(const std::string& file, const Options& options) {
  if (file != "-" && !IsRegularFile(file)) {
    // Read only once, as it comes; but a file that is not there fails before anything goes out.
    struct stat info {};
    if (stat(file.c_str(), &info) == 0) return true;
    Report(NameOf(file), std::strerror(errno));
    return false;
  }
  Input input;
  std::string error;
  if (!input.Open(file, false, error)) {
    Report(NameOf(file), error);
    return false;
  }
  if (!input.regular()) return true;  // read only once, as it comes
  TextChecker checker(options.text.encoding);
  std::vector<char> part(std::size_t{1} << 20);
  TextFault fault;
  while (true) {
    const long got = input.Read(part.data(), part.size(), error);
    if (got < 0) {
      Report(NameOf(file), error);
      return false;
    }
    if (!checker.Check(std::string_view(part.data(), static_cast<std::size_t>(got)), got == 0,
                       fault)) {
      ReportFault(file, fault);
      return false;
    }
    if (got == 0) break;
  }
  if (file == "-" && !input.Rewind(error)) {
    Report(NameOf(file), error);
    return false;
  }
  return true;
}

// Runs the commands on the FILEs as one text, read in parts, into `output`. The result of each
// piece goes out as soon as it is made; a piece ends at the last line end read so far when a
// piece's worth has arrived or no more input is ready, so a slow writer's lines come out one by
// one.
int RunText(const Module& module, const std::vector<int>& commands, const Options& options,
            const std::vector<std::string>& files, bool regularOnly, bool checkedWhole,
            Output& output, const std::string& outputName) {
  std::string error;
  bool writeFailed = false;
  const ResultSink write = [&](std::string_view piece, std::string& why) {
    writeFailed = !output.Write(piece, why);
    return !writeFailed;
  };
  const auto failed = [&](const std::string& why) {
    if (writeFailed) {
      Report(outputName.empty() ? "write error: " + why : outputName + ": write error: " + why);
    } else {
      Report(why);
    }
    return kInputProblem;
  };
  TextStream stream(module, commands, options.text, write);
  const Newline newline = options.text.newline;
  const std::size_t pieceSize = options.text.pieceSize;
  Bytes pending;          // bytes read and not yet given to the stream
  std::size_t whole = 0;  // pending's first bytes that end with a line end
  if (!pending.Reserve(1)) return failed("not enough memory");
  for (const std::string& file : files) {
    Input input;
    if (!input.Open(file, regularOnly, error)) {
      Report(NameOf(file), error);
      return kInputProblem;
    }
    // A regular file checked whole is checked again as it is read, for a change meanwhile.
    TextChecker checker(options.text.encoding, !(checkedWhole && input.regular()));
    // The file's byte at offset k is pending's byte at k - base.
    long long base = -static_cast<long long>(pending.size());
    while (true) {
      const std::size_t room =
          pending.size() < pieceSize ? pieceSize - pending.size() : pending.size() / 2;
      if (!pending.Reserve(pending.size() + room + 1)) return failed("not enough memory");
      const long got = input.Read(pending.data() + pending.size(), room, error);
      if (got < 0) {
        Report(NameOf(file), error);
        return kInputProblem;
      }
      const std::size_t before = pending.size();
      pending.Resize(before + static_cast<std::size_t>(got));
      TextFault fault;
      if (!checker.Check(pending.view().substr(before), got == 0, fault)) {
        // What came before the line with the fault goes out, as far as it is whole lines.
        const auto at = static_cast<std::size_t>(static_cast<long long>(fault.offset) - base);
        const std::size_t lines = WholeLines(pending.view().substr(0, at), newline);
        if (output.direct() && (!stream.Feed(pending.data(), lines, false, error) ||
                                !stream.Feed(pending.data() + lines, 0, true, error))) {
          failed(error);
        }
        ReportFault(file, fault);
        return kInputProblem;
      }
      if (got == 0) break;
      const std::size_t from = before > 0 ? before - 1 : 0;
      if (const std::size_t found = WholeLines(pending.view().substr(from), newline); found > 0) {
        whole = from + found;
      }
      if (whole > 0 && (pending.size() >= pieceSize || !input.Ready())) {
        if (!stream.Feed(pending.data(), whole, false, error)) return failed(error);
        std::memmove(pending.data(), pending.c_str() + whole, pending.size() - whole);
        pending.Resize(pending.size() - whole);
        base += static_cast<long long>(whole);
        whole = 0;
      }
    }
  }
  if (!stream.Feed(pending.data(), pending.size(), true, error)) {
    return failed(error);
  }
  if (!output.Commit(error)) {
    Report(outputName.empty() ? "write error: " + error : outputName + ": " + error);
    return kInputProblem;
  }
  return kOk;
}

// A closed standard stream gets a stand-in that fails every use, so that no file opened later
// takes its number and a result meant for standard output fails as a write error.
void HoldClosedStreams() {
#if !defined(_WIN32)
  for (const int stream : {0, 1, 2}) {
    if (fcntl(stream, F_GETFD) == -1 && errno == EBADF) {
      const int standIn = open("/dev/null", stream == 0 ? O_WRONLY : O_RDONLY);
      if (standIn >= 0 && standIn != stream) {
        dup2(standIn, stream);
        close(standIn);
      }
    }
  }
#endif
}

int Run(int argc, char** argv) {
  HoldClosedStreams();
  Options options;
  if (const int status = ParseOptions(argc, argv, options); status != kOk) return status;
  if (options.help) return WriteOut(kUsage);
  Module module;
  std::string loaded;
  if (options.version) {
    const bool found = LoadTheModule(options, argv[0], module, loaded, true);
    return WriteOut("textplug " TEXTPLUG_VERSION "\n" +
                    (found ? "module: " + loaded : std::string("module: none found")) + "\n");
  }
  if (!LoadTheModule(options, argv[0], module, loaded, false)) return kInputProblem;
  if (options.list) return List(module, options);

  std::vector<int> commands;
  std::string error;
  if (!ResolveCommands(options.command, ReadMenu(module), commands, error)) {
    return UsageError(error);
  }
  if (options.files.empty()) options.files.push_back("-");
  RemoveTemporaryFilesOnSignals();

  if (options.inPlace) {
    // Each FILE on its own, into a temporary file that replaces it once its result is whole.
    int status = kOk;
    for (const std::string& file : options.files) {
      Output output;
      output.KeepBackup(options.backupSuffix);
      if (!IsRegularFile(file)) {
        Input input;
        if (!input.Open(file, true, error)) Report(NameOf(file), error);
        status = kInputProblem;
        continue;
      }
      if (!output.Open(file, error)) {
        Report(NameOf(file), error);
        status = kInputProblem;
        continue;
      }
      if (RunText(module, commands, options, {file}, true, false, output, NameOf(file)) != kOk) {
        status = kInputProblem;
      }
    }
    return status;
  }

  Output output;
  const std::string outputName = options.output.empty() ? "" : NameOf(options.output);
  if (!options.output.empty() && !output.Open(options.output, error)) {
    Report(outputName, error);
    return kInputProblem;
  }
  // A result that goes out as it is made comes from regular files checked whole first, so that
  // a file with a problem writes nothing.
  if (output.direct()) {
    for (const std::string& file : options.files) {
      if (!CheckWhole(file, options)) return kInputProblem;
    }
  }
  return RunText(module, commands, options, options.files, false, output.direct(), output,
                 outputName);
}

}  // namespace
}  // namespace textplug::host

int main(int argc, char** argv) {
  try {
    return textplug::host::Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "textplug: %s\n", e.what());
    return 1;
  }
}
