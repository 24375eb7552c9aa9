// The file header: the text's attribute order and values for both kinds of file, escaping,
// the style sheet's conversion and the UTC creation date; the framing of the written header.
#include "format/header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "support/full_sink.h"

namespace qlx {
namespace {

// The worked example: empty title, description and style sheet, Html, UTF-8, keys folded and
// stripped, left to right, not compact, format 107, built on 14 August 2009.
TEST(BuildHeaderText, WritesTheWorkedDictionaryExample) {
  BuildJob_T<char> job;
  job.format = u"Html";
  job.encoding = u"UTF-8";
  job.codePage = 65001;
  job.stripKey = true;
  job.sourceFormat = 107;
  EXPECT_EQ(BuildHeaderText(job, 2009, 8, 14),
            u"<Dictionary GeneratedByEngineVersion=\"2.0\" RequiredEngineVersion=\"2.0\" "
            u"Format=\"Html\" KeyCaseSensitive=\"No\" StripKey=\"Yes\" Encrypted=\"0\" "
            u"Description=\"\" Title=\"\" Encoding=\"UTF-8\" CreationDate=\"2009-8-14\" "
            u"Compact=\"No\" Compat=\"No\" Left2Right=\"Yes\" DataSourceFormat=\"107\" "
            u"StyleSheet=\"\"/>\r\n");
}

// Every option turned the other way, and a Filters text, which goes between Left2Right and
// DataSourceFormat.
TEST(BuildHeaderText, WritesEveryOptionalValue) {
  BuildJob_T<char16_t> job;
  job.format = u"Html";
  job.keyCaseSensitive = true;
  job.description = u"D";
  job.title = u"T";
  job.encoding = u"UTF-16";
  job.codePage = 1200;
  job.compact = true;
  job.rightToLeft = true;
  job.filters = u"F";
  job.sourceFormat = 112;
  job.styleSheet = u"S";
  EXPECT_EQ(BuildHeaderText(job, 2010, 3, 5),
            u"<Dictionary GeneratedByEngineVersion=\"2.0\" RequiredEngineVersion=\"2.0\" "
            u"Format=\"Html\" KeyCaseSensitive=\"Yes\" StripKey=\"No\" Encrypted=\"0\" "
            u"Description=\"D\" Title=\"T\" Encoding=\"UTF-16\" CreationDate=\"2010-3-5\" "
            u"Compact=\"Yes\" Compat=\"Yes\" Left2Right=\"No\" Filters=\"F\" "
            u"DataSourceFormat=\"112\" StyleSheet=\"S\"/>\r\n");
}

// A data archive's header ends after CreationDate, whatever the job's other fields hold.
TEST(BuildHeaderText, DataArchiveEndsAfterCreationDate) {
  BuildJob_T<char16_t> job;
  job.isDataArchive = true;
  job.codePage = 1200;
  job.description = u"About";
  job.title = u"Pictures";
  job.compact = true;
  job.filters = u"F";
  job.sourceFormat = 107;
  job.styleSheet = u"1\r\n<b>\r\n</b>\r\n";
  EXPECT_EQ(BuildHeaderText(job, 2010, 3, 5),
            u"<Library_Data GeneratedByEngineVersion=\"2.0\" RequiredEngineVersion=\"2.0\" "
            u"Format=\"\" KeyCaseSensitive=\"No\" StripKey=\"No\" Encrypted=\"0\" "
            u"Description=\"About\" Title=\"Pictures\" Encoding=\"\" "
            u"CreationDate=\"2010-3-5\"/>\r\n");
}

TEST(BuildHeaderText, EscapesMarkupCharactersInValues) {
  BuildJob_T<char16_t> job;
  job.title = u"Tom & \"Jerry\" <1>'s";
  job.description = u"a&b";
  const std::u16string text = BuildHeaderText(job, 2010, 3, 5);
  EXPECT_NE(text.find(u" Title=\"Tom &amp; &quot;Jerry&quot; &lt;1&gt;&apos;s\" "),
            std::u16string::npos);
  EXPECT_NE(text.find(u" Description=\"a&amp;b\" "), std::u16string::npos);
}

TEST(BuildHeaderText, KeepsLineBreaksOfTheStyleSheetRaw) {
  BuildJob_T<char16_t> job;
  job.styleSheet = u"1\r\n<b>\r\n</b>\r\n";
  const std::u16string text = BuildHeaderText(job, 2010, 3, 5);
  const std::u16string tail = u" StyleSheet=\"1\r\n&lt;b&gt;\r\n&lt;/b&gt;\r\n\"/>\r\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// The 8-bit job holds its style sheet in the source's code page.
TEST(BuildHeaderText, ConvertsThe8BitStyleSheetWithTheJobsCodePage) {
  struct Case {
    int32_t codePage;
    std::string bytes;
    std::u16string wide;
  };
  const Case cases[] = {
      {936, "1\r\n\xD6\xD0\r\n", u"1\r\n\u4E2D\r\n"},  // GBK
      {950, "1\r\n\xA4\xA4\r\n", u"1\r\n\u4E2D\r\n"},  // BIG5
      {65001, "1\r\n\xE4\xB8\xAD\r\n", u"1\r\n\u4E2D\r\n"},
      {0, "1\r\n\xE9\r\n", u"1\r\n\u00E9\r\n"},  // the system's ANSI code page
  };
  for (const Case& c : cases) {
    BuildJob_T<char> job;
    job.codePage = c.codePage;
    job.styleSheet = c.bytes;
    const std::u16string text = BuildHeaderText(job, 2010, 3, 5);
    const std::u16string tail = u" StyleSheet=\"" + c.wide + u"\"/>\r\n";
    ASSERT_GE(text.size(), tail.size()) << c.codePage;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << c.codePage;
  }
}

std::u16string DateAttribute(const std::tm& date) {
  const std::string text = " CreationDate=\"" + std::to_string(date.tm_year + 1900) + "-" +
                           std::to_string(date.tm_mon + 1) + "-" + std::to_string(date.tm_mday) +
                           "\" ";
  return std::u16string(text.begin(), text.end());
}

std::tm UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  return utc;
}

// Under UTC+14 and UTC-12 the local date differs from the UTC date at every hour of the day
// in one of the two zones, so a header dated by local time fails one of them.
TEST(BuildHeaderText, DatesTheFileWithTheUtcDate) {
  const char* saved = std::getenv("TZ");
  const std::string savedTz = saved ? saved : "";
  for (const char* zone : {"QLX-14", "QLX+12"}) {
    setenv("TZ", zone, 1);
    tzset();
    const std::tm before = UtcNow();
    const std::u16string text = BuildHeaderText(BuildJob_T<char>{});
    const std::tm after = UtcNow();
    const bool found = text.find(DateAttribute(before)) != std::u16string::npos ||
                       text.find(DateAttribute(after)) != std::u16string::npos;
    EXPECT_TRUE(found) << zone;
  }
  if (saved) {
    setenv("TZ", savedTz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

using Bytes = std::vector<uint8_t>;

// Writes the store's header to memory and returns its bytes.
Bytes HeaderBytes(const std::u16string& text, WriteResult& result) {
  ZDBStore_T<char16_t> store;
  store.Prepare(text);
  MemorySink sink;
  result = WriteHeader(store, sink);
  return sink.bytes;
}

// Worked by hand: 100 x 'A' gives L = 202; Adler-32 of 41 00 x 100 + 00 00 is
// a = 1 + 100 x 65 = 0x1965, b = 669702 mod 65521 = 0x389C.
TEST(WriteHeader, FramesTheTextWithLengthTerminatorAndChecksum) {
  WriteResult result = WriteResult::WriteFailed;
  const Bytes bytes = HeaderBytes(std::u16string(100, u'A'), result);
  EXPECT_EQ(result, WriteResult::Success);
  ASSERT_EQ(bytes.size(), 210u);  // the key section would begin at 210
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{0x00, 0x00, 0x00, 0xCA}));
  for (size_t i = 0; i < 100; ++i) {
    ASSERT_EQ(bytes[4 + 2 * i], 0x41);
    ASSERT_EQ(bytes[5 + 2 * i], 0x00);
  }
  EXPECT_EQ(Bytes(bytes.begin() + 204, bytes.begin() + 206), (Bytes{0, 0}));
  EXPECT_EQ(Bytes(bytes.begin() + 206, bytes.end()), (Bytes{0x65, 0x19, 0x9C, 0x38}));
}

TEST(WriteHeader, EmptyTextAndNonAsciiUnits) {
  WriteResult result = WriteResult::WriteFailed;
  // Adler-32 of 00 00: a = 1, b = 2.
  EXPECT_EQ(HeaderBytes(u"", result), (Bytes{0, 0, 0, 2, 0, 0, 0x01, 0x00, 0x02, 0x00}));
  EXPECT_EQ(result, WriteResult::Success);
  // U+4E2D is written 2D 4E. Adler-32 of 2D 4E 00 00: a = 1+45+78 = 124,
  // b = 46 + 124 + 124 + 124 = 418 = 0x1A2.
  EXPECT_EQ(HeaderBytes(u"\u4E2D", result),
            (Bytes{0, 0, 0, 4, 0x2D, 0x4E, 0, 0, 0x7C, 0x00, 0xA2, 0x01}));
}

TEST(WriteHeader, ReportsAFailedWrite) {
  ZDBStore_T<char> store;
  store.Prepare(u"<Dictionary/>\r\n");
  test::FullSink full(20);  // the header takes 40 bytes
  EXPECT_EQ(WriteHeader(store, full), WriteResult::WriteFailed);
}

}  // namespace
}  // namespace qlx
