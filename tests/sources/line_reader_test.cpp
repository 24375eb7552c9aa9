// Tests of the line reader: piece cutting at LF, at the piece limit and across chunk
// boundaries, byte offsets, end-of-file and read failures, NUL units, and the line helpers.
#include "sources/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/source_test_util.h"
#include "support/temp_dir.h"

namespace qlx {
namespace {

using test::FileBytes;
using test::FileBytesOf;
using test::Units;

// Each test writes its bytes to a temporary file; file_ owns the open file, closing the one before
// it on reset and the last one when the fixture goes away.
template <class C>
class LineReader : public ::testing::Test {
 protected:
  // Writes `bytes` and opens them for reading.
  std::FILE* Open(const std::vector<uint8_t>& bytes) {
    const std::string path = dir_.File("lines");
    EXPECT_TRUE(test::WriteAllBytes(path, bytes));
    file_.reset(std::fopen(path.c_str(), "rb"));
    return file_.get();
  }

  // unique_ptr calls the deleter only for a non-null pointer, so a failed fopen is never passed to
  // fclose.
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  test::TempDir dir_;
  std::unique_ptr<std::FILE, Closer> file_;
};
TYPED_TEST_SUITE(LineReader, test::Twins);

// One piece as the reader gave it, with the offset after it and the end flag.
template <class C>
struct Read {
  // A copy: the piece is a view into the reader's buffer, which the next read may change.
  std::basic_string<C> text;
  // The reader's Offset() right after this piece.
  uint64_t offset;
  bool atEnd;
  // Defaulted so that whole vectors of reads can be compared with EXPECT_EQ.
  bool operator==(const Read&) const = default;
};

// Reads until ReadSourceLine gives anything but Delivered; NoData and Failed both end the loop,
// and the caller cannot tell them apart.
template <class C>
std::vector<Read<C>> ReadAll(SourceLineReader<C>& reader) {
  std::vector<Read<C>> reads;
  std::basic_string_view<C> piece;
  while (reader.ReadSourceLine(piece) == LineRead::Delivered) {
    reads.push_back({std::basic_string<C>(piece), reader.Offset(), reader.AtEnd()});
  }
  return reads;
}

TYPED_TEST(LineReader, CutsPiecesAfterEachLfAndKeepsLineEnds) {
  using C = TypeParam;
  constexpr uint64_t u = sizeof(C);
  SourceLineReader<C> reader(this->Open(FileBytesOf<C>("a\r\nbc\n\nlast")));
  // Offsets add up from 0: 3, 6, 7, 11 units. Only "last" is at the end, because it has no LF and
  // its read met the end of the file.
  const std::vector<Read<C>> expected = {
      {Units<C>("a\r\n"), 3 * u, false},
      {Units<C>("bc\n"), 6 * u, false},
      {Units<C>("\n"), 7 * u, false},
      {Units<C>("last"), 11 * u, true},
  };
  EXPECT_EQ(ReadAll(reader), expected);
}

TYPED_TEST(LineReader, SeesTheEndOnlyWhenAReadMeetsIt) {
  using C = TypeParam;
  SourceLineReader<C> reader(this->Open(FileBytesOf<C>("x\r\n")));
  std::basic_string_view<C> piece;
  ASSERT_EQ(reader.ReadSourceLine(piece), LineRead::Delivered);
  EXPECT_FALSE(reader.AtEnd());  // a piece that ends with LF does not look further
  const auto kept = piece;
  EXPECT_EQ(reader.ReadSourceLine(piece), LineRead::NoData);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(piece.data(), kept.data());  // left as it was
  EXPECT_EQ(reader.Offset(), 3 * sizeof(C));
  EXPECT_EQ(reader.ReadSourceLine(piece), LineRead::NoData);
}

// Pieces of a long line and lines that straddle chunk boundaries, for every chunk size.
TYPED_TEST(LineReader, CutsLongLinesAtThePieceLimitWhateverTheChunkSize) {
  using C = TypeParam;
  // With a limit of 3 units, "abcdefg\n" gives "abc", "def", "g\n", and "abc\n" gives "abc" then
  // "\n", because the limit is reached before the LF.
  const auto bytes = FileBytesOf<C>("abcdefg\nhi\n\nabc\nabcd");
  // Limit 3 units: a line of 3 units plus LF gives "abc" and "\n".
  const std::vector<std::string> expected = {"abc", "def", "g\n", "hi\n", "\n",
                                             "abc", "\n",  "abc", "d"};
  for (const size_t chunk : {1, 2, 3, 4, 5, 7, 64}) {
    SCOPED_TRACE(chunk);
    // The arguments after the file are the chunk size and the piece limit in units.
    SourceLineReader<C> reader(this->Open(bytes), chunk, 3);
    const auto reads = ReadAll(reader);
    ASSERT_EQ(reads.size(), expected.size());
    uint64_t offset = 0;
    for (size_t i = 0; i < reads.size(); ++i) {
      // Summing the expected sizes checks that no unit is lost or read twice, whatever the chunk
      // size.
      offset += expected[i].size() * sizeof(C);
      EXPECT_EQ(reads[i].text, Units<C>(expected[i])) << i;
      EXPECT_EQ(reads[i].offset, offset) << i;
    }
    // Only the last piece, "d", which has no LF, is at the end; the "\n" before it is not.
    EXPECT_TRUE(reads.back().atEnd);
    EXPECT_FALSE(reads[reads.size() - 2].atEnd);
  }
}

// Lines of many lengths through the default chunk, which starts small and grows while pieces
// straddle its boundaries: every line comes back whole with its offset.
TYPED_TEST(LineReader, KeepsEveryLineWhileTheChunkGrows) {
  using C = TypeParam;
  std::string text;
  std::vector<std::string> lines;
  for (int i = 0; i < 4000; ++i) {
    // Lines of 0 to 36 letters, then the index and LF, so line lengths and chunk boundaries fall
    // in many different ways.
    lines.push_back(std::string(static_cast<size_t>(i % 37), static_cast<char>('a' + i % 26)) +
                    std::to_string(i) + "\n");
    text += lines.back();
  }
  SourceLineReader<C> reader(this->Open(FileBytesOf<C>(text)));
  const auto reads = ReadAll(reader);
  ASSERT_EQ(reads.size(), lines.size());
  uint64_t offset = 0;
  for (size_t i = 0; i < reads.size(); ++i) {
    offset += lines[i].size() * sizeof(C);
    ASSERT_EQ(reads[i].text, Units<C>(lines[i])) << i;
    ASSERT_EQ(reads[i].offset, offset) << i;
  }
}

TYPED_TEST(LineReader, SplitsALineLongerThanTheRealLimit) {
  using C = TypeParam;
  // Five units over the limit: the first piece is exactly kMaxLinePieceUnits long, and the second
  // holds the five left over with their LF.
  std::basic_string<C> text(kMaxLinePieceUnits + 5, C{'a'});
  text += Units<C>("\nz");
  SourceLineReader<C> reader(this->Open(FileBytes<C>(text)));
  const auto reads = ReadAll(reader);
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0].text.size(), kMaxLinePieceUnits);
  EXPECT_EQ(reads[0].offset, kMaxLinePieceUnits * sizeof(C));
  EXPECT_FALSE(reads[0].atEnd);
  EXPECT_EQ(reads[1].text, Units<C>("aaaaa\n"));
  EXPECT_EQ(reads[2].text, Units<C>("z"));
}

