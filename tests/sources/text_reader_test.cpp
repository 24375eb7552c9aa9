// Tests of the Quolla text reader: entries, offsets, sizes and line numbers of hand-counted
// sources, the terminator and keyword rules, result codes with their positions, cancelling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/line_reader.h"
#include "sources/source_loader.h"
#include "sources/source_test_util.h"
#include "sources/text_reader.h"
#include "support/temp_dir.h"

namespace qlx {
namespace {

using test::FileBytes;
using test::FileBytesOf;
using test::LoadBytes;
using test::Units;

// Typed fixture run once for each code-unit type in test::Twins. Every Load writes the bytes under
// dir_ and loads them with the twin code page for C, so each hand-counted ASCII case checks both
// unit widths.
template <class C>
class TextReader : public ::testing::Test {
 protected:
  // Defaults to the HTML format and an empty callback. The returned LoadedSource carries the job
  // with its store, the final progress and the result code.
  test::LoadedSource<C> Load(const std::vector<uint8_t>& bytes, int32_t format = kFormatQuollaHtml,
                             const ProgressCallbackFn& callback = {}) {
    return LoadBytes<C>(dir_, bytes, format, test::kTwinCodePage<C>, callback);
  }
  // Encodes the ASCII text in units of C first, so offsets written in units hold for both widths.
  test::LoadedSource<C> Load(const char* ascii) { return Load(FileBytesOf<C>(ascii)); }
  // Kept for the whole test, so the written source file outlives each Load.
  test::TempDir dir_;
};
TYPED_TEST_SUITE(TextReader, test::Twins);

// An entry as the reader must give it; offsets and sizes in code units.
struct ExpectedEntry {
  const char* key;
  // Number of the keyword's line, counting from 1.
  int32_t lineNumber;
  // Where the content starts, just after the keyword's line end: "apple" CR LF puts it at 7.
  uint64_t sourceOffsetUnits;
  uint64_t contentUnits;  // without the NUL unit
};

// Compares entries in order and converts units to the bytes the store holds. sourceOffset is units
// times sizeof(C), and contentSize adds one NUL unit, so 11 units give 12 bytes for char and 24
// for char16_t.
template <class C>
void ExpectEntries(const ZDBStore_T<C>& store, const std::vector<ExpectedEntry>& expected) {
  EXPECT_TRUE(store.contents.empty());  // contents stay in the source file
  const auto& entries = store.entries;
  ASSERT_EQ(entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].key, Units<C>(expected[i].key));
    EXPECT_EQ(entries[i].lineNumber, expected[i].lineNumber);
    EXPECT_EQ(entries[i].sourceOffset, expected[i].sourceOffsetUnits * sizeof(C));
    EXPECT_EQ(entries[i].contentSize, (expected[i].contentUnits + 1) * sizeof(C));
  }
}

TYPED_TEST(TextReader, ReadsTheAppleExample) {
  using C = TypeParam;
  // The 44 units: apple 7, its content 11, terminator 5, banana 8 (content at 31), yellow 8,
  // terminator 5. The terminator line is in neither entry's content.
  const auto loaded = this->Load("apple\r\nred fruit\r\n</>\r\nbanana\r\nyellow\r\n</>\r\n");
  ASSERT_EQ(loaded.result, SourceLoadResult::Ok);
  // apple: content "red fruit" CR LF = 11 units at offset 7; banana's line is the 4th.
  ExpectEntries(loaded.job.store, {{"apple", 1, 7, 11}, {"banana", 4, 31, 8}});
  EXPECT_EQ(loaded.job.store.entries[0].contentSize, sizeof(C) == 1 ? 12u : 24u);
  // Total and final position are the file's size in bytes once the whole file is read.
  EXPECT_EQ(loaded.progress.total, 44 * sizeof(C));
  EXPECT_EQ(loaded.progress.position, 44 * sizeof(C));
  // currentEntry is left pointing at the last stored entry.
  EXPECT_EQ(loaded.progress.currentEntry, &loaded.job.store.entries[1]);
}

// positionUnits is progress.position at the end, in units. On InvalidKeyword it stays at the end
// of the last complete entry.
struct StructureCase {
  const char* name;
  const char* source;
  SourceLoadResult result;
  uint64_t positionUnits;
  std::vector<ExpectedEntry> entries;
};

