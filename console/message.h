// Errors and warnings: one line each, with a severity prefix.
#ifndef DRASKEL_CONSOLE_MESSAGE_H_
#define DRASKEL_CONSOLE_MESSAGE_H_

#include <initializer_list>
#include <string>
#include <string_view>

#include "console/output.h"

namespace draskel {

enum class MessageSeverity { kError, kWarning };

// One argument of a message format: a string for %hs, a character for %c.
class MessageArg {
 public:
  MessageArg(std::string_view text) : text_(text) {}
  MessageArg(const std::string& text) : text_(text) {}
  MessageArg(const char* text) : text_(text) {}
  MessageArg(char c) : isChar_(true), c_(c) {}

  // %hs takes the text up to its first zero byte.
  std::string_view text() const;
  bool isChar() const { return isChar_; }
  char character() const { return c_; }

 private:
  std::string_view text_;
  bool isChar_ = false;
  char c_ = 0;
};

// The longest message line, prefix included, without its end of line.
inline constexpr size_t kMaxMessageLength = 4095;

// The line that printMessage prints, without its end of line.
std::string formatMessage(MessageSeverity severity, std::string_view format,
                          std::initializer_list<MessageArg> args = {});

// Formats `format` (conversions %hs and %c, and %% for a percent sign) with
// `args`, puts the severity's prefix in front, cuts the line to
// kMaxMessageLength characters and prints it as one line.
void printMessage(Output& out, MessageSeverity severity, std::string_view format,
                  std::initializer_list<MessageArg> args = {});

}  // namespace draskel

#endif  // DRASKEL_CONSOLE_MESSAGE_H_