TYPED_TEST(LineReader, MeasuresAPieceUpToItsFirstNul) {
  using C = TypeParam;
  // "ab", NUL, "cd\nef": the piece's text stops at the NUL, but its offset of 6 units counts the
  // whole piece up to and with the LF.
  std::basic_string<C> text = Units<C>("ab");
  text.push_back(C{0});
  text += Units<C>("cd\nef");
  for (const size_t chunk : {2, 1024}) {
    SourceLineReader<C> reader(this->Open(FileBytes<C>(text)), chunk);
    const auto reads = ReadAll(reader);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].text, Units<C>("ab"));
    EXPECT_EQ(reads[0].offset, 6 * sizeof(C));  // the file position passes the whole piece
    EXPECT_EQ(reads[1].text, Units<C>("ef"));
  }
}

TYPED_TEST(LineReader, CountsOffsetsFromTheFilesPosition) {
  using C = TypeParam;
  std::FILE* file = this->Open(FileBytesOf<C>("skip\nline\n"));
  // Moves past "skip\n" before the reader is made, so it starts at the file's current position.
  ASSERT_EQ(std::fseek(file, 5 * sizeof(C), SEEK_SET), 0);
  SourceLineReader<C> reader(file);
  const auto reads = ReadAll(reader);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].text, Units<C>("line\n"));
  // The offset is 10 units from the start of the file, not 5 from where the reader began.
  EXPECT_EQ(reads[0].offset, 10 * sizeof(C));
}

