// Reading the table of cases that every build runs: the Linux tests and the Windows runner alike.
//
// A case file is a list of records:
//
//   case <name>
//   input <text>
//   <index> <text>          the result of command <index> on the input
//   <index>@1252 <text>     the result under a single-byte code page, where it differs
//   caption <index> <text>  a command's caption, byte for byte
//
// A <text> is a sequence of pieces, each optionally followed by *N to repeat it N times:
// "quoted bytes" with the escapes \t \r \n \\ \" \xNN; the names TAB, CR, LF, CRLF, SP, WSP
// (the wide space 0x81 0x40) and LTR (the two-byte letter 0x82 0xA0); or `=`, the input itself.
// Lines starting with # are comments.
#pragma once

#include <string>
#include <vector>

namespace textplug::cases {

struct Expectation {
  int command = 0;
  bool singleByteCodePage = false;  // holds only under a single-byte code page
  std::string expected;
  int line = 0;
};

struct Case {
  std::string name;
  std::string input;
  std::vector<Expectation> expectations;
};

struct CaseFile {
  std::vector<Case> cases;
  std::vector<std::string> captions;  // by index
};

// Reads a case file; returns false with the line and reason in `error` when it is malformed.
bool ReadCaseFile(const std::string& path, CaseFile& file, std::string& error);

// The expected result of `command` on a case under the given kind of code page, or null.
const std::string* ExpectedResult(const Case& c, int command, bool singleByteCodePage);

// Bytes shown with escapes, for a failure message.
std::string Printable(const std::string& bytes);

}  // namespace textplug::cases
