#include "console/command_line.h"

#include "console/message.h"

namespace draskel {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// White space as the C library's isspace sees it in the "C" locale.
bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

}  // namespace

void Cursor::skipBlanks() {
  while (!atEnd() && isBlank(peek())) advance();
}

size_t parseLong32(std::string_view text, int base, int32_t* value) {
  size_t i = 0;
  while (i < text.size() && isCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // "0x" counts as a prefix only when a hexadecimal digit follows; otherwise
  // the "0" alone is the number.
  if (base == 16 && i + 2 < text.size() && text[i] == '0' &&
      (text[i + 1] == 'x' || text[i + 1] == 'X') && digitValue(text[i + 2]) < 16) {
    i += 2;
  }
  size_t firstDigit = i;
  const uint64_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
  uint64_t magnitude = 0;
  bool overflow = false;
  while (i < text.size() && digitValue(text[i]) < base) {
    if (!overflow) {
      magnitude =
          magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digitValue(text[i]));
      if (magnitude > limit) overflow = true;
    }
    ++i;
  }
  if (i == firstDigit) {
    *value = 0;
    return 0;
  }
  if (overflow) {
    *value = negative ? INT32_MIN : INT32_MAX;
  } else {
    *value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                      : static_cast<int32_t>(magnitude);
  }
  return i;
}

bool readQuotedString(Output& out, Cursor& cursor, std::string* target) {
  cursor.skipBlanks();
  if (cursor.atEnd() || cursor.peek() != '"') {
    printMessage(out, MessageSeverity::kError, "String not found.");
    return false;
  }
  cursor.advance();
  while (!cursor.atEnd()) {
    char c = cursor.peek();
    if (c == '"') {
      cursor.advance();
      cursor.skipBlanks();
      return true;
    }
    if (c != '\\') {
      *target += c;
      cursor.advance();
      continue;
    }
    if (cursor.rest().size() == 1) break;  // a backslash that ends the line
    char escape = cursor.peek(1);
    cursor.advance(2);
    switch (escape) {
      case '\\': *target += '\\'; break;
      case 'a': *target += '\a'; break;
      case 'b': *target += '\b'; break;
      case 'f': *target += '\f'; break;
      case 'n': *target += '\n'; break;
      case 'r': *target += '\r'; break;
      case 't': *target += '\t'; break;
      case 'v': *target += '\v'; break;
      case 'x': {
        int32_t number = 0;
        size_t used = parseLong32(cursor.rest(), 16, &number);
        *target += static_cast<char>(static_cast<uint32_t>(number) & 0xFF);
        cursor.advance(used);
        break;
      }
      default:
        printMessage(out, MessageSeverity::kWarning,
                     "'%c' : unrecognized character escape sequence", {escape});
        break;
    }
  }
  printMessage(out, MessageSeverity::kError, "Unterminated string");
  return false;
}

bool readOptionalQuotedString(Output& out, Cursor& cursor, std::string* target, bool* present) {
  cursor.skipBlanks();
  *present = !cursor.atEnd() && cursor.peek() == '"';
  return !*present || readQuotedString(out, cursor, target);
}

bool readInteger(Output& out, Cursor& cursor, int32_t* value) {
  cursor.skipBlanks();
  int base = 10;
  if (cursor.peek() == '0' && cursor.peek(1) == 'x') {
    cursor.advance(2);
    base = 16;
  } else if (cursor.atEnd() || cursor.peek() < '0' || cursor.peek() > '9') {
    printMessage(out, MessageSeverity::kError, "Unable to read integer value.");
    return false;
  }
  cursor.advance(parseLong32(cursor.rest(), base, value));
  cursor.skipBlanks();
  return true;
}

}  // namespace draskel
