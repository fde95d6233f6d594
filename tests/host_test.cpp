// The command-line host, run as a user runs it: arguments, standard input, files, exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "plugin/textplug.h"
#include "tests/host_runner.h"
#include "tests/text_walk.h"

namespace {

using textplug::testing::Outcome;
using textplug::testing::ReadFile;
using textplug::testing::RunHost;
using textplug::testing::TempFile;

// The text without its white space (ASCII blanks and the ideographic space).

TEST(Host, ListsEveryCommandWithMnemonicNameAndCaption) {
  // Without -e the captions are expected in UTF-8, byte for byte, including the padding that
  // aligns them. A new command or a changed caption has to be carried into this text.
  const Outcome o = RunHost({"--list"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "0  <  trim-leading   行頭空白文字削除(&<)\n"
            "1  >  trim-trailing  行末空白文字削除(&>)\n"
            "2  C  expand-tabs    TAB → 空白(&C)\n"
            "3  G  compress-tabs  空白文字 → TAB(&G)\n"
            "4  7  fold           桁折70(&7)\n"
            "5  I  delete-blanks  空白削除(&I)\n"
            "6  E  squeeze-empty  連続した空行を１行に(&E)\n");
  // With -e cp932 the list itself is written in that code page, so the arrow and the two kanji of
  // the expand-tabs caption are looked for as two-byte codes. No exit status is checked for this
  // run.
  const Outcome raw = RunHost({"--list", "-e", "cp932"});
  EXPECT_NE(raw.out.find("TAB \x81\xA8 \x8B\xF3\x94\x92(&C)"), std::string::npos);
}

TEST(Host, NamesIndexesAndMnemonicsChooseTheSameCommand) {
  // The text gives the commands something to act on: leading blanks, an inner tab, trailing blanks
  // and two empty lines. Tab stops lie six columns apart, so the tab after "  a" (three columns)
  // becomes three spaces. Fold also joins short lines, which is why its row expects c straight
  // after b's trailing blanks.
  const std::string text = "  a\tb  \n\n\nc\n";
  const struct {
    std::vector<std::string> spellings;
    std::string expected;
  } table[] = {
      {{"trim-leading", "0", "<"}, "a\tb  \n\n\nc\n"},
      {{"trim-trailing", "1", ">"}, "  a\tb\n\n\nc\n"},
      {{"expand-tabs", "2", "C", "c"}, "  a   b  \n\n\nc\n"},
      {{"compress-tabs", "3", "G"}, "  a\tb  \n\n\nc\n"},
      {{"fold", "4", "7"}, "  a\tb  c\n"},
      {{"delete-blanks", "5", "I"}, "a\tb\n\n\nc\n"},
      {{"squeeze-empty", "6", "E"}, "  a\tb  \n\nc\n"},
  };
  for (const auto& row : table) {
    // A command's name, its index in the list and its mnemonic must act alike; expand-tabs also
    // checks that a lower-case mnemonic is taken.
    for (const std::string& spelling : row.spellings) {
      const Outcome o = RunHost({spelling}, text);
      EXPECT_EQ(o.status, 0) << spelling << o.err;
      EXPECT_EQ(o.out, row.expected) << spelling;
    }
  }
  // Commands joined by a comma run as a chain over one text: the trailing blanks go, and the two
  // empty lines become one.
  EXPECT_EQ(RunHost({"trim-trailing,squeeze-empty"}, text).out, "  a\tb\n\nc\n");
}

TEST(Host, KeepsTheLineEndsAndFinalLineEndOfItsText) {
  const struct {
    std::string input;
    std::string expected;
  } table[] = {
      {"a\tb\n", "a     b\n"},
      {"a\tb", "a     b"},
      {"a\tb\r\nc\r\n", "a     b\r\nc\r\n"},
      {"a\tb\r\nc", "a     b\r\nc"},
      {"", ""},
      {"\xEF\xBB\xBF"
       "a\tb\n",
       "\xEF\xBB\xBF"
       "a     b\n"},
  };
  for (const auto& row : table) {
    // No row has a line that starts with a blank, so adding trim-leading must change nothing. The
    // second spelling thus checks that line ends, a missing final line end and the byte order mark
    // also survive a chain of two commands.
    for (const char* commands : {"expand-tabs", "expand-tabs,trim-leading"}) {
      const Outcome o = RunHost({commands}, row.input);
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.out, row.expected);
    }
  }
  // Told the text is CR LF, a bare LF is an ordinary one-column byte of its line.
  EXPECT_EQ(RunHost({"expand-tabs", "--newline=crlf"}, "a\tb\n\tc").out, "a     b\n    c");
  // Told the text is LF, the host must still pass the CR through as the last byte of its line.
  EXPECT_EQ(RunHost({"expand-tabs", "--newline=lf"}, "a\tb\r\n").out, "a     b\r\n");
}

TEST(Host, Utf8TextComesBackCharacterForCharacter) {
  // Characters whose code page 932 form decodes to another one, characters it lacks, and the
  // ideographic space, which the module treats as white space.
  const std::string text =
      "\t〜−‖¢—¥ caf\xC3\xA9 한국어 \xC2\xA0"
      "x 😀👍🏽 \xE3\x80\x80"
      "end \n"
      "  ｶﾀｶﾅ　漢字\t\tかな  \n\n\n" +
      std::string(30, 'x') + "😀" + std::string(60, 'y') + "\n";
  // The commands may add, drop or move blanks and line ends, so one expected text cannot serve
  // them all. Comparing what is left without white space does, and it shows a character lost or
  // swapped on the way through the module.
  for (const TextplugCommandInfo& info : TextplugCommands) {
    const char* command = info.name;
    const Outcome o = RunHost({command}, text);
    EXPECT_EQ(o.status, 0) << command << o.err;
    EXPECT_EQ(textplug::testing::NonWhiteUtf8(o.out), textplug::testing::NonWhiteUtf8(text))
        << command;
  }
  EXPECT_EQ(RunHost({"trim-trailing"}, "〜 x \n").out, "〜 x\n");
  EXPECT_EQ(RunHost({"expand-tabs"}, "😀\tx\n").out, "😀    x\n");  // an emoji is two columns
  // This letter is two bytes but one column, so the tab fills five columns to reach the stop at
  // six; counting bytes would give four.
  EXPECT_EQ(RunHost({"expand-tabs"},
                    "\xC3\xA9"
                    "\tx\n")
                .out,
            "\xC3\xA9"
            "     x\n");
}

TEST(Host, FoldCountsAnEmojiAsTwoColumns) {
  // 36 emoji take 72 columns, two more than fold's 70. The first 35 fill the line exactly and the
  // last one moves to the next line.
  std::string emoji;
  for (int i = 0; i < 36; ++i) emoji += "😀";
  std::string firstLine;
  for (int i = 0; i < 35; ++i) firstLine += "😀";
  EXPECT_EQ(RunHost({"fold"}, emoji + "\n").out, firstLine + "\n😀\n");
}

TEST(Host, NoCommandPartsACharacterMadeOfSeveralCodePoints) {
  // 68 digits leave two columns before the limit of 70: a two-column cluster just fits, and after
  // one more digit it has to move down whole.
  const std::string digits68(68, '0');
  const std::string ka = "\xE3\x81\x8B";
  const std::string dakuten = "\xE3\x82\x99";
  // Three emoji held together by zero-width joiners. They count as two columns in all, not six, as
  // the expand-tabs row with its four spaces shows.
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  // Three conjoining jamo that form one syllable, two columns wide together.
  const std::string jamo = "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8";
  const std::string acute = "\xCC\x81";
  struct Row {
    const char* command;
    std::string text;
    std::string result;
  };
  const Row rows[] = {
      // ka and its dakuten take ka's two columns, on ka's line; one column later, both go on.
      {"fold", digits68 + ka + dakuten + "\n", digits68 + ka + dakuten + "\n"},
      {"fold", digits68 + "0" + ka + dakuten + "\n", digits68 + "0\n" + ka + dakuten + "\n"},
      {"fold", digits68 + "0" + family + "\n", digits68 + "0\n" + family + "\n"},
      {"fold", digits68 + "0" + jamo + "x\n", digits68 + "0\n" + jamo + "x\n"},
      // A space with a combining mark is no white space: trimming and folding keep it.
      {"trim-trailing", "x " + acute + " \n", "x " + acute + "\n"},
      {"trim-leading", " " + acute + "x\n", " " + acute + "x\n"},
      {"delete-blanks", "a  " + acute + "b\n", "a " + acute + "b\n"},
      {"fold", digits68 + "00 " + acute + "\n", digits68 + "00\n " + acute + "\n"},
      // Columns by the first code point: from code page 932, or else by East Asian Width.
      {"expand-tabs", "e" + acute + "\tx\n", "e" + acute + "     x\n"},
      {"expand-tabs", ka + dakuten + "\tx\n", ka + dakuten + "    x\n"},
      {"expand-tabs", family + "\tx\n", family + "    x\n"},
      {"expand-tabs", jamo + "\tx\n", jamo + "    x\n"},
      {"expand-tabs", "\xE6\xBC\xA2\tx\n", "\xE6\xBC\xA2    x\n"},          // a kanji
      {"expand-tabs", "\xEF\xBD\xB6\tx\n", "\xEF\xBD\xB6     x\n"},         // half-width ka
      {"expand-tabs", "\xF0\xA0\xAE\x9F\tx\n", "\xF0\xA0\xAE\x9F    x\n"},  // wide, not in cp932
      {"expand-tabs", "\xC3\xA9\tx\n", "\xC3\xA9     x\n"},                 // narrow, not in cp932
  };
  for (const Row& row : rows) {
    const Outcome o = RunHost({row.command}, row.text);
    EXPECT_EQ(o.status, 0) << row.command << " " << row.text << o.err;
    EXPECT_EQ(o.out, row.result) << row.command << " " << row.text;
  }
}

TEST(Host, FoldNeverPartsASkinToneOrAFlagAtAnyColumn) {
  // Thumbs up with a skin tone, and a flag: two code points each, the same cluster at every
  // column as the prefix before them grows.
  const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
  // A flag is a pair of regional indicators, four bytes each, so a cut after the fourth byte would
  // leave half a flag on either line.
  const std::string flag = "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";
  // Each further x shifts all the clusters by one column, so the fold limit meets the repeated
  // pattern at different places.
  for (std::size_t prefix = 0; prefix < 4; ++prefix) {
    std::string text = std::string(prefix, 'x');
    for (int i = 0; i < 200; ++i) text += thumbs + flag + "a";
    text += "\n";
    const Outcome o = RunHost({"fold"}, text);
    ASSERT_EQ(o.status, 0) << o.err;
    std::string joined;
    std::size_t lines = 0;
    // Walks the output line by line. Text after the last LF is not visited, but it would then be
    // missing from `joined` and fail the comparison below.
    for (std::size_t at = 0, lf = o.out.find('\n'); lf != std::string::npos;
         at = lf + 1, lf = o.out.find('\n', at), ++lines) {
      const std::string line = o.out.substr(at, lf - at);
      // A line starts with neither a skin tone nor the second half of a flag.
      EXPECT_NE(line.substr(0, 4), "\xF0\x9F\x8F\xBD") << line;
      EXPECT_NE(line.substr(0, 4), "\xF0\x9F\x87\xB5") << line;
      joined += line;
    }
    // Output that was never folded would be a single line and pass the other checks, so this makes
    // sure that fold did cut the text.
    EXPECT_GT(lines, 10U);
    // With the line ends taken out, the input must come back exactly: fold may add line ends here
    // but may not drop or reorder a byte.
    EXPECT_EQ(joined + "\n", text);
  }
}

TEST(Host, WidthsDoNotDependOnTheLocale) {
  const std::string text =
      "\xE3\x81\x8B\xE3\x82\x99\t\xC3\xA9\t\xF0\x9F\x98\x80\t\xEA\xB0\x80\t\xE2\x80\x95\tx\n" +
      std::string(66, '0') + "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5\n";
  const std::string file = TempFile("locale.txt", text);
  std::string first;
  // The last name is one no system is expected to have, so it covers a locale that cannot be set.
  for (const char* locale : {"C", "C.UTF-8", "POSIX", "xx_YY.NOWHERE"}) {
    for (const char* command : {"expand-tabs", "fold"}) {
      // The runner sets LC_ALL to C.UTF-8 before it starts the shell. The assignments in front of
      // the command override that for the host alone, which is why this goes through Shell and not
      // RunHost.
      const Outcome o =
          textplug::testing::Shell(std::string("LC_ALL=") + locale + " LANG=" + locale +
                                   " \"$TEXTPLUG\" -e utf-8 " + command + " '" + file + "'");
      EXPECT_EQ(o.status, 0) << locale << o.err;
      // The reference runs under the runner's C.UTF-8. Both runs name the encoding, so a
      // difference can come from the widths but not from a choice of encoding.
      const std::string expected = RunHost({command, "-e", "utf-8", file}).out;
      EXPECT_EQ(o.out, expected) << locale << " " << command;
    }
  }
}

TEST(Host, JoinsFilesAndStandardInputInOrder) {
  const std::string a = TempFile("a.txt", "a \n");
  const std::string b = TempFile("b.txt", "b \n");
  // A "-" among the files stands for standard input at that place in the order.
  const Outcome o = RunHost({"trim-trailing", a, "-", b}, "stdin \n");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "a\nstdin\nb\n");
}

