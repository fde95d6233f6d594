/* textplug: the module's interface for host programs, in C and C++.
 *
 * A host looks the two functions up by name in the loaded module (textplug.dll or
 * libtextplug.so), enumerates the commands with _GetMenuData and runs one with _GetClipData.
 * Texts are NUL-terminated bytes of the ANSI code page (code page 932 for Japanese) whose lines
 * end in CR LF. Calls into the module must not overlap. */
#ifndef TEXTPLUG_H
#define TEXTPLUG_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define TEXTPLUG_CALL __cdecl
#else
#define TEXTPLUG_CALL
#endif

#if defined(__cplusplus)
#define TEXTPLUG_NOEXCEPT noexcept
#define TEXTPLUG_CONSTANT constexpr
#define TEXTPLUG_CONSTEXPR_FN constexpr inline
extern "C" {
#else
#define TEXTPLUG_NOEXCEPT
#define TEXTPLUG_CONSTANT const
#define TEXTPLUG_CONSTEXPR_FN inline
#endif

/* The commands, one row each in menu order: the menu index, an identifier, the name hosts give
 * it, the mnemonic its caption ends with, how long its result can grow (see MaxResultSize),
 * how much of the text each piece of its result depends on, whether it can empty a line that
 * was not empty, and what it does, in a line.
 *   X(index, ID, "name", 'mnemonic', bound, scope, empties, "summary") */
#define TEXTPLUG_COMMANDS(X)                                                                   \
  X(0, TRIM_LEADING, "trim-leading", '<', TEXTPLUG_BOUND_LINES, TEXTPLUG_SCOPE_LINE, 1,        \
    "delete white space at line starts")                                                       \
  X(1, TRIM_TRAILING, "trim-trailing", '>', TEXTPLUG_BOUND_LINES, TEXTPLUG_SCOPE_LINE, 1,      \
    "delete white space at line ends")                                                         \
  X(2, EXPAND_TABS, "expand-tabs", 'C', TEXTPLUG_BOUND_TABS, TEXTPLUG_SCOPE_LINE, 0,           \
    "tabs to spaces, tab stops every 6 columns")                                               \
  X(3, COMPRESS_TABS, "compress-tabs", 'G', TEXTPLUG_BOUND_LINES, TEXTPLUG_SCOPE_LINE, 0,      \
    "runs of white space to tabs and spaces")                                                  \
  X(4, FOLD, "fold", '7', TEXTPLUG_BOUND_FOLD, TEXTPLUG_SCOPE_TEXT, 0,                         \
    "fold the text into lines of at most 70 columns")                                          \
  X(5, DELETE_BLANKS, "delete-blanks", 'I', TEXTPLUG_BOUND_LINES, TEXTPLUG_SCOPE_LINE, 1,      \
    "delete every space and ideographic space")                                                \
  X(6, SQUEEZE_EMPTY, "squeeze-empty", 'E', TEXTPLUG_BOUND_LINES, TEXTPLUG_SCOPE_EMPTY_RUN, 0, \
    "reduce each run of empty lines to one")

/* White space, as every command takes it: the blank bytes (tab, LF, VT, FF, CR and space) and
 * the ideographic space, 0x81 0x40 in code page 932. */
static TEXTPLUG_CONSTEXPR_FN int TextplugIsBlankByte(unsigned char b) {
  return b == ' ' || (b >= 0x09 && b <= 0x0D);
}
static TEXTPLUG_CONSTEXPR_FN int TextplugIsWideSpace(const char* p) {
  return p[0] == '\x81' && p[1] == '\x40';
}

/* The lead bytes of code page 932, which start its two-byte characters: 0x81-0x9F and
 * 0xE0-0xFC. (A lead byte that ends its line stands alone.) */
static TEXTPLUG_CONSTEXPR_FN int TextplugIsCp932LeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

/* How long a result can grow, by kind of command (see MaxResultSize). */
enum TextplugBound { TEXTPLUG_BOUND_LINES, TEXTPLUG_BOUND_TABS, TEXTPLUG_BOUND_FOLD };

/* What each line of a result depends on: its own input line; its line and whether the lines
 * around it are empty (so a text may be cut only where a line that is not empty follows); or the
 * whole text before it. */
enum TextplugScope { TEXTPLUG_SCOPE_LINE, TEXTPLUG_SCOPE_EMPTY_RUN, TEXTPLUG_SCOPE_TEXT };

/* The menu indexes by name: TEXTPLUG_TRIM_LEADING is 0, and so on. */
#define TEXTPLUG_COMMAND_ID(index, id, name, mnemonic, bound, scope, empties, summary) \
  TEXTPLUG_##id = (index),
enum TextplugCommand { TEXTPLUG_COMMANDS(TEXTPLUG_COMMAND_ID) TEXTPLUG_COMMAND_END };
#undef TEXTPLUG_COMMAND_ID

/* The number of commands, and the caption buffer a host must supply to _GetMenuData. */
#define TEXTPLUG_COMMAND_COUNT 7
#define TEXTPLUG_CAPTION_SIZE 25

typedef struct TextplugCommandInfo {
  const char* name;
  char mnemonic;
  enum TextplugBound bound;
  enum TextplugScope scope;
  int emptiesLines;
  const char* summary;
} TextplugCommandInfo;

#define TEXTPLUG_COMMAND_INFO(index, id, name, mnemonic, bound, scope, empties, summary) \
  {name, mnemonic, bound, scope, empties, summary},
static TEXTPLUG_CONSTANT TextplugCommandInfo TextplugCommands[TEXTPLUG_COMMAND_COUNT] = {
    TEXTPLUG_COMMANDS(TEXTPLUG_COMMAND_INFO)};
#undef TEXTPLUG_COMMAND_INFO

/* Copies the caption of command `index` (with its NUL) to captionOut and its flags (3) to
 * *flagsOut and returns 0; returns 1 and writes nothing when there is no such command or a
 * pointer is null. */
/* The names, leading underscore included, are the ones hosts look up. */
/* NOLINTNEXTLINE(bugprone-reserved-identifier) */
int32_t TEXTPLUG_CALL _GetMenuData(int32_t index, char* captionOut,
                                   int32_t* flagsOut) TEXTPLUG_NOEXCEPT;

/* Runs command `index` on `input` and leaves the NUL-terminated result in `result`, which must
 * hold MaxResultSize(index, strlen(input)) bytes and must not overlap `input`. Returns 0; returns 1
 * and calls nothing for an index outside 0-6 (leaving an empty string in a non-null result) or a
 * null pointer. */
/* NOLINTNEXTLINE(bugprone-reserved-identifier) */
int32_t TEXTPLUG_CALL _GetClipData(int32_t index, char* result,
                                   const char* input) TEXTPLUG_NOEXCEPT;

typedef int32_t(TEXTPLUG_CALL* TextplugGetMenuData)(int32_t, char*, int32_t*);
typedef int32_t(TEXTPLUG_CALL* TextplugGetClipData)(int32_t, char*, const char*);

/* The result capacity, NUL included, that command `index` needs for an input of `inputLength`
 * bytes; SIZE_MAX when that does not fit a size_t.
 * - Trimming, blank deletion, squeezing and tab compression never lengthen a line, and a last
 *   line without a line end gains CR LF; with the NUL: n + 3.
 * - Tab expansion turns a tab into at most 6 spaces: 6n + 3.
 * - Folding drops the input's line ends and ends each output line with CR LF. An output line is
 *   closed only when the next character does not fit; a character takes at most 6 columns (a
 *   tab), so a closed line has reached at least 65 columns, which takes at least 11 bytes (10
 *   bytes reach 60 columns at most). With m bytes of characters there are at most
 *   ceil(m / 11) lines: at most n + 2 * ceil(n / 11), and the NUL. */
static inline size_t MaxResultSize(int32_t index, size_t inputLength) {
  const size_t n = inputLength;
  if (index < 0 || index >= TEXTPLUG_COMMAND_COUNT) return 1;
  switch (TextplugCommands[index].bound) {
    case TEXTPLUG_BOUND_LINES:
      return n <= SIZE_MAX - 3 ? n + 3 : SIZE_MAX;
    case TEXTPLUG_BOUND_TABS:
      return n <= (SIZE_MAX - 3) / 6 ? 6 * n + 3 : SIZE_MAX;
    case TEXTPLUG_BOUND_FOLD: {
      const size_t lines = n / 11 + (n % 11 != 0);
      return n <= (SIZE_MAX - 1) / 2 ? n + 2 * lines + 1 : SIZE_MAX;
    }
  }
  return 1;
}

#if defined(__cplusplus)
}
#endif

#endif /* TEXTPLUG_H */
