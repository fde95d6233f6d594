// textplug: runs the module's text commands on files or standard input.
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
    "or FILE is -), and writes the result to standard output.\n"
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
    "  -i, --in-place         rewrite each FILE with its own result\n"
    "  -e, --encoding=ENC     utf-8 or cp932 (default: the locale's character set)\n"
    "      --newline=MODE     auto, crlf or lf (default auto: LF text comes back with LF)\n"
    "  -m, --module=PATH      the module to load (default: the one beside this program)\n"
    "  -h, --help             show this help\n"
    "  -V, --version          show the version\n"
    "\n"
    "Exit status: 0 on success, 1 for a problem with a text or a file, 2 for a usage error.\n";

struct Options {
  bool list = false;
  bool inPlace = false;
  bool help = false;
  bool version = false;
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

// Parses the command line; returns kOk, or the exit status of a usage error already reported.
int ParseOptions(int argc, char** argv, Options& options) {
  options.text.encoding = LocaleEncoding();
  bool onlyFiles = false;
  std::vector<std::string> operands;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (onlyFiles || arg == "-" || arg.empty() || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyFiles = true;
      continue;
    }
    // The value of an option: after '=', glued to a short option, or the next argument.
    std::string name = arg;
    std::string value;
    bool hasValue = false;
    if (arg.rfind("--", 0) == 0) {
      const std::size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        hasValue = true;
      }
    } else if (arg.size() > 2) {
      name = arg.substr(0, 2);
      value = arg.substr(2);
      hasValue = true;
    }
    const auto takeValue = [&]() -> bool {
      if (hasValue) return true;
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };
    if (name == "-l" || name == "--list") {
      options.list = true;
    } else if (name == "-i" || name == "--in-place") {
      options.inPlace = true;
    } else if (name == "-h" || name == "--help") {
      options.help = true;
    } else if (name == "-V" || name == "--version") {
      options.version = true;
    } else if (name == "-o" || name == "--output") {
      if (!takeValue() || value.empty()) return UsageError("option " + name + " needs a FILE");
      options.output = value;
    } else if (name == "-m" || name == "--module") {
      if (!takeValue() || value.empty()) return UsageError("option " + name + " needs a PATH");
      options.module = value;
    } else if (name == "-e" || name == "--encoding") {
      if (!takeValue()) return UsageError("option " + name + " needs utf-8 or cp932");
      if (strcasecmp(value.c_str(), "utf-8") == 0 || strcasecmp(value.c_str(), "utf8") == 0) {
#if defined(_WIN32)
        return UsageError("this build handles cp932 text only");
#else
        options.text.encoding = Encoding::Utf8;
#endif
      } else if (strcasecmp(value.c_str(), "cp932") == 0 ||
                 strcasecmp(value.c_str(), "shift_jis") == 0) {
        options.text.encoding = Encoding::Cp932;
      } else {
        return UsageError("unknown encoding '" + value + "' (utf-8 or cp932)");
      }
    } else if (name == "--newline") {
      if (!takeValue()) return UsageError("option --newline needs auto, crlf or lf");
      if (value == "auto")
        options.text.newline = Newline::Auto;
      else if (value == "crlf")
        options.text.newline = Newline::CrLf;
      else if (value == "lf")
        options.text.newline = Newline::Lf;
      else
        return UsageError("unknown newline mode '" + value + "' (auto, crlf or lf)");
    } else {
      return UsageError("unknown option '" + arg + "'");
    }
  }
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
    if (options.inPlace && file == "-")
      return UsageError("--in-place cannot rewrite standard input");
  }
  return kOk;
}

std::string ProgramFolder(const char* argv0) {
#if defined(_WIN32)
  (void)argv0;
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string program(path, n);
#else
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string program = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : argv0;
#endif
  const std::size_t slash = program.find_last_of("/\\");
  return slash == std::string::npos ? "." : program.substr(0, slash);
}

bool LoadTheModule(const Options& options, const char* argv0, Module& module) {
  std::string error;
  if (!options.module.empty()) {
    if (module.Load(options.module, error)) return true;
    Report(options.module, error);
    return false;
  }
  // Beside the program (the build tree puts both there), then where an installation puts it.
  const std::string folder = ProgramFolder(argv0);
  const std::string candidates[] = {folder + "/" + ModuleFileName(),
                                    folder + "/../lib/" + ModuleFileName()};
  for (const std::string& path : candidates) {
    if (module.Load(path, error)) return true;
  }
  Report(std::string("cannot find the module ") + ModuleFileName() + " beside the program (" +
         folder + "); name it with --module=PATH");
  return false;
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
  std::string error;
  if (Output standardOutput; !standardOutput.Write(listing, error)) {
    Report("standard output", error);
    return kInputProblem;
  }
  return kOk;
}

// Writes each piece of a result to `output`.
ResultSink WriteTo(Output& output) {
  return
      [&output](std::string_view piece, std::string& error) { return output.Write(piece, error); };
}

// Reads one FILE and checks it; reports what is wrong as FILE:LINE:COLUMN: what.
bool ReadChecked(const std::string& file, const Options& options, Bytes& text) {
  const std::size_t start = text.size();
  std::string error;
  if (!ReadText(file, text, error)) {
    Report(file, error);
    return false;
  }
  TextFault fault;
  if (CheckText(text.view().substr(start), options.text.encoding, fault)) return true;
  Report(file + ":" + std::to_string(fault.line) + ":" + std::to_string(fault.column), fault.what);
  return false;
}

int Run(int argc, char** argv) {
  Options options;
  if (const int status = ParseOptions(argc, argv, options); status != kOk) return status;
  if (options.help) {
    std::fputs(kUsage, stdout);
    return kOk;
  }
  if (options.version) {
    std::puts("textplug " TEXTPLUG_VERSION);
    return kOk;
  }
  Module module;
  if (!LoadTheModule(options, argv[0], module)) return kInputProblem;
  if (options.list) return List(module, options);

  std::vector<int> commands;
  std::string error;
  if (!ResolveCommands(options.command, ReadMenu(module), commands, error)) {
    return UsageError(error);
  }
  if (options.files.empty()) options.files.push_back("-");

  if (options.inPlace) {
    int status = kOk;
    for (const std::string& file : options.files) {
      Bytes text;
      if (!ReadChecked(file, options, text)) {
        status = kInputProblem;
        continue;
      }
      Output output;
      if (!output.Open(file, error) ||
          !ProcessText(module, commands, options.text, std::move(text), WriteTo(output), error) ||
          !output.Commit(error)) {
        Report(file, error);
        status = kInputProblem;
      }
    }
    return status;
  }

  // The FILEs run on as one text, as cat would join them.
  Bytes text;
  for (const std::string& file : options.files) {
    if (!ReadChecked(file, options, text)) return kInputProblem;
  }
  const std::string outputName = options.output.empty() ? "standard output" : options.output;
  Output output;
  if (!options.output.empty() && !output.Open(options.output, error)) {
    Report(outputName, error);
    return kInputProblem;
  }
  bool writeFailed = false;
  const ResultSink write = [&](std::string_view piece, std::string& why) {
    writeFailed = !output.Write(piece, why);
    return !writeFailed;
  };
  if (!ProcessText(module, commands, options.text, std::move(text), write, error)) {
    if (writeFailed) {
      Report(outputName, error);
    } else {
      Report(error);
    }
    return kInputProblem;
  }
  if (!output.Commit(error)) {
    Report(outputName, error);
    return kInputProblem;
  }
  return kOk;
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
