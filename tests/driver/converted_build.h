// Helpers of the converted-source tests: a build through RunBuild, the built entries read
// back, and the rule every converted build keeps: its file is the one the HTML text format
// builds from the same entries written as text (headword CR LF, content CR LF, "</>" CR LF).
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <utility>
#include <vector>

#include "common/utf.h"
#include "driver/driver.h"
#include "driver/recording_reporter.h"
#include "support/read_back.h"
#include "support/temp_dir.h"

namespace qlx::test {

// One built entry: its key and its content without the NUL unit, both as UTF-8.
using BuiltEntry = std::pair<std::string, std::string>;

inline std::vector<BuiltEntry> BuiltEntries(const std::string& path) {
  std::vector<BuiltEntry> entries;
  QlxFile file;
  const std::string fault = ReadQlxFile(path, file);
  EXPECT_EQ(fault, "");
  if (!fault.empty()) return entries;
  for (size_t i = 0; i < file.keySection.keys.size(); ++i) {
    std::vector<uint8_t> content = file.contents[i];
    if (content.size() >= file.unitSize) content.resize(content.size() - file.unitSize);
    const std::vector<uint8_t>& key = file.keySection.keys[i].key;
    if (file.unitSize == 2) {
      entries.emplace_back(Utf16ToUtf8(KeyText16(key)), Utf16ToUtf8(KeyText16(content)));
    } else {
      entries.emplace_back(KeyText8(key), std::string(content.begin(), content.end()));
    }
  }
  return entries;
}

// Builds `request` and returns the log; `verdict` gets the outcome's verdict.
inline std::string BuildLogged(BuildRequest request, BuildVerdict* verdict = nullptr) {
  RecordingReporter reporter;
  request.cancel = reporter.cancel.get();
  const BuildOutcome outcome = RunBuild(request, reporter);
  if (verdict != nullptr) *verdict = outcome.verdict;
  return reporter.Log();
}

// Builds the equivalent text of the file `request` built (in its encoding, with its title,
// description and key options) as the HTML text format, and compares the two files byte
// for byte; the text is left beside the target as "equivalent.txt".
inline void ExpectSameAsEquivalentText(const BuildRequest& request) {
  std::string text;
  for (const auto& [key, content] : BuiltEntries(request.targetPath))
    text += key + "\r\n" + content + "</>\r\n";
  std::vector<uint8_t> bytes;
  if (request.encodingItem == kEncodingUtf16) {
    for (const char16_t unit : Utf8ToUtf16(text)) {
      bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
      bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
  } else {
    bytes.assign(text.begin(), text.end());
  }
  BuildRequest html = request;
  html.sourcePath = request.targetPath + ".equivalent.txt";
  html.targetPath = request.targetPath + ".equivalent.qlx";
  html.sourceFormat = kFormatQuollaHtml;
  html.dataDir.clear();
  ASSERT_TRUE(WriteAllBytes(html.sourcePath, bytes));
  BuildVerdict verdict = BuildVerdict::NoVerdict;
  const std::string log = BuildLogged(html, &verdict);
  ASSERT_EQ(verdict, BuildVerdict::Succeeded) << log;
  const std::vector<uint8_t> built = ReadAllBytes(request.targetPath);
  const std::vector<uint8_t> equivalent = ReadAllBytes(html.targetPath);
  ASSERT_FALSE(built.empty());
  EXPECT_TRUE(built == equivalent) << "the converted build differs from its equivalent text";
}

// Whole builds of one converted source in the parameter's encoding item, single-threaded
// (so the bytes do not depend on the machine).
class ConvertedSourceTest : public ::testing::TestWithParam<int32_t> {
 protected:
  void Start(const std::string& source, int32_t format, const std::string& target) {
    request.sourcePath = source;
    request.targetPath = dir.File(target);
    request.sourceFormat = format;
    request.encodingItem = GetParam();
    request.threads = 1;
  }
  std::string Build(BuildVerdict expected = BuildVerdict::Succeeded) {
    BuildVerdict verdict = BuildVerdict::NoVerdict;
    const std::string log = BuildLogged(request, &verdict);
    EXPECT_EQ(verdict, expected) << log;
    return log;
  }

  TempDir dir;
  BuildRequest request;
};

// Writes `bytes` as one plain gzip member (no dictzip chunk table).
inline void WriteGzip(const std::string& path, const std::vector<uint8_t>& bytes) {
  gzFile file = gzopen(path.c_str(), "wb9");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size())),
            static_cast<int>(bytes.size()));
  ASSERT_EQ(gzclose(file), Z_OK);
}

}  // namespace qlx::test
