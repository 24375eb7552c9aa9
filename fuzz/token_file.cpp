// Token file reader with libFuzzer's rules: a line is trimmed of blanks, must end with '"',
// and the token runs from the first '"' to that last one; each character inside must be
// printable or blank, and a backslash must start \\, \" or \xAB.
#include "token_file.h"

#include <cctype>

namespace qlx::fuzz {
namespace {

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The unescaped token between the quotes, or false for a line that is not a token.
bool ParseTokenLine(std::string_view line, std::string& token) {
  token.clear();
  size_t left = 0;
  size_t right = line.size() - 1;  // the line is not empty: it has a non-blank character
  while (left < right && IsBlank(line[left])) ++left;
  while (right > left && IsBlank(line[right])) --right;
  // At least the two quotes and one character between them.
  if (right - left < 2 || line[right] != '"') return false;
  --right;
  while (left < right && line[left] != '"') ++left;
  if (left >= right) return false;
  ++left;
  for (size_t i = left; i <= right; ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (!std::isprint(c) && !std::isspace(c)) return false;
    if (c != '\\') {
      token.push_back(static_cast<char>(c));
      continue;
    }
    if (i + 1 <= right && (line[i + 1] == '\\' || line[i + 1] == '"')) {
      token.push_back(line[++i]);
    } else if (i + 3 <= right && line[i + 1] == 'x' && HexValue(line[i + 2]) >= 0 &&
               HexValue(line[i + 3]) >= 0) {
      token.push_back(static_cast<char>(HexValue(line[i + 2]) * 16 + HexValue(line[i + 3])));
      i += 3;
    } else {
      return false;  // "\n", "\t", a lone backslash at the end, ...
    }
  }
  return true;
}

}  // namespace

bool ParseTokenFile(std::string_view text, std::vector<std::string>& tokens, std::string& error) {
  tokens.clear();
  error.clear();
  if (text.empty()) {
    error = "file does not exist or is empty";
    return false;
  }
  size_t lineNumber = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == text.npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    if (first == line.size() || line[first] == '#') continue;
    std::string token;
    if (!ParseTokenLine(line, token)) {
      tokens.clear();
      error = "error in line " + std::to_string(lineNumber);
      return false;
    }
    tokens.push_back(std::move(token));
  }
  return true;
}

}  // namespace qlx::fuzz
