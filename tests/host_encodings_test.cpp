// The host's encodings, run as a user runs it: each encoding in and out, each detection rule,
// each message, line ends out, and UTF-8 text under a Shift_JIS locale.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/iconv_text.h"

namespace {

// Runs the host program as a child process whose standard streams are temporary files, and checks
// its exit status, output and messages. RunHost writes the input file, forks, redirects and execs
// in the child, and reads the output back once the child has ended. The expected bytes come from
// the test's own iconv conversions, not from the host. Runs share the same temporary names, so one
// must end before the next starts.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadFile(const std::string& path) {
  std::stringstream s;
  s << std::ifstream(path, std::ios::binary).rdbuf();
  return s.str();
}

// The process ID keeps test programs running at the same time apart. Within one process the same
// name gives the same path, so a later TempFile replaces the earlier content.
std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "/" + std::to_string(getpid()) + "-" + name;
}

std::string TempFile(const std::string& name, const std::string& content) {
  std::string path = TempPath(name);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before its path is handed out.
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// Runs the host with `args` and the environment's `env` added, feeding `input` on standard input.
Outcome RunHost(const std::vector<std::string>& args, const std::string& input = "",
                const std::vector<std::pair<std::string, std::string>>& env = {
                    {"LC_ALL", "C.UTF-8"}}) {
  const std::string inPath = TempFile("host.in", input);
  const std::string outPath = TempPath("host.out");
  const std::string errPath = TempPath("host.err");
  const pid_t child = fork();
  if (child == 0) {
    dup2(open(inPath.c_str(), O_RDONLY), 0);
    dup2(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    dup2(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    std::string program = TEXTPLUG_HOST;
    // execv takes pointers to writable characters, so the const arguments are copied. The copies
    // must stay unchanged once argv points into them.
    std::vector<std::string> copies = args;
    std::vector<char*> argv = {program.data()};
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    unsetenv("LANG");
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers that the
    // child copied from the test.
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A run ended by a signal gets 128 plus the signal's number, so a segmentation fault (11) shows
  // as 139 and cannot pass for a normal status.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadFile(outPath),
          ReadFile(errPath)};
}

using textplug::testing::Iconv;

// Japanese text that every encoding here has, with tabs to expand and trailing blanks.
const std::string kText = "日本語\tの文章です。 \r\n\r\n  ＡＢＣ\tかな　カナ\t\r\n";
// Tab stops are 6 columns apart and a full-width character takes two. 日本語 ends at column 6, so its
// tab becomes 6 spaces up to 12; two blanks and ＡＢＣ end at 8, which leaves 4; the last tab runs
// from 22 to 24.
const std::string kExpanded = "日本語      の文章です。 \r\n\r\n  ＡＢＣ    かな　カナ  \r\n";

struct Named {
  const char* option;  // for -e and -E
  const char* iconv;   // for the test's own conversions
  const char* mark;    // the byte-order mark its output starts with
};

const Named kEncodings[] = {
    {"utf-8", "UTF-8", ""},
    {"sjis", "CP932", ""},
    {"euc-jp", "EUC-JP-MS", ""},
    {"iso-2022-jp", "ISO-2022-JP", ""},
    {"utf-16le", "UTF-16LE", "\xFF\xFE"},
    {"utf-16be", "UTF-16BE", "\xFE\xFF"},
};

TEST(HostEncodings, ReadsAndWritesEveryEncoding) {
  for (const Named& in : kEncodings) {
    // The input carries no byte-order mark, even for UTF-16, because -e names the encoding; a mark
    // is expected on the output alone.
    const std::string input = Iconv(kText, in.iconv, "UTF-8");
    for (const Named& out : kEncodings) {
      const Outcome o = RunHost({"expand-tabs", "-e", in.option, "-E", out.option}, input);
      EXPECT_EQ(o.status, 0) << in.option << " to " << out.option << ": " << o.err;
      EXPECT_TRUE(o.out == out.mark + Iconv(kExpanded, out.iconv, "UTF-8"))
          << in.option << " to " << out.option;
    }
  }
}

// In the last row, EA A3 83 reads as one three-byte UTF-8 character before the letter A, while
// Shift_JIS reads the pairs EA A3 and 83 41.
TEST(HostEncodings, DetectsEachEncodingAndWritesItBack) {
  const struct {
    const char* name;
    std::string text;
  } table[] = {
      {"UTF-8", kText},
      {"UTF-8", "\xEF\xBB\xBF" + kText},
      {"UTF-16LE", "\xFF\xFE" + Iconv(kText, "UTF-16LE", "UTF-8")},
      {"UTF-16BE", "\xFE\xFF" + Iconv(kText, "UTF-16BE", "UTF-8")},
      {"ISO-2022-JP", Iconv(kText, "ISO-2022-JP", "UTF-8")},
      {"Shift_JIS", Iconv(kText, "CP932", "UTF-8")},
      {"EUC-JP", Iconv(kText, "EUC-JP", "UTF-8")},
      // Shift_JIS "凜ア" is valid UTF-8 too: UTF-8 is taken, and the text comes back as it was.
      {"UTF-8", "\xEA\xA3\x83\x41\r\n"},
  };
  for (const auto& row : table) {
    const std::string file = TempFile("detected.txt", row.text);
    const Outcome o = RunHost({"trim-leading", "-v", file});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find(std::string(": ") + row.name + " ("), std::string::npos)
        << row.name << ": " << o.err;
    EXPECT_NE(o.err.find("line ends CR LF"), std::string::npos) << o.err;
    const Outcome again = RunHost({"trim-leading", file});
    const Outcome given = RunHost({"trim-leading", "-e", row.name, file});
    // Without -e the output must be the same bytes as when the detected encoding is named, so
    // detection decides the output encoding as well.
    EXPECT_EQ(again.out, given.out) << row.name;
  }
}

TEST(HostEncodings, TellsWhatIsWrongWhereAndWhatToTry) {
  const std::string sjis = Iconv("memo\r\nsecond line\r\n  みっつめの行\r\n", "CP932", "UTF-8");
  const struct {
    std::vector<std::string> args;
    std::string text;
    std::string message;
  } table[] = {
      {{"-e", "utf-8"},
       sjis,
       "notes.txt:3:3: invalid UTF-8: byte 0x82 (the text looks like Shift_JIS: try -e sjis)"},
      {{"-e", "utf-8"},
       Iconv("x\r\n漢字です\r\n", "EUC-JP", "UTF-8"),
       "notes.txt:2:1: invalid UTF-8: byte 0xB4 (the text looks like EUC-JP: try -e euc-jp)"},
      {{"-e", "euc-jp"}, "ok\r\n\xFF\r\n", "notes.txt:2:1: invalid EUC-JP: byte 0xFF"},
      {{"-E", "sjis"},
       "caf\xC3\xA9\r\n",
       "notes.txt:1:4: character U+00E9 cannot be written in Shift_JIS (-E sjis//TRANSLIT "
       "writes a look-alike)"},
      {{"-E", "iso-2022-jp"},
       "ok\r\n😀\r\n",
       "notes.txt:2:1: character U+1F600 cannot be written in ISO-2022-JP (-E "
       "iso-2022-jp//TRANSLIT writes a look-alike)"},
  };
  for (const auto& row : table) {
    std::vector<std::string> args = {"trim-trailing"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const std::string file = TempFile("notes.txt", row.text);
    args.push_back(file);
    const Outcome o = RunHost(args);
    EXPECT_EQ(o.status, 1) << row.message;
    // Nothing may come out even where a good line precedes the fault, as "ok" does in two rows.
    EXPECT_EQ(o.out, "") << row.message;
    const std::string shown = o.err.substr(0, o.err.find('\n'));
    // Cutting at "notes.txt" drops the folder and process ID before it, which change from run to
    // run.
    EXPECT_EQ(shown.substr(shown.find("notes.txt")), row.message);
  }
}

TEST(HostEncodings, RefusesNamesThatMeanNoEncoding) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } table[] = {
      {{"-e", "klingon"}, "unknown encoding 'klingon'"},
      {{"-E", "auto"}, "unknown output encoding 'auto'"},
      {{"--output-newline=cr"}, "unknown line end 'cr' (keep, lf or crlf)"},
  };
  for (const auto& row : table) {
    std::vector<std::string> args = {"expand-tabs"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const Outcome o = RunHost(args, "x\n");
    // A bad option value gives status 2, unlike a fault in the text, which gives 1.
    EXPECT_EQ(o.status, 2) << row.message;
    EXPECT_NE(o.err.find(row.message), std::string::npos) << o.err;
  }
  for (const char* name : {"SJIS", "Windows-31J", "ms932", "EUCJP", "jis", "UTF16", "latin1"}) {
    // "x\n" is two bytes, so it is also one whole UTF-16 unit and no name here fails for a cut-off
    // character.
    EXPECT_EQ(RunHost({"expand-tabs", "-e", name}, "x\n").status, 0) << name;
  }
}

TEST(HostEncodings, WritesTheLineEndsAskedFor) {
  const std::string sjis = Iconv("あ \r\nい\t\r\n", "CP932", "UTF-8");
  const Outcome lf = RunHost({"trim-trailing", "-E", "utf-8", "--output-newline=lf"}, sjis);
  EXPECT_EQ(lf.status, 0) << lf.err;
  EXPECT_EQ(lf.out, "あ\nい\n");
  // あ is two columns wide, so the tab after it becomes 4 spaces; after the one-column "a" below it
  // becomes 5.
  const Outcome crlf =
      RunHost({"expand-tabs", "-E", "sjis", "--output-newline", "crlf"}, "あ\tい\nう\n");
  EXPECT_EQ(crlf.out, Iconv("あ    い\r\nう\r\n", "CP932", "UTF-8"));
  EXPECT_EQ(RunHost({"expand-tabs", "--output-newline=lf"}, "a\tb\r\nc\n").out, "a     b\nc\n");
}

TEST(HostEncodings, TakesUtf8AsUtf8UnderAShiftJisLocale) {
  // A Shift_JIS locale of the test's own, where the system can make one.
  const std::string locales = TempPath("locales");
  const std::string make = "localedef --no-archive --no-warnings=ascii -i ja_JP -f SHIFT_JIS " +
                           locales + "/ja_JP.SJIS > /dev/null 2>&1";
  if (std::system(("mkdir -p " + locales).c_str()) != 0 || std::system(make.c_str()) != 0) {
    GTEST_SKIP() << "localedef cannot make a Shift_JIS locale here";
  }
  // This environment replaces the default C.UTF-8 one. LOCPATH makes the C library look for
  // ja_JP.SJIS in the folder just filled.
  const Outcome o =
      RunHost({"expand-tabs", "-v"}, kText, {{"LOCPATH", locales}, {"LC_ALL", "ja_JP.SJIS"}});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, kExpanded);
  EXPECT_NE(o.err.find("UTF-8 (valid UTF-8)"), std::string::npos) << o.err;
}

}  // namespace