// Hand-counted cases. In LoneCrEndsTheKeyword the keyword ends at the CR and the rest of that line
// ("junk" CR LF) is skipped, so content starts at 4+1+4+2 = 11 and the end is 11+3+5 = 19. In
// NearTerminators, three 6-unit lines (18 units) stay in the content. BlankLineBetweenEntries
// fails at 8, the end of "a" CR LF "</>" CR LF. A file may end inside an entry and still give Ok.
const StructureCase kStructureCases[] = {
    {"KeywordThenTerminator",
     "k\r\n</>\r\nm\r\n</>\r\n",
     SourceLoadResult::Ok,
     16,
     {{"k", 1, 3, 0}, {"m", 3, 11, 0}}},
    {"LastTerminatorWithoutLineEnd", "a\r\nx\r\n</>", SourceLoadResult::Ok, 9, {{"a", 1, 3, 3}}},
    {"TrailingCrLfAfterLastTerminator",
     "a\r\nx\r\n</>\r\n\r\n",
     SourceLoadResult::InvalidKeyword,
     11,
     {{"a", 1, 3, 3}}},
    {"EmptyFirstLine", "\r\na\r\n</>\r\n", SourceLoadResult::InvalidKeyword, 0, {}},
    {"BlankLineBetweenEntries",
     "a\r\n</>\r\n\r\nb\r\n</>\r\n",
     SourceLoadResult::InvalidKeyword,
     8,
     {{"a", 1, 3, 0}}},
    {"FileEndsInsideAnEntry", "a\r\nx\r\ny", SourceLoadResult::Ok, 7, {{"a", 1, 3, 4}}},
    {"FileEndsAfterAContentLine",
     "a\r\n</>\r\nb\r\nx\r\n",
     SourceLoadResult::Ok,
     14,
     {{"a", 1, 3, 0}, {"b", 3, 11, 3}}},
    {"FileEndsAfterTheKeyword",
     "a\r\n</>\r\nb",
     SourceLoadResult::Ok,
     9,
     {{"a", 1, 3, 0}, {"b", 3, 9, 0}}},
    {"LfOnlyLineEndsSplitEntries",
     "a\nx\n</>\nb\ny\nz\n</>\n",
     SourceLoadResult::Ok,
     18,
     {{"a", 1, 2, 2}, {"b", 4, 10, 4}}},
    {"LoneCrEndsTheKeyword",
     "word\rjunk\r\nc\r\n</>\r\n",
     SourceLoadResult::Ok,
     19,
     {{"word", 1, 11, 3}}},
    {"TerminatorWhereAKeywordIsExpectedIsAKeyword",
     "</>\r\nc\r\n</>\r\n",
     SourceLoadResult::Ok,
     13,
     {{"</>", 1, 5, 3}}},
    {"NearTerminatorsAreContent",
     "a\r\n </>\r\n</> \r\n</>\r\r\n</>\r\n",
     SourceLoadResult::Ok,
     26,
     {{"a", 1, 3, 18}}},
    {"BlanksAroundTheKeywordBelongToIt",
     "  a b \r\n</>\r\n",
     SourceLoadResult::Ok,
     13,
     {{"  a b ", 1, 8, 0}}},
    {"EmptyContentLinesAreContent",
     "a\r\n\r\n\r\n</>\r\n",
     SourceLoadResult::Ok,
     12,
     {{"a", 1, 3, 4}}},
    {"LoneCrAtTheEndIsTheEnd", "a\r\n</>\r\n\r", SourceLoadResult::Ok, 8, {{"a", 1, 3, 0}}},
};

TYPED_TEST(TextReader, FollowsTheLineStructure) {
  for (const StructureCase& c : kStructureCases) {
    SCOPED_TRACE(c.name);
    const auto loaded = this->Load(c.source);
    EXPECT_EQ(loaded.result, c.result);
    // Positions in the table are in units, while the reader reports bytes.
    EXPECT_EQ(loaded.progress.position, c.positionUnits * sizeof(TypeParam));
    ExpectEntries(loaded.job.store, c.entries);
  }
}

// The key stays as written while sortKey follows the job. Without case sensitivity the key is
// folded to lower case, and with stripKey the hyphen is dropped. The job is built by hand because
// Load sets neither option.
TYPED_TEST(TextReader, SortKeysFollowTheJobsOptions) {
  using C = TypeParam;
  const auto source = FileBytesOf<C>("Big-Apple\r\n</>\r\n");
  const struct {
    bool caseSensitive;
    bool strip;
    const char* sortKey;
  } cases[] = {{false, false, "big-apple"},
               {true, false, "Big-Apple"},
               {false, true, "bigapple"},
               {true, true, "BigApple"}};
  for (const auto& c : cases) {
    test::LoadedSource<C> loaded;
    // Each case rewrites the same file "keys".
    loaded.job.sourcePath = this->dir_.File("keys");
    ASSERT_TRUE(test::WriteAllBytes(loaded.job.sourcePath, source));
    loaded.job.sourceFormat = kFormatQuollaCompact;
    loaded.job.codePage = test::kTwinCodePage<C>;
    loaded.job.keyCaseSensitive = c.caseSensitive;
    loaded.job.stripKey = c.strip;
    ASSERT_EQ(LoadDictSource(loaded.job, loaded.progress, {}), SourceLoadResult::Ok);
    ASSERT_EQ(loaded.job.store.entries.size(), 1u);
    EXPECT_EQ(loaded.job.store.entries[0].key, Units<C>("Big-Apple"));
    EXPECT_EQ(loaded.job.store.entries[0].sortKey, Units<C>(c.sortKey)) << c.sortKey;
  }
}