TEST(Host, JoinsLargeFilesAsWellAsSmallOnes) {
  // Files of several megabytes go in many pieces, which run on across the files.
  std::string part;
  while (part.size() < 5'000'000) part += "line \x82\xA0 \r\n\r\n\r\n";
  // The first file ends inside a line and the second carries it on. A host that took the end of a
  // file for the end of a line would trim the blank after "tail", and the result would differ from
  // the piped text.
  const std::string a = TempFile("large-a.txt", part + "tail ");
  const std::string b = TempFile("large-b.txt", "head " + part);
  const Outcome joined = RunHost({"squeeze-empty,trim-trailing", "-e", "cp932", a, b});
  const Outcome piped =
      RunHost({"squeeze-empty,trim-trailing", "-e", "cp932"}, part + "tail head " + part);
  EXPECT_EQ(joined.status, 0) << joined.err;
  // The sizes are compared first for a readable failure; EXPECT_TRUE on the contents then keeps
  // megabytes of text out of the log.
  EXPECT_EQ(joined.out.size(), piped.out.size());
  EXPECT_TRUE(joined.out == piped.out);
  std::remove(a.c_str());
  std::remove(b.c_str());
}

// A large file is read a run of each megabyte on several cores at once: standard input from a
// file is still read from where it stands, in order, and left at its end for what reads on.
TEST(Host, ReadsAFileOnStandardInputFromWhereItStandsToItsEnd) {
  std::string text;
  std::string trimmed;
  for (int i = 0; text.size() < 3'000'000; ++i) {
    const std::string line = "line " + std::to_string(i);
    text += line + " \n";
    trimmed += line + "\n";
  }
  const std::string file = TempFile("large-stdin.txt", "skipped\n" + text);
  const Outcome o = textplug::testing::Shell(
      "{ head -c 8 > /dev/null; \"$TEXTPLUG\" trim-trailing; echo after; cat; } < " + file);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.out == trimmed + "after\n") << o.out.size() << " bytes, " << trimmed.size() + 6;
  std::remove(file.c_str());
}

