// textplug: runs the module's text commands on files or standard input.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "host/command_names.h"
#include "host/decoded_input.h"
#include "host/decoder.h"
#include "host/encoded_output.h"
#include "host/encoding_choice.h"
#include "host/encoding_messages.h"
#include "host/files.h"
#include "host/module.h"
#include "host/pipeline.h"
#include "plugin/textplug.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

#include <clocale>

#include "host/parallel.h"
#include "host/utf8.h"
#endif

namespace textplug::host {
namespace {

constexpr int kOk = 0;
constexpr int kInputProblem = 1;
constexpr int kUsageError = 2;

constexpr const char* kUsageHead =
    "Usage: textplug COMMAND [OPTION]... [FILE]...\n"
    "       textplug --list\n"
    "Runs COMMAND on the FILEs, one text after another (standard input when there is none\n"
    "or FILE is -), and writes the result to standard output as it is made.\n"
    "\n"
    "COMMAND is a name, an index from --list, or a caption's mnemonic; a comma-separated list\n"
    "runs several in order:\n";

constexpr const char* kUsageOptions =
    "\n"
    "Options:\n"
    "  -l, --list             list the module's commands\n"
    "  -o, --output=FILE      write the result to FILE, whole or not at all\n"
    "  -i[SUFFIX], --in-place[=SUFFIX]\n"
    "                         rewrite each FILE with its own result (with SUFFIX, keep the\n"
    "                         old file as FILE followed by SUFFIX)\n"
    "  -e, --encoding=ENC     the text's encoding: auto (the default: told from its first\n"
    "                         64 KB), or a name: sjis, euc-jp, iso-2022-jp, utf-8, utf-16,\n"
    "                         utf-16le, utf-16be, or any other that iconv knows\n"
    "  -E, --output-encoding=ENC\n"
    "                         the result's encoding (default: the text's own); ENC//TRANSLIT\n"
    "                         writes look-alikes for the characters ENC lacks\n"
    "      --newline=MODE     auto, crlf or lf (default auto: CR LF and LF both end a line)\n"
    "      --output-newline=MODE\n"
    "                         keep, lf or crlf: the result's line ends (default keep)\n"
    "  -v, --verbose          name each text's encoding and line ends on standard error\n"
    "  -m, --module=PATH      the module to load (default: the one beside this program)\n"
    "  -h, --help             show this help\n"
    "  -V, --version          show the version and the module it loads\n"
    "\n"
    "Exit status: 0 on success, 1 for a problem with a text or a file, 2 for a usage error.\n";

// The help: how to run the program, each command of the public header's table, the options.
std::string Usage() {
  std::string usage = kUsageHead;
  for (int index = 0; index < TEXTPLUG_COMMAND_COUNT; ++index) {
    const TextplugCommandInfo& info = TextplugCommands[index];
    char line[128];
    const std::string name =
        std::string(info.name) + " (" + std::to_string(index) + ", " + info.mnemonic + ")";
    std::snprintf(line, sizeof line, "  %-21s  %s\n", name.c_str(), info.summary);
    usage += line;
  }
  return usage + kUsageOptions;
}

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
  EncodingChoice encodings;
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

enum { kNewline = 256, kOutputNewline };

// -e, -E, --output-newline and -v.
int ApplyEncodingOption(int option, const std::string& value, Options& options) {
  EncodingChoice& choice = options.encodings;
  switch (option) {
    case 'e':
      if (ChooseInput(value, choice)) return kOk;
      return UsageError(
          "unknown encoding '" + value +
          "' (auto, sjis, euc-jp, iso-2022-jp, utf-8, utf-16, or a name iconv knows)");
    case 'E':
      if (ChooseOutput(value, choice)) return kOk;
      return UsageError("unknown output encoding '" + value +
                        "' (sjis, euc-jp, iso-2022-jp, utf-8, utf-16, or a name iconv knows)");
    case kOutputNewline:
      if (ChooseOutputNewline(value, choice)) return kOk;
      return UsageError("unknown line end '" + value + "' (keep, lf or crlf)");
    default:
      choice.verbose = true;
      return kOk;
  }
}

int ApplyNewline(const std::string& value, Options& options) {
  if (value == "auto") {
    options.text.newline = Newline::Auto;
  } else if (value == "crlf") {
    options.text.newline = Newline::CrLf;
  } else if (value == "lf") {
    options.text.newline = Newline::Lf;
  } else {
    return UsageError("unknown newline mode '" + value + "' (auto, crlf or lf)");
  }
  return kOk;
}

// An unknown option, or a value given to one that takes none.
int UnknownOption(const std::string& written) {
  if (optopt != 0 && written.rfind("--", 0) == 0) {
    return UsageError("option '" + written.substr(0, written.find('=')) + "' takes no argument");
  }
  if (optopt != 0) return UsageError(std::string("unknown option '-") + char(optopt) + "'");
  return UsageError("unknown option '" + written + "'");
}

// Takes one option that getopt_long found; returns kOk or the status of a usage error.
int ApplyOption(int option, const std::string& written, const std::string& value,
                Options& options) {
  switch (option) {
    case 'l':
      options.list = true;
      return kOk;
    case 'i':
      options.inPlace = true;
      options.backupSuffix = value;
      return kOk;
    case 'h':
      options.help = true;
      return kOk;
    case 'V':
      options.version = true;
      return kOk;
    case 'o':
      if (value.empty()) return UsageError("option " + written + " needs a FILE");
      options.output = value;
      return kOk;
    case 'm':
      if (value.empty()) return UsageError("option " + written + " needs a PATH");
      options.module = value;
      return kOk;
    case 'e':
    case 'E':
    case 'v':
    case kOutputNewline:
      return ApplyEncodingOption(option, value, options);
    case kNewline:
      return ApplyNewline(value, options);
    case ':':
      return UsageError("option '" + written + "' needs an argument");
    default:
      return UnknownOption(written);
  }
}

// The COMMAND and FILEs, and the options that go together with them.
int TakeOperands(const std::vector<std::string>& operands, Options& options) {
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

// Parses the command line; returns kOk, or the exit status of a usage error already reported.
int ParseOptions(int argc, char** argv, Options& options) {
  options.text.encoding = LocaleEncoding();  // for --list's captions
  static const option kLong[] = {{"list", no_argument, nullptr, 'l'},
                                 {"output", required_argument, nullptr, 'o'},
                                 {"in-place", optional_argument, nullptr, 'i'},
                                 {"encoding", required_argument, nullptr, 'e'},
                                 {"output-encoding", required_argument, nullptr, 'E'},
                                 {"newline", required_argument, nullptr, kNewline},
                                 {"output-newline", required_argument, nullptr, kOutputNewline},
                                 {"verbose", no_argument, nullptr, 'v'},
                                 {"module", required_argument, nullptr, 'm'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {"version", no_argument, nullptr, 'V'},
                                 {nullptr, 0, nullptr, 0}};
  opterr = 0;  // the messages below name the option as the user wrote it
  optind = 1;
  while (true) {
    const int previous = optind;
    const int option = getopt_long(argc, argv, ":li::o:e:E:m:hVv", kLong, nullptr);
    if (option == -1) break;
    // The argument that held the option, for the messages.
    const std::string written = argv[optind > previous ? optind - 1 : previous];
    const std::string value = optarg != nullptr ? optarg : "";
    if (const int status = ApplyOption(option, written, value, options); status != kOk) {
      return status;
    }
  }
  return TakeOperands(std::vector<std::string>(argv + optind, argv + argc), options);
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

// A caption (code page 932) as --list shows it: in the output encoding asked for, or the input's,
// or else in the locale's character set.
std::string ShownCaption(const std::string& caption, const Options& options) {
  const EncodingChoice& choice = options.encodings;
  if (choice.output || choice.input) {
    OutputEncoder encoder(Scheme::Cp932, choice.output ? *choice.output : *choice.input, false);
    std::string shown;
    if (encoder.ok() && encoder.Write(caption, shown)) return shown;
    return caption;
  }
#if !defined(_WIN32)
  if (options.text.encoding == Encoding::Utf8) return std::string(Cp932ToUtf8(caption).view());
#endif
  return caption;
}

int List(const Module& module, const Options& options) {
  std::string listing;
  for (const MenuItem& item : ReadMenu(module)) {
    char row[64];
    std::snprintf(row, sizeof row, "%d  %c  %-15s", item.index, item.mnemonic, item.name.c_str());
    listing += row + ShownCaption(item.caption, options) + "\n";
  }
  return WriteOut(listing);
}

// Reports a fault that the check found in `file`; `around` is the text about it, for advice
// on another encoding the text may be in.
void ReportFault(const std::string& file, const TextFault& fault, std::string_view around = {},
                 bool aroundStartsInside = false) {
  if (fault.line == 0) {  // found on the second reading of a file checked whole
    Report(NameOf(file), "changed while it was read: " + fault.what);
    return;
  }
  std::string what = fault.what;
  if (what.rfind("invalid UTF-8", 0) == 0) what += Advice(around, aroundStartsInside, Scheme::Utf8);
  Report(NameOf(file) + ":" + std::to_string(fault.line) + ":" + std::to_string(fault.column),
         what);
}

// Reports what stopped a read of `file`: a text that does not fit its encodings, where it is,
// or the reason the system gave.
void ReportRead(const std::string& file, const DecodedInput& input, const std::string& error) {
  if (const EncodingFault* fault = input.fault()) {
    Report(Located(NameOf(file), fault->line, fault->column, fault->what));
  } else {
    Report(NameOf(file), error);
  }
}

void ReportEncodings(const std::string& file, const DecodedInput& input, const Options& options) {
  if (options.encodings.verbose) {
    Report(VerboseReport(NameOf(file), input.settled(), input.lineEnds()));
  }
}

// The host's mode for text read as `input` gives it: the module's bytes are code page 932.
Encoding ModeOf(const DecodedInput& input) {
  return input.asItIs() && input.scheme() == Scheme::Utf8 ? Encoding::Utf8 : Encoding::Cp932;
}

#if !defined(_WIN32)
// Whether the regular file that `input` reads as it is holds a text that `mode` takes, checked
// on several cores at once, a run of its bytes each, each run from a character's first byte to
// the last byte of one. A fault, a failed read, or a file that is not as long as it was, is left
// to the check in order, which tells what and where.
bool CleanOnCores(const DecodedInput& input, Encoding mode) {
  constexpr long long kLeast = 8LL << 20;  // below this, one core reads as fast
  // Up to eight cores, each reading its run a quarter of a megabyte at a time, which the
  // processor's cache of its own keeps while the check goes over it.
  const unsigned runs = std::min(8U, UsableProcessors());
  constexpr std::size_t kRead = std::size_t{1} << 18;
  const Input& file = input.source();
  const long long size = file.info().st_size;
  if (size < kLeast || runs < 2) return false;
  std::vector<long long> starts(runs + 1);
  for (unsigned k = 1; k < runs; ++k) {
    starts[k] = size / runs * k;
    // In UTF-8, past the bytes that go on with a character begun before.
    char next[3] = {};
    const long got = mode == Encoding::Utf8 ? file.ReadAt(next, sizeof next, starts[k]) : 0;
    for (long i = 0; i < got && (static_cast<unsigned char>(next[i]) & 0xC0) == 0x80; ++i) {
      ++starts[k];
    }
  }
  starts[runs] = size;
  std::atomic<bool> clean{true};
  WorkerPool cores(runs - 1);
  cores.Run(runs, [&](std::size_t k) {
    try {
      TextChecker checker(mode, false);
      std::vector<char> part(kRead);
      for (long long at = starts[k]; at < starts[k + 1] && clean;) {
        const auto want = static_cast<std::size_t>(
            std::min<long long>(static_cast<long long>(part.size()), starts[k + 1] - at));
        const long got = file.ReadAt(part.data(), want, at);
        TextFault fault;
        if (got <= 0 || !checker.Check({part.data(), static_cast<std::size_t>(got)},
                                       at + got == starts[k + 1], fault)) {
          clean = false;
        }
        at += got;
      }
    } catch (...) {
      clean = false;
    }
  });
  char past = 0;
  return clean && file.ReadAt(&past, 1, size) == 0;  // nothing came after meanwhile
}
#endif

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
  std::string error;
  {
    Input probe;  // whether standard input can be read twice, before a byte of it is read
    if (!probe.Open(file, false, error)) {
      Report(NameOf(file), error);
      return false;
    }
    if (!probe.regular()) return true;  // read only once, as it comes
  }
  Originals originals;
  DecodedInput input(originals);
  if (!input.Open(file, false, options.encodings, error)) {
    Report(NameOf(file), error);
    return false;
  }
#if !defined(_WIN32)
  if (file != "-" && input.asItIs() && CleanOnCores(input, ModeOf(input))) return true;
#endif
  TextChecker checker(ModeOf(input));
  std::vector<char> part(std::size_t{1} << 20);
  TextFault fault;
  for (bool first = true;; first = false) {
    const long got = input.Read(part.data(), part.size(), error);
    if (got < 0) {
      ReportRead(file, input, error);
      return false;
    }
    const std::string_view read(part.data(), static_cast<std::size_t>(got));
    if (!checker.Check(read, got == 0, fault)) {
      ReportFault(file, fault, read, !first);
      return false;
    }
    if (got == 0) break;
    originals.bytes.clear();  // only checked: nothing is restored from them
  }
  if (file == "-" && !input.Rewind(error)) {
    Report(NameOf(file), error);
    return false;
  }
  return true;
}

// One text through the stream: the FILEs read in parts as one text, and the result of each piece
// out as soon as it is made. A piece ends at the last line end read so far when a piece's worth
// has arrived or no more input is ready, so a slow writer's lines come out one by one. The
// encodings are settled on the first FILE, from its first bytes where the options leave them
// open, and hold for the rest.
class TextRun {
 public:
  TextRun(const Module& module, const std::vector<int>& commands, const Options& options,
          Output& output, std::string outputName)
      : module_(module),
        commands_(commands),
        options_(options),
        output_(output),
        outputName_(std::move(outputName)) {}

  int Run(const std::vector<std::string>& files, bool regularOnly, bool checkedWhole);

 private:
  void Start(const DecodedInput& first);
  bool StartOutput(std::string& error);
  int ReadFile(const std::string& file, DecodedInput& input, bool checkedWhole);
  int CheckFailed(const std::string& file, const TextFault& fault, std::size_t before);
  int ReadFailed(const std::string& file, const DecodedInput& input, const std::string& error);
  void FeedBefore(std::size_t end);
  bool FeedWhole(std::string& error);
  bool Settle(std::string& error);
  bool SettleAll(std::string& error);
  int OutOfMemory();
  bool Write(std::string_view piece, std::string& error);
  bool Finish(std::string& error);
  int Failed(const std::string& why) const;

  const Module& module_;
  const std::vector<int>& commands_;
  const Options& options_;
  Output& output_;
  std::string outputName_;
  bool writeFailed_ = false;
  std::unique_ptr<TextStream> stream_;
  Originals originals_;
  std::unique_ptr<DecodedInput> first_;  // the FILE that settled the encodings
  std::unique_ptr<EncodedOutput> encoded_;
  TextOptions text_;
  Bytes pending_;          // bytes read and not yet given to the stream
  std::size_t whole_ = 0;  // pending's first bytes that end with a line end
  long long base_ = 0;     // the file's byte at offset k is pending's byte at k - base
#if !defined(_WIN32)
  // A text read as it is runs a piece at a time on a thread of its own while the next is read.
  Bytes inFlight_;   // the piece that the stream has in hand
  bool fed_ = true;  // whether the stream took the last piece, and if not why
  std::string feedError_;
  bool noFeedingThread_ = false;         // the system had no room for one
  std::unique_ptr<TaskThread> feeding_;  // last, so that it is done before the rest goes
#endif
};

int TextRun::Failed(const std::string& why) const {
  if (writeFailed_) {
    Report(outputName_.empty() ? "write error: " + why : outputName_ + ": write error: " + why);
  } else {
    Report(why);
  }
  return kInputProblem;
}

bool TextRun::Write(std::string_view piece, std::string& error) {
  if (!first_->asItIs()) return StartOutput(error) && encoded_->Write(piece, error);
  writeFailed_ = !output_.Write(piece, error);
  return !writeFailed_;
}

bool TextRun::Finish(std::string& error) {
  return first_->asItIs() || (StartOutput(error) && encoded_->Finish(error));
}

// Makes the stream, in the mode the first FILE's encodings ask for.
void TextRun::Start(const DecodedInput& first) {
  text_ = options_.text;
  text_.encoding = ModeOf(first);
  stream_ = std::make_unique<TextStream>(
      module_, commands_, text_,
      [this](std::string_view piece, std::string& why) { return Write(piece, why); });
}

// Makes the output end of the encodings once the first FILE's first bytes have been read, which
// settle UTF-16's byte order and show a byte-order mark.
bool TextRun::StartOutput(std::string& error) {
  if (encoded_) return true;
  const SettledEncodings& settled = first_->settled();
  const Decoder& decoder = *first_->decoder();
  const TextEncoding output = settled.outputGiven ? settled.output : decoder.Input();
  encoded_ =
      std::make_unique<EncodedOutput>(decoder, output, options_.encodings.newline, originals_,
                                      [this](std::string_view piece, std::string& why) {
                                        writeFailed_ = !output_.Write(piece, why);
                                        return !writeFailed_;
                                      });
  if (encoded_->ok()) return true;
  error = "cannot convert from " + settled.input.label + " to " + output.label;
  return false;
}

// Before a fault, what came before the line with it goes out, as far as it is whole lines, where
// the result goes out as it is made: the first `end` bytes of pending.
void TextRun::FeedBefore(std::size_t end) {
  const std::size_t lines = WholeLines(pending_.view().substr(0, end), text_.newline);
  std::string error;
  if (!Settle(error)) {
    Failed(error);
    return;
  }
  if (output_.direct() && (!stream_->Feed(pending_.data(), lines, false, error) ||
                           !stream_->Feed(pending_.data() + lines, 0, true, error))) {
    Failed(error);
  }
}

// A read that failed, or a text that does not fit its encodings: all that pending holds came
// before the fault.
int TextRun::ReadFailed(const std::string& file, const DecodedInput& input,
                        const std::string& error) {
  std::string fed;
  if (input.fault() != nullptr) {
    FeedBefore(pending_.size());
  } else if (!SettleAll(fed)) {
    Failed(fed);
  }
  ReportRead(file, input, error);
  return kInputProblem;
}

// A fault that the check found.
int TextRun::CheckFailed(const std::string& file, const TextFault& fault, std::size_t before) {
  const auto at = static_cast<std::size_t>(static_cast<long long>(fault.offset) - base_);
  FeedBefore(at);
  ReportFault(file, fault, pending_.view().substr(at > before ? before : at),
              base_ + static_cast<long long>(at) > 0);
  return kInputProblem;
}

#if !defined(_WIN32)
// A thread for the stream's pieces, or none where the system has no room for one.
std::unique_ptr<TaskThread> StartedTaskThread() {
  auto thread = std::make_unique<TaskThread>();
  return thread->started() ? std::move(thread) : nullptr;
}
#endif

// Gives pending's whole lines to the stream, and keeps the rest.
bool TextRun::FeedWhole(std::string& error) {
#if !defined(_WIN32)
  if (first_->asItIs() && !feeding_ && !noFeedingThread_) {
    feeding_ = StartedTaskThread();
    noFeedingThread_ = !feeding_;
  }
  if (feeding_) {
    if (!Settle(error)) return false;
    std::swap(pending_, inFlight_);
    pending_.Resize(0);
    if (!pending_.Append(inFlight_.view().substr(whole_))) {
      error = "not enough memory";
      return false;
    }
    feeding_->Start([this, size = whole_] {
      try {
        fed_ = stream_->Feed(inFlight_.data(), size, false, feedError_);
      } catch (...) {
        fed_ = false;
        feedError_ = "not enough memory";
      }
    });
    return true;
  }
#endif
  if (!stream_->Feed(pending_.data(), whole_, false, error)) return false;
  std::memmove(pending_.data(), pending_.c_str() + whole_, pending_.size() - whole_);
  pending_.Resize(pending_.size() - whole_);
  return true;
}

// Waits for the piece that the stream has in hand: false, with why, when it did not take it.
bool TextRun::Settle(std::string& error) {
#if !defined(_WIN32)
  if (feeding_) feeding_->Wait();
  if (!fed_) {
    error = feedError_;
    fed_ = true;
    return false;
  }
#else
  (void)error;
#endif
  return true;
}

// Where the text stops short of its end: waits for the piece in hand, and has the stream give
// out what the pieces so far have made.
bool TextRun::SettleAll(std::string& error) {
  return Settle(error) && (!stream_ || stream_->Flush(error));
}

// No room to read more: reported once the piece in hand is done, or else why that failed.
int TextRun::OutOfMemory() {
  std::string error;
  return SettleAll(error) ? Failed("not enough memory") : Failed(error);
}

int TextRun::ReadFile(const std::string& file, DecodedInput& input, bool checkedWhole) {
  // A regular file checked whole is checked again as it is read, for a change meanwhile.
  TextChecker checker(text_.encoding, !(checkedWhole && input.regular()));
  base_ = -static_cast<long long>(pending_.size());
  const std::size_t pieceSize = text_.pieceSize;
  std::string error;
  while (true) {
    const std::size_t room =
        pending_.size() < pieceSize ? pieceSize - pending_.size() : pending_.size() / 2;
    if (!pending_.Reserve(pending_.size() + room + 1)) return OutOfMemory();
    const long got = input.Read(pending_.data() + pending_.size(), room, error);
    if (got < 0) return ReadFailed(file, input, error);
    const std::size_t before = pending_.size();
    pending_.Resize(before + static_cast<std::size_t>(got));
    TextFault fault;
    if (!checker.Check(pending_.view().substr(before), got == 0, fault)) {
      return CheckFailed(file, fault, before);
    }
    if (got == 0) break;
    const std::size_t from = before > 0 ? before - 1 : 0;
    if (const std::size_t found = WholeLines(pending_.view().substr(from), text_.newline);
        found > 0) {
      whole_ = from + found;
    }
    if (whole_ > 0 && (pending_.size() >= pieceSize || !input.Ready())) {
      if (!FeedWhole(error)) return Failed(error);
      base_ += static_cast<long long>(whole_);
      whole_ = 0;
    }
  }
  ReportEncodings(file, input, options_);
  return kOk;
}

int TextRun::Run(const std::vector<std::string>& files, bool regularOnly, bool checkedWhole) {
  std::string error;
  if (!pending_.Reserve(1)) return Failed("not enough memory");
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& file = files[i];
    // The kinds of line end are counted only for -v, which names them.
    auto next = std::make_unique<DecodedInput>(originals_, options_.encodings.verbose);
#if !defined(_WIN32)
    const bool opened = i == 0 ? next->Open(file, regularOnly, options_.encodings, error)
                               : next->Open(file, regularOnly, first_->settled(),
                                            options_.encodings.newline, error);
#else
    const bool opened = next->Open(file, regularOnly, options_.encodings, error);
#endif
    if (!opened) {
      // The piece in hand goes out first, and what stopped it, if anything did, is told too.
      if (std::string fed; !SettleAll(fed)) Failed(fed);
      Report(NameOf(file), error);
      return kInputProblem;
    }
    DecodedInput& input = *next;
    if (i == 0) {
      first_ = std::move(next);
      Start(input);
    }
    if (const int status = ReadFile(file, input, checkedWhole); status != kOk) return status;
  }
  if (!Settle(error) || !stream_->Feed(pending_.data(), pending_.size(), true, error) ||
      !Finish(error)) {
    return Failed(error);
  }
  if (!output_.Commit(error)) {
    Report(outputName_.empty() ? "write error: " + error : outputName_ + ": " + error);
    return kInputProblem;
  }
  return kOk;
}

int RunText(const Module& module, const std::vector<int>& commands, const Options& options,
            const std::vector<std::string>& files, bool regularOnly, bool checkedWhole,
            Output& output, const std::string& outputName) {
  TextRun run(module, commands, options, output, outputName);
  return run.Run(files, regularOnly, checkedWhole);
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

// Each FILE on its own, into a temporary file that replaces it once its result is whole.
int RunInPlace(const Module& module, const std::vector<int>& commands, const Options& options) {
  int status = kOk;
  std::string error;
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

// The FILEs as one text, to standard output or the --output file.
int RunToOutput(const Module& module, const std::vector<int>& commands, const Options& options) {
  Output output;
  std::string error;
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

int Run(int argc, char** argv) {
  HoldClosedStreams();
  Options options;
  if (const int status = ParseOptions(argc, argv, options); status != kOk) return status;
  if (options.help) return WriteOut(Usage());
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

  if (options.inPlace) return RunInPlace(module, commands, options);
  return RunToOutput(module, commands, options);
}

}  // namespace
}  // namespace textplug::host

int main(int argc, char** argv) {
  try {
    return textplug::host::Run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Memory ran short where no step could say which: what went out before stays out.
    std::fprintf(stderr, "textplug: not enough memory\n");
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "textplug: %s\n", e.what());
    return 1;
  }
}
