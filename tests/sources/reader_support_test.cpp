// Tests of the readers' shared pieces: a named pipe is no source, how a content is stored,
// the style marker and the every-1,000-entries report.
#include "sources/reader_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "source_test_util.h"
#include "sources/source_loader.h"
#include "support/temp_dir.h"

namespace qlx {
namespace {

// Opening a named pipe for reading waits for a writer, and reading it waits for data: a
// source or style file that names one would stall the build where no cancel is seen. The
// pipe is held open for writing here, so a regression fails instead of waiting.
TEST(ReaderSupport, ANamedPipeIsNoSource) {
  test::TempDir dir;
  const std::string pipe = dir.File("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const int holder = open(pipe.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(holder, 0);

  BuildJob_T<char> job;
  job.sourcePath = pipe;
  job.sourceFormat = kFormatQuollaHtml;
  job.codePage = 65001;
  ConvertProgress progress;
  EXPECT_EQ(LoadDictSource(job, progress, {}), SourceLoadResult::OpenFailed);
  close(holder);
}

TEST(ReaderSupport, StoresUtf16ContentLittleEndianWithANulUnit) {
  ZDBStore_T<char16_t> store;
  ZDBRecord_T<char16_t>& entry = store.AddEntry({}, {});
  EXPECT_EQ(StoreContent<char16_t>(store, entry, u"a\u3042"), 6u);
  EXPECT_EQ(test::HeldContent(store, entry),
            (std::vector<uint8_t>{0x61, 0x00, 0x42, 0x30, 0x00, 0x00}));
  EXPECT_EQ(entry.contentSize, 6u);
}

TEST(ReaderSupport, Stores8BitContentWithANulByte) {
  ZDBStore_T<char> store;
  ZDBRecord_T<char>& entry = store.AddEntry({}, {});
  EXPECT_EQ(StoreContent<char>(store, entry, "\xA5\x5C"), 3u);
  EXPECT_EQ(test::HeldContent(store, entry), (std::vector<uint8_t>{0xA5, 0x5C, 0x00}));
  EXPECT_EQ(entry.contentSize, 3u);
  EXPECT_EQ(StoreContent<char>(store, entry, ""), 1u);  // an empty content is its NUL alone
  EXPECT_EQ(test::HeldContent(store, entry), std::vector<uint8_t>{0x00});
}

TEST(ReaderSupport, StyleMarkerIsGraveDigitGrave) {
  std::u16string wide = u"x";
  AppendStyleMarker(wide, '3');
  EXPECT_EQ(wide, u"x`3`");
  std::string narrow;
  AppendStyleMarker(narrow, '1');
  EXPECT_EQ(narrow, "`1`");
}

TEST(ReaderSupport, AsksTheCallbackAtEveryThousandthEntry) {
  ConvertProgress progress;
  std::vector<size_t> askedAt;
  size_t entries = 0;
  const ProgressCallbackFn callback = [&](const ConvertProgress&) {
    askedAt.push_back(entries);
    return entries == 2000;
  };
  bool stopped = false;
  while (!stopped && entries < 5000) stopped = CountEntryAndAskStop(entries, progress, callback);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(entries, 2000u);
  EXPECT_EQ(askedAt, (std::vector<size_t>{1000, 2000}));

  size_t count = 999;  // without a callback nothing stops
  EXPECT_FALSE(CountEntryAndAskStop(count, progress, {}));
  EXPECT_EQ(count, 1000u);
}

}  // namespace
}  // namespace qlx