TEST(Host, WritesAnOutputFileWhole) {
  const std::string in = TempFile("in.txt", "x\ty\n");
  const std::string out = ::testing::TempDir() + "/out.txt";
  const Outcome o = RunHost({"expand-tabs", "-o", out, in});
  EXPECT_EQ(o.status, 0) << o.err;
  // With -o the result goes to the file and nothing to standard output.
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(ReadFile(out), "x     y\n");
}

TEST(Host, WritesToADeviceWithoutReplacingIt) {
  const Outcome o = RunHost({"expand-tabs", "-o", "/dev/null"}, "x\ty\n");
  EXPECT_EQ(o.status, 0) << o.err;
  // A host that finished by renaming a regular file over its target would leave a regular file
  // here, so the node must still be a character device.
  struct stat info {};
  ASSERT_EQ(stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST(Host, RewritesFilesInPlaceKeepingTheirPermissions) {
  const std::string one = TempFile("one.txt", "a  \n");
  const std::string two = TempFile("two.txt", "b\t \n");
  // A mode that a newly created file would not usually get, so a rewrite that makes a new file has
  // to copy it over.
  chmod(one.c_str(), 0640);
  EXPECT_EQ(RunHost({"-i", "trim-trailing", one, two}).status, 0);
  EXPECT_EQ(ReadFile(one), "a\n");
  EXPECT_EQ(ReadFile(two), "b\n");
  struct stat info {};
  stat(one.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  // The first line has blanks to trim and the second a byte that UTF-8 cannot contain. The file
  // must keep even the first line's blanks, which shows that a failed run leaves no partial
  // rewrite.
  const std::string bad = TempFile("bad.txt", "ok  \n\xFF\n");
  const Outcome o = RunHost({"--in-place", "trim-trailing", bad});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(ReadFile(bad), "ok  \n\xFF\n");
}

TEST(Host, WritesALargeResultWholeToAFileAndInPlace) {
  // A large text goes to the module in pieces; a file gets all of them, and only once complete.
  std::string text;
  while (text.size() < 3'000'000) text += "\x82\xA0 \t x  \r\n\r\n\r\n  \r\n";
  // The result on standard output is the reference for the two ways of writing a file below.
  const Outcome piped = RunHost({"squeeze-empty,trim-trailing", "-e", "cp932"}, text);
  ASSERT_EQ(piped.status, 0) << piped.err;
  const std::string in = TempFile("large-in.txt", text);
  const std::string out = ::testing::TempDir() + "/large-result.txt";
  EXPECT_EQ(RunHost({"squeeze-empty,trim-trailing", "-e", "cp932", "-o", out, in}).status, 0);
  EXPECT_TRUE(ReadFile(out) == piped.out);
  // This replaces the input, so it has to come after the -o run, which reads the original text.
  EXPECT_EQ(RunHost({"-i", "squeeze-empty,trim-trailing", "-e", "cp932", in}).status, 0);
  EXPECT_TRUE(ReadFile(in) == piped.out);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

TEST(Host, EveryProblemHasItsExitStatusAndWritesNothing) {
  const std::string invalid = TempFile("invalid.txt", "good line\nab\xC3(\n");
  // The length is given because a string made from the literal alone would end at the NUL.
  const std::string nul = TempFile("nul.txt", std::string("ab\0c\n", 5));
  const std::string missing = ::testing::TempDir() + "/no-such-file.txt";
  const std::string good = TempFile("good.txt", "abc\n");
  // Status 1 stands for trouble with the text, a file or the module, and 2 for a command line that
  // is wrong in itself.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } table[] = {
      {{"fold", "-e", "utf-8", invalid}, 1, invalid + ":2:3: invalid UTF-8: byte 0xC3"},
      {{"fold", "-e", "cp932", nul}, 1, nul + ":1:3: a NUL byte"},
      {{"fold", missing}, 1, missing + ": No such file or directory"},
      {{"fold", good, missing}, 1, missing + ": No such file or directory"},
      {{"fold", ::testing::TempDir()}, 1, "is a directory"},
      {{"fold", "-o", missing + "/out.txt"}, 1, "cannot create a temporary file beside it"},
      {{"fold", "-m", "/nonexistent/libtextplug.so"}, 1, "/nonexistent/libtextplug.so: "},
      {{"no-such-command"}, 2, "unknown command 'no-such-command'"},
      {{"fold,nope"}, 2, "unknown command 'nope'"},
      {{}, 2, "no COMMAND given"},
      {{"--bogus"}, 2, "unknown option '--bogus'"},
      {{"fold", "-e", "klingon"}, 2, "unknown encoding 'klingon'"},
      {{"fold", "--newline=mac"}, 2, "unknown newline mode 'mac'"},
      {{"fold", "-o"}, 2, "option '-o' needs an argument"},
      {{"-i", "fold"}, 2, "--in-place needs a FILE"},
      {{"-i", "fold", "-"}, 2, "cannot rewrite standard input"},
      {{"-i", "-o", "x", "fold", "y"}, 2, "do not go together"},
  };
  for (const auto& row : table) {
    // Good text waits on standard input in all the rows, so a host that missed a problem and ran
    // on could write something. The empty output also covers the row where a good file comes
    // before a missing one.
    const Outcome o = RunHost(row.args, "abc\n");
    EXPECT_EQ(o.status, row.status) << row.message;
    EXPECT_EQ(o.out, "") << row.message;
    EXPECT_NE(o.err.find("textplug: "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(row.message), std::string::npos) << o.err;
  }
}

// A large file is checked a run of its bytes on each core, each run starting at a character; a
// fault in any of them writes nothing and is told at its place, as the check in order tells it,
// and a clean text whose runs begin inside a character comes out whole.
TEST(Host, ALargeFileIsCheckedWholeWhereverItsFaultLies) {
  const std::string line = "\xE3\x81\x82\xE3\x81\x84 \tabc\xF0\x9F\x98\x80\n";  // 16 bytes
  constexpr std::size_t kLines = 800'000;                                       // 12.8 MB
  std::string clean = "ab";  // so that every eighth of the file falls inside a character
  for (std::size_t i = 0; i < kLines; ++i) clean += line;
  const Outcome piped = RunHost({"expand-tabs", "-e", "utf-8"}, clean);
  ASSERT_EQ(piped.status, 0) << piped.err;
  const std::string path = TempFile("large-clean.txt", clean);
  const Outcome whole = RunHost({"expand-tabs", path});
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_TRUE(whole.out == piped.out);
  const struct {
    std::size_t line;  // from 1, the fault at its start
    std::string fault;
    std::string message;
  } table[] = {
      {2, "\xFF", ":2:1: invalid UTF-8: byte 0xFF"},
      {kLines / 8 + 3, "\xC0\x80", ":100003:1: invalid UTF-8: byte 0xC0"},
      {kLines / 4 + 7, std::string("x\0", 2), ":200007:2: a NUL byte"},
      {kLines * 3 / 8, "\xED\xA0\x80", ":300000:1: invalid UTF-8: byte 0xED"},
      {kLines / 2 + 1, "\xE3\x81", ":400001:1: invalid UTF-8: byte 0xE3"},
      {kLines * 5 / 8 + 1, "\xF0\x9F\x98", ":500001:1: invalid UTF-8: byte 0xF0"},
      {kLines * 3 / 4, "\x80", ":600000:1: invalid UTF-8: byte 0x80"},
      {kLines * 7 / 8, "a\xBF", ":700000:2: invalid UTF-8: byte 0xBF"},
      {kLines, "ab\xC3(", ":800000:3: invalid UTF-8: byte 0xC3"},
  };
  for (const auto& row : table) {
    std::string text = clean;
    text.insert(2 + (row.line - 1) * line.size(), row.fault);
    const std::string faulty = TempFile("large-fault.txt", text);
    const Outcome o = RunHost({"expand-tabs", faulty});
    EXPECT_EQ(o.status, 1) << row.message;
    EXPECT_EQ(o.out.size(), 0U) << row.message;
    EXPECT_NE(o.err.find(faulty + row.message), std::string::npos) << o.err;
    std::remove(faulty.c_str());
  }
  std::remove(path.c_str());
}

TEST(Host, HelpAndVersion) {
  EXPECT_EQ(RunHost({"--help"}).status, 0);
  EXPECT_NE(RunHost({"-h"}).out.find("Usage: textplug COMMAND"), std::string::npos);
  // Finding the text at position 0 with rfind tests for a prefix, which leaves the version itself
  // open.
  EXPECT_EQ(RunHost({"-V"}).out.rfind("textplug ", 0), 0u);
}

TEST(Host, ALargeTextCompletes) {
  // The two kanas and " abc" take eight columns, so the tab grows to four spaces to reach column
  // twelve. Each 15-byte line thus comes out as 18 bytes.
  std::string line = "\x82\xA0\x82\xA2 abc\tdef \r\n";
  std::string text;
  // The loop overshoots by less than one line, so this room is enough and the text never moves as
  // it grows.
  text.reserve(100'000'000 + line.size());
  while (text.size() < 100'000'000) text += line;
  const std::string path = TempFile("large.txt", text);
  const std::string out = ::testing::TempDir() + "/large.out";
  const Outcome o = RunHost({"expand-tabs", "-e", "cp932", "-o", out, path});
  EXPECT_EQ(o.status, 0) << o.err;
  struct stat info {};
  stat(out.c_str(), &info);
  // The text is a whole number of lines, so the division is exact, and each line gains three bytes
  // where one tab became four spaces. The size stands in for a comparison of the contents.
  EXPECT_EQ(static_cast<std::size_t>(info.st_size), text.size() / line.size() * (line.size() + 3));
  // Together the two files take more than 200 MB, so they are not left in the temporary folder.
  std::remove(path.c_str());
  std::remove(out.c_str());
}

}  // namespace
