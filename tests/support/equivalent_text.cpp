/*
 * Helpers for comparing builds. EquivalentText turns (key, content) pairs into CR LF text in one
 * of three encodings. WithoutDate splits a built file into two parts: its header text with the
 * CreationDate attribute cut out, and the bytes after the header. SpoolFilesIn lists the
 * ".qlx-entries-" files still left in a folder.
 */
#include "support/equivalent_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

#include "common/utf.h"
#include "format/build_job.h"
#include "text/code_page.h"

namespace qlx::test {

std::vector<uint8_t> EquivalentText(const Pairs& pairs, int32_t item) {
  // Appended piece by piece: g++ 12 warns falsely on joins of literals (-Wrestrict).
  std::string text;
  for (const auto& [key, content] : pairs) {
    text.append(key).append("\r\n");
    if (!content.empty()) text.append(content).append("\r\n");
    text.append("</>\r\n");
  }
  // Starts as UTF-8. The UTF-16 branch replaces it with FF FE and then each unit low byte first,
  // and any other item keeps the UTF-8 bytes.
  std::string bytes = text;
  if (item == kEncodingUtf16) {
    bytes.assign(1, '\xFF').append(1, '\xFE');
    for (const char16_t unit : Utf8ToUtf16(text)) {
      bytes.push_back(static_cast<char>(unit & 0xFF));
      bytes.push_back(static_cast<char>(unit >> 8));
    }
  } else if (item == kEncodingGbk) {
    EXPECT_TRUE(FromWide(Utf8ToUtf16(text), 936, bytes));
  }
  return {bytes.begin(), bytes.end()};
}

std::pair<std::string, std::vector<uint8_t>> WithoutDate(const std::vector<uint8_t>& file) {
  if (file.size() < 8) return {};
  // Big-endian length of the header text. The text starts at byte 4, and the rest starts at 8 +
  // length, past the 4 bytes that follow the text.
  const size_t length =
      size_t{file[0]} << 24 | size_t{file[1]} << 16 | size_t{file[2]} << 8 | file[3];
  if (file.size() < 8 + length) return {};
  std::u16string text;
  for (size_t i = 4; i + 1 < 4 + length; i += 2) text.push_back(file[i] | file[i + 1] << 8);
  // The creation date differs from build to build: the attribute is left out.
  std::string header = Utf16ToUtf8(text);
  const std::string_view name = "CreationDate=\"";
  const size_t at = header.find(name);
  if (at != std::string::npos) {
    const size_t end = header.find('"', at + name.size());
    // Cuts from the attribute name through its closing quote, or to the end if there is none; the
    // blank before the name stays.
    header.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
  }
  return {header, std::vector<uint8_t>(file.begin() + 8 + length, file.end())};
}

std::vector<std::string> SpoolFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    std::string name = item.path().filename().string();
    if (name.starts_with(".qlx-entries-")) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace qlx::test