TYPED_TEST(TextReader, CompactAndHtmlFormatsGiveTheSameEntries) {
  using C = TypeParam;
  // Markup in the content and a last terminator without a line end. Both formats must give
  // identical entries, and only the job's compact flag tells them apart.
  const auto source = FileBytesOf<C>("b\r\n<i>x</i>\r\n</>\r\na\r\ny\r\n</>");
  const auto compact = this->Load(source, kFormatQuollaCompact);
  const auto html = this->Load(source, kFormatQuollaHtml);
  ASSERT_EQ(compact.result, SourceLoadResult::Ok);
  ASSERT_EQ(html.result, SourceLoadResult::Ok);
  const auto& a = compact.job.store.entries;
  const auto& b = html.job.store.entries;
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].key, b[i].key);
    EXPECT_EQ(a[i].sortKey, b[i].sortKey);
    EXPECT_EQ(a[i].lineNumber, b[i].lineNumber);
    EXPECT_EQ(a[i].sourceOffset, b[i].sourceOffset);
    EXPECT_EQ(a[i].contentSize, b[i].contentSize);
  }
  EXPECT_TRUE(compact.job.compact);
  EXPECT_FALSE(html.job.compact);
}

TYPED_TEST(TextReader, PiecesOfALongContentLineAreEachALine) {
  using C = TypeParam;
  // A content line of limit + 1 units and CR LF arrives as two pieces: limit units, then
  // "x" CR LF; each counts as a line.
  std::basic_string<C> text = Units<C>("k\r\n");
  text.append(kMaxLinePieceUnits + 1, C{'x'});
  text += Units<C>("\r\n</>\r\nnext\r\n</>\r\n");
  const auto loaded = this->Load(FileBytes<C>(text));
  ASSERT_EQ(loaded.result, SourceLoadResult::Ok);
  const auto& entries = loaded.job.store.entries;
  ASSERT_EQ(entries.size(), 2u);
  // limit + 1 x's and CR LF make limit + 3 units, plus one NUL unit.
  EXPECT_EQ(entries[0].contentSize, (kMaxLinePieceUnits + 3 + 1) * sizeof(C));
  EXPECT_EQ(entries[1].key, Units<C>("next"));
  EXPECT_EQ(entries[1].lineNumber, 5);  // keyword, two content pieces, terminator
}

// 2,500 three-line entries. The callback is called after each 1,000th entry, and returning true
// cancels. With stopAtCall 0 nothing is cancelled and there are 2 calls, none for the last 500
// entries. Cancelling at call n keeps 1000 x n entries, the reported one included.
TYPED_TEST(TextReader, CancelIsSeenEveryThousandEntries) {
  using C = TypeParam;
  std::string source;
  for (int i = 0; i < 2500; ++i)
    source.append("k").append(std::to_string(i)).append("\r\nc\r\n</>\r\n");
  const auto bytes = FileBytesOf<C>(source);
  for (const int stopAtCall : {1, 2, 0}) {
    SCOPED_TRACE(stopAtCall);
    int calls = 0;
    std::vector<size_t> seenAt;
    const auto loaded = this->Load(bytes, kFormatQuollaHtml, [&](const ConvertProgress& p) {
      ++calls;
      // The entry just stored, cast to the store's record type to read its line.
      const auto* entry = static_cast<const ZDBRecord_T<C>*>(p.currentEntry);
      seenAt.push_back(static_cast<size_t>(entry->lineNumber));
      return calls == stopAtCall;
    });
    if (stopAtCall == 0) {
      EXPECT_EQ(loaded.result, SourceLoadResult::Ok);
      EXPECT_EQ(loaded.job.store.entries.size(), 2500u);
      EXPECT_EQ(calls, 2);
    } else {
      EXPECT_EQ(loaded.result, SourceLoadResult::Cancelled);
      EXPECT_EQ(loaded.job.store.entries.size(), 1000u * stopAtCall);
      EXPECT_EQ(calls, stopAtCall);
    }
    // Reports come after the 1,000th and the 2,000th entry (3 lines each).
    const std::vector<size_t> expected = {2998, 5998};
    EXPECT_EQ(seenAt, std::vector<size_t>(expected.begin(), expected.begin() + calls));
  }
}

