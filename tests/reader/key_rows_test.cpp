// The word list's rows: each distinct key once in file order, also where equal keys cross the
// border of key blocks or fill a whole block; places of words in key order.
#include "reader/key_rows.h"

#include <gtest/gtest.h>

#include "reader/reader_fixture.h"

namespace qlx::test {
namespace {

// Keys compare without case; "apple" is written three ways and "banana" runs through a block
// that holds nothing else.
std::unique_ptr<QlxReader> SmallFile() {
  std::vector<RawEntry> entries;
  for (const char* word :
       {"Apple", "apple", "APPLE", "apricot", "banana", "banana", "banana", "cherry", "date"}) {
    std::string sortKey = word;
    for (char& c : sortKey) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    entries.push_back({word, sortKey, std::string("x") + std::string(1, '\0')});
  }
  RawLayout layout;
  layout.headerText =
      u"<Dictionary Encoding=\"UTF-8\" KeyCaseSensitive=\"No\" StripKey=\"No\"/>\r\n";
  layout.keyBlockEnds = {2, 5, 6, 8, 9};
  layout.recordBlockEnds = {18};
  ReadFault fault;
  auto reader = QlxReader::Open(MemorySource(MakeRawFile(entries, layout)), fault);
  EXPECT_TRUE(fault.ok()) << fault.Describe();
  return reader;
}

std::string Text(const QlxReader& reader, const KeyUnits& key) { return reader.ToUtf8(key); }

class KeyRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reader_ = SmallFile();
    ASSERT_TRUE(reader_);
    ASSERT_TRUE(rows_.Count(*reader_).ok());
  }
  std::unique_ptr<QlxReader> reader_;
  KeyRows rows_;
};

TEST_F(KeyRowsTest, EachDistinctKeyIsOneRowInFileOrder) {
  QlxReader* reader = reader_.get();
  KeyRows& rows = rows_;
  ASSERT_EQ(rows.size(), 5u);
  const char* expected[] = {"Apple", "apricot", "banana", "cherry", "date"};
  // Read backwards and forwards, so that a row never depends on the block read before it.
  for (uint64_t row : {4, 0, 3, 2, 1, 4, 2}) {
    KeyUnits key;
    ASSERT_TRUE(rows.KeyAt(row, key).ok()) << row;
    EXPECT_EQ(Text(*reader, key), expected[row]) << row;
  }
  KeyUnits none;
  EXPECT_FALSE(rows.KeyAt(5, none).ok());
}

TEST_F(KeyRowsTest, PlaceOfAWordIsTheFirstRowNotBelowIt) {
  KeyRows& rows = rows_;
  struct Case {
    const char* word;
    uint64_t place;
    bool starts;  // the key at the place begins with the word
  };
  for (const Case& c :
       {Case{"", 0, true}, Case{"APPLE", 0, true}, Case{"ap", 0, true}, Case{"apr", 1, true},
        Case{"aq", 2, false}, Case{"b", 2, true}, Case{"bz", 3, false}, Case{"cherry", 3, true},
        Case{"d", 4, true}, Case{"zzz", 5, false}}) {
    uint64_t place = 99;
    ASSERT_TRUE(rows.PlaceOf(c.word, place).ok()) << c.word;
    EXPECT_EQ(place, c.place) << c.word;
    bool starts = !c.starts;
    ASSERT_TRUE(rows.RowStartsWith(place, c.word, starts).ok()) << c.word;
    EXPECT_EQ(starts, c.starts) << c.word;
  }
}

TEST_F(KeyRowsTest, KeysAroundAPlaceStopAtTheEnds) {
  QlxReader* reader = reader_.get();
  KeyRows& rows = rows_;
  struct Case {
    uint64_t row, before, after;
    std::vector<std::string> keys;
  };
  for (const Case& c : {Case{3, 2, 3, {"apricot", "banana", "cherry", "date"}},
                        Case{0, 2, 2, {"Apple", "apricot"}}, Case{5, 2, 2, {"cherry", "date"}}}) {
    std::vector<KeyUnits> keys;
    ASSERT_TRUE(rows.KeysAround(c.row, c.before, c.after, keys).ok());
    std::vector<std::string> texts;
    for (const KeyUnits& k : keys) texts.push_back(Text(*reader, k));
    EXPECT_EQ(texts, c.keys) << c.row;
  }
}

TEST(KeyRows, DamagedKeyBlockFailsTheCount) {
  std::vector<RawEntry> entries = {{"a", "a", std::string("x") + std::string(1, '\0')},
                                   {"b", "b", std::string("y") + std::string(1, '\0')}};
  RawLayout layout;
  layout.headerText = u"<Dictionary Encoding=\"UTF-8\"/>\r\n";
  layout.keyBlockEnds = {1, 2};
  layout.recordBlockEnds = {4};
  std::vector<uint8_t> bytes = MakeRawFile(entries, layout);
  ReadFault fault;
  std::unique_ptr<QlxReader> reader = QlxReader::Open(MemorySource(bytes), fault);
  ASSERT_TRUE(reader);
  const KeyBlockInfo& last = reader->keyBlocks().back();
  bytes[last.fileOffset + last.compressedSize - 1] ^= 0xFF;  // its checksum
  reader = QlxReader::Open(MemorySource(bytes), fault);
  ASSERT_TRUE(reader);
  KeyRows rows;
  const ReadFault counted = rows.Count(*reader);
  EXPECT_FALSE(counted.ok());
  EXPECT_EQ(counted.part, "key block 1");
}

}  // namespace
}  // namespace qlx::test
