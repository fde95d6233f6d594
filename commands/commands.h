// The seven text commands. Each takes the host's result buffer and its NUL-terminated input, and
// leaves the processed text, NUL-terminated, in the result. The result must hold
// MaxResultSize(index, strlen(input)) bytes and must not overlap the input.
#pragma once

#include <array>
#include <cstddef>

namespace textplug {

void DeleteLeadingSpace(char* result, const char* input);
void DeleteTrailingSpace(char* result, const char* input);
void ExpandTabs(char* result, const char* input);
void CompressTabs(char* result, const char* input);
void FoldLines(char* result, const char* input);
void DeleteBlanks(char* result, const char* input);
void SqueezeEmptyLines(char* result, const char* input);

// The commands in menu order (plugin/textplug.h lists them).
inline constexpr std::array<void (*)(char*, const char*), 7> CommandHandlers = {
    DeleteLeadingSpace, DeleteTrailingSpace, ExpandTabs,       CompressTabs,
    FoldLines,          DeleteBlanks,        SqueezeEmptyLines};

// The plain character walks, one character at a time. They are the reference that any faster
// way of running a command must agree with on every input.
namespace reference {

void DeleteLeadingSpace(char* result, const char* input);
void DeleteTrailingSpace(char* result, const char* input);
void ExpandTabs(char* result, const char* input);
void CompressTabs(char* result, const char* input);
void FoldLines(char* result, const char* input);
void DeleteBlanks(char* result, const char* input);
void SqueezeEmptyLines(char* result, const char* input);

// The walks in menu order.
inline constexpr std::array<void (*)(char*, const char*), 7> CommandHandlers = {
    DeleteLeadingSpace, DeleteTrailingSpace, ExpandTabs,       CompressTabs,
    FoldLines,          DeleteBlanks,        SqueezeEmptyLines};

// Rewrites the white-space run that starts at out[start] as tabs then spaces reaching the same
// column: `runCol` is the run's first column counted from 1, `endCol` the column just after it
// counted from 0. Returns the new length of out.
std::size_t RewriteRun(char* out, std::size_t start, std::size_t runCol, std::size_t endCol);

}  // namespace reference

}  // namespace textplug