// Only the mark at the file start is removed from the key; the one before "b" stays in that key.
TEST(TextReaderUtf16, RemovesTheByteOrderMarkFromTheFirstKeywordOnly) {
  test::TempDir dir;
  const auto loaded = LoadBytes<char16_t>(
      dir, test::FileBytes<char16_t>(u"\uFEFFa\r\nx\r\n</>\r\n\uFEFFb\r\n</>\r\n"),
      kFormatQuollaHtml);
  ASSERT_EQ(loaded.result, SourceLoadResult::Ok);
  const auto& entries = loaded.job.store.entries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].key, u"a");
  EXPECT_EQ(entries[0].sourceOffset, 8u);  // the mark's two bytes still count
  EXPECT_EQ(entries[1].key, u"\uFEFFb");
}

// In the 8-bit reader the three leading bytes are kept as part of the first key.
TEST(TextReader8Bit, KeepsAUtf8ByteOrderMark) {
  test::TempDir dir;
  const auto loaded = LoadBytes<char>(dir,
                                      test::FileBytesOf<char>("\xEF\xBB\xBF"
                                                              "a\r\n</>\r\n"),
                                      kFormatQuollaHtml);
  ASSERT_EQ(loaded.result, SourceLoadResult::Ok);
  ASSERT_EQ(loaded.job.store.entries.size(), 1u);
  EXPECT_EQ(loaded.job.store.entries[0].key,
            "\xEF\xBB\xBF"
            "a");
}

// The read fails inside entry "b". The result is ReadFailed, and both entries, the open one too,
// are stored.
TYPED_TEST(TextReader, ReportsAReadFailure) {
  using C = TypeParam;
  BuildJob_T<C> job;
  EXPECT_EQ(test::ReadUntilFailure<C>("a\r\nx\r\n</>\r\nb\r\ny", ReadTextSource<C>, job),
            SourceLoadResult::ReadFailed);
  EXPECT_EQ(job.store.entries.size(), 2u);
}

// The largest content whose size fits in 31 bits, and one unit more, from a stream made on
// the fly (2 GiB: no file is written).
TEST(TextReaderLimits, ContentOfMoreThan31BitsIsTooLong8Bit) {
  // contentSize is units + 1 bytes with the NUL. 2147483646 gives 2147483647, which fits in 31
  // bits, while 2147483647 would give 2^31 and is refused.
  for (const uint64_t units : {uint64_t{2147483646}, uint64_t{2147483647}}) {
    test::GeneratedStream stream;
    stream.head = test::FileBytesOf<char>("a\r\n</>\r\nbig\r\n");
    stream.pattern = {'y'};
    stream.fillBytes = units;  // the file ends inside this entry
    std::FILE* file = stream.Open();
    ASSERT_NE(file, nullptr);
    BuildJob_T<char> job;
    ConvertProgress progress;
    // ReadTextSource reads an open stream directly, so no source file or format is set on the job.
    const SourceLoadResult result = ReadTextSource(job, file, progress, {});
    std::fclose(file);
    ASSERT_EQ(job.store.entries.size(), 2u);
    if (units == 2147483646) {
      EXPECT_EQ(result, SourceLoadResult::Ok);
      EXPECT_EQ(job.store.entries[1].contentSize, 2147483647u);
      EXPECT_EQ(progress.position, stream.Size());
    } else {
      EXPECT_EQ(result, SourceLoadResult::ContentTooLong);
      EXPECT_EQ(progress.position, 8u);  // still the end of the previous entry
      // The refused entry is still stored and reported.
      EXPECT_EQ(progress.currentEntry, &job.store.entries[1]);
    }
  }
}

TEST(TextReaderLimits, ContentOfMoreThan31BitsIsTooLongUtf16) {
  test::GeneratedStream stream;
  stream.head = test::FileBytes<char16_t>(u"big\r\n");
  stream.pattern = {'y', 0};
  stream.fillBytes = uint64_t{1073741823} * 2;  // (units + 1) x 2 = 2^31
  std::FILE* file = stream.Open();
  ASSERT_NE(file, nullptr);
  BuildJob_T<char16_t> job;
  // Set by hand because this test calls the reader without a loader.
  job.codePage = 1200;
  ConvertProgress progress;
  EXPECT_EQ(ReadTextSource(job, file, progress, {}), SourceLoadResult::ContentTooLong);
  std::fclose(file);
  // No entry completed, so the position is still the file start.
  EXPECT_EQ(progress.position, 0u);
}

}  // namespace
}  // namespace qlx