TYPED_TEST(LineReader, ReportsAFailedRead) {
  using C = TypeParam;
  test::GeneratedStream stream;
  // The stream gives these bytes and then fails instead of reporting the end.
  stream.head = FileBytesOf<C>("one\ntwo");
  stream.failAtEnd = true;
  std::FILE* file = stream.Open();
  ASSERT_NE(file, nullptr);
  {
    // The inner scope ends the reader before fclose, so it never outlives its file.
    SourceLineReader<C> reader(file);
    std::basic_string_view<C> piece;
    ASSERT_EQ(reader.ReadSourceLine(piece), LineRead::Delivered);
    EXPECT_EQ(piece, Units<C>("one\n"));
    EXPECT_EQ(reader.ReadSourceLine(piece), LineRead::Failed);  // "two" never got its end
    // The failure is repeated on the next call; reading does not go on.
    EXPECT_EQ(reader.ReadSourceLine(piece), LineRead::Failed);
  }
  std::fclose(file);
}

TYPED_TEST(LineReader, ReadingADirectoryFails) {
  using C = TypeParam;
  // Opening a directory may succeed while reading it fails; the test asserts that the open
  // succeeds and expects the first read to fail.
  std::FILE* file = std::fopen(this->dir_.path().c_str(), "rb");
  ASSERT_NE(file, nullptr);
  {
    SourceLineReader<C> reader(file);
    std::basic_string_view<C> piece;
    EXPECT_EQ(reader.ReadSourceLine(piece), LineRead::Failed);
  }
  std::fclose(file);
}

TEST(LineReaderUtf16, ReadsLittleEndianUnitsAndDropsAnOddTrailingByte) {
  test::TempDir dir;
  const std::string path = dir.File("odd");
  // U+3042, LF, "A", then a lone byte.
  ASSERT_TRUE(test::WriteAllBytes(path, {0x42, 0x30, 0x0A, 0x00, 0x41, 0x00, 0x7A}));
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  for (const size_t chunk : {1, 4096}) {
    // The same file is rewound for each chunk size.
    ASSERT_EQ(std::fseek(file, 0, SEEK_SET), 0);
    SourceLineReader<char16_t> reader(file, chunk);
    const auto reads = ReadAll(reader);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].text, std::u16string(u"\u3042\n"));
    EXPECT_EQ(reads[1].text, u"A");
    // 6 bytes: the odd byte after "A" is never counted.
    EXPECT_EQ(reads[1].offset, 6u);
    EXPECT_TRUE(reads[1].atEnd);
  }
  std::fclose(file);
}

TEST(LineReaderUtf16, OnlyTheWholeUnitsLfAndNulEndPiecesAndTexts) {
  // Units that share a byte with LF or NUL: U+010A, U+0A0A, U+800A, U+FF0A, U+0100, U+8000.
  const std::u16string line = u"\u010A\u0A0A\u800A\uFF0A\u0100\u8000ab\u0A00cd\n";
  for (size_t at = 0; at < 4; ++at) {  // every position within a group of four units
    std::u16string text(at, u'x');
    text += line;
    text += u"ef";
    test::TempDir dir;
    const std::string path = dir.File("lanes");
    ASSERT_TRUE(test::WriteAllBytes(path, FileBytes<char16_t>(text)));
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    {
      SourceLineReader<char16_t> reader(file);
      const auto reads = ReadAll(reader);
      ASSERT_EQ(reads.size(), 2u) << at;
      EXPECT_EQ(reads[0].text, std::u16string(at, u'x') + line) << at;
      EXPECT_EQ(reads[1].text, u"ef");
    }
    std::fclose(file);
  }
}

// Cases: the count stops at the first CR even when text follows it, blanks before the line end are
// kept, and an empty piece gives 0.
TYPED_TEST(LineReader, TrimLineEndCountsUnitsBeforeTheFirstCrOrLf) {
  using C = TypeParam;
  const struct {
    const char* piece;
    uint64_t length;
  } cases[] = {{"abc\r\n", 3}, {"abc\n", 3}, {"word\rjunk\n", 4}, {"abc", 3},
               {"\r\n", 0},    {"", 0},      {" a b \r\n", 5}};
  for (const auto& c : cases) {
    EXPECT_EQ(TrimLineEnd<C>(Units<C>(c.piece)), c.length) << c.piece;
  }
}

TYPED_TEST(LineReader, EntryTerminatorIsExactlyTheMarkWithCrLfLfOrNothing) {
  using C = TypeParam;
  // Only "</>" followed by nothing, LF or CR LF counts; a lone CR, blanks or other text around it,
  // and a doubled line end all fail.
  const struct {
    const char* piece;
    bool terminator;
  } cases[] = {
      {"</>", true},       {"</>\r\n", true},   {"</>\n", true},        {"</>\r", false},
      {" </>\r\n", false}, {"</> \r\n", false}, {"</>x\r\n", false},    {"<//>\r\n", false},
      {"</\r\n", false},   {"", false},         {"</>\r\n\r\n", false}, {"</>\n\n", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsEntryTerminator<C>(Units<C>(c.piece)), c.terminator) << c.piece;
  }
}

}  // namespace
}  // namespace qlx
