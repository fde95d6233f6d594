// Until a command has a faster way of its own, it runs as its character walk.
#include "commands/commands.h"

namespace textplug {

void DeleteLeadingSpace(char* result, const char* input) {
  reference::DeleteLeadingSpace(result, input);
}
void DeleteTrailingSpace(char* result, const char* input) {
  reference::DeleteTrailingSpace(result, input);
}
void ExpandTabs(char* result, const char* input) { reference::ExpandTabs(result, input); }
void CompressTabs(char* result, const char* input) { reference::CompressTabs(result, input); }
void FoldLines(char* result, const char* input) { reference::FoldLines(result, input); }
void DeleteBlanks(char* result, const char* input) { reference::DeleteBlanks(result, input); }
void SqueezeEmptyLines(char* result, const char* input) {
  reference::SqueezeEmptyLines(result, input);
}

}  // namespace textplug
