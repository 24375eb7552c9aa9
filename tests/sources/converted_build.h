// Whole builds for the tests of the converted sources: a source built through RunBuild, and
// the dictionary the HTML text format builds from the source's equivalent text, whose bytes
// the source's build must equal.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/utf.h"
#include "driver/driver.h"
#include "driver/recording_reporter.h"
#include "support/temp_dir.h"

namespace qlx::test {

struct BuildOptions {
  bool utf16 = false;
  bool linkAlternates = false;
  std::u16string title, description;
};

struct Built {
  BuildVerdict verdict = BuildVerdict::NoVerdict;
  std::string log;
  std::vector<uint8_t> bytes;  // the dictionary; empty when there is none
};

// Builds `source` in `format` into `target` (single-threaded, so the bytes do not depend on
// the machine).
inline Built BuildSource(const std::string& source, int32_t format, const std::string& target,
                         const BuildOptions& options) {
  BuildRequest request;
  request.sourcePath = source;
  request.targetPath = target;
  request.sourceFormat = format;
  request.encodingItem = options.utf16 ? kEncodingUtf16 : kEncodingUtf8;
  request.linkAlternates = options.linkAlternates;
  request.title = options.title;
  request.description = options.description;
  request.threads = 1;
  RecordingReporter reporter;
  Built built;
  built.verdict = RunBuild(request, reporter).verdict;
  built.log = reporter.Log();
  if (std::filesystem::exists(target)) built.bytes = ReadAllBytes(target);
  return built;
}

// The dictionary of the equivalent Quolla text `utf8` (UTF-16 little-endian behind FF FE for a
// UTF-16 build), built in `dir`.
inline std::vector<uint8_t> BuildEquivalent(const TempDir& dir, const std::string& utf8,
                                            const BuildOptions& options) {
  std::vector<uint8_t> bytes;
  if (options.utf16) {
    bytes = {0xFF, 0xFE};
    for (const char16_t unit : Utf8ToUtf16(utf8)) {
      bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
      bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
  } else {
    bytes.assign(utf8.begin(), utf8.end());
  }
  const std::string source = dir.File("equivalent.txt");
  EXPECT_TRUE(WriteAllBytes(source, bytes));
  const Built built = BuildSource(source, kFormatQuollaHtml, dir.File("equivalent.qlx"), options);
  EXPECT_EQ(built.verdict, BuildVerdict::Succeeded) << built.log;
  return built.bytes;
}

// One entry of an equivalent text: headword CR LF, content CR LF, "</>" CR LF.
inline std::string Entry(const std::string& headword, const std::string& content) {
  return headword + "\r\n" + content + "\r\n</>\r\n";
}

// The two code-unit widths and the two alternate modes, for parameterised tests.
struct Mode {
  bool utf16;
  bool link;
};
inline std::string ModeName(const ::testing::TestParamInfo<Mode>& info) {
  return std::string(info.param.utf16 ? "Utf16" : "Utf8") + (info.param.link ? "Link" : "Copy");
}
inline const Mode kModes[] = {{false, false}, {false, true}, {true, false}, {true, true}};

}  // namespace qlx::test
