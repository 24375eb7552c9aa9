// Tests of the settings file: the bytes written, values that survive a save and a load, the
// files that load nothing, the list-prefix match, the integer reading and the block-size check.
#include "settings/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qlx {
namespace {

using test::ReadAllBytes;
using test::TempDir;
using test::WriteAllBytes;

// ASCII view of a UTF-16 text for test names; other characters print as '?'.
std::string Ascii(std::u16string_view text) {
  // Code units, not characters, are mapped, so a character outside the BMP prints as two '?'.
  std::string out;
  for (const char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// Little-endian bytes, led by the FF FE mark unless withMark is false. For example "<" becomes
// 0x3C, 0x00.
std::vector<uint8_t> Utf16Le(std::u16string_view text, bool withMark = true) {
  std::vector<uint8_t> bytes;
  if (withMark) bytes = {0xFF, 0xFE};
  for (const char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

// Values unlike the initial ones in every field, to see whether a load touched them.
SettingsValues Sentinel() {
  SettingsValues v;
  v.inputFile = u"in.txt";
  v.outputFile = u"out.qlx";
  v.dataDir = u"data";
  v.styleFile = u"style.txt";
  v.sourceFormat = u"SugarDict";
  v.encoding = u"BIG5";
  // stripKey is 0 here because its initial value is 1, as the saved initial values show.
  v.keyCaseSensitive = 1;
  v.rightToLeftText = 1;
  v.stripKey = 0;
  v.title = u"t";
  v.description = u"d";
  v.buildDataOnly = 1;
  v.indexBlockSize = 100;
  v.recordBlockSize = 200;
  return v;
}

// Compares field by field so that a failure names the field. Covers the fourteen fields these
// tests set.
void ExpectSameValues(const SettingsValues& a, const SettingsValues& b) {
  EXPECT_EQ(a.inputFile, b.inputFile);
  EXPECT_EQ(a.outputFile, b.outputFile);
  EXPECT_EQ(a.dataDir, b.dataDir);
  EXPECT_EQ(a.styleFile, b.styleFile);
  EXPECT_EQ(a.sourceFormat, b.sourceFormat);
  EXPECT_EQ(a.encoding, b.encoding);
  EXPECT_EQ(a.keyCaseSensitive, b.keyCaseSensitive);
  EXPECT_EQ(a.rightToLeftText, b.rightToLeftText);
  EXPECT_EQ(a.stripKey, b.stripKey);
  EXPECT_EQ(a.title, b.title);
  EXPECT_EQ(a.description, b.description);
  EXPECT_EQ(a.buildDataOnly, b.buildDataOnly);
  EXPECT_EQ(a.indexBlockSize, b.indexBlockSize);
  EXPECT_EQ(a.recordBlockSize, b.recordBlockSize);
}

// Loads a document written by hand (UTF-16LE with the mark) into the sentinel values.
SettingsValues LoadDocument(std::u16string_view document, bool* loaded = nullptr) {
  // A null loaded pointer drops the load's result. The values are returned either way, so a failed
  // load leaves the sentinel.
  TempDir dir;
  const std::string path = dir.File("s.cfg");
  EXPECT_TRUE(WriteAllBytes(path, Utf16Le(document)));
  SettingsValues v = Sentinel();
  const bool ok = LoadSettings(path, v);
  if (loaded != nullptr) *loaded = ok;
  return v;
}

// The initial values are saved as one Setting element with every attribute quoted, followed by CR
// LF, in UTF-16LE behind the mark. The description's angle brackets appear as entities.
TEST(SettingsFile, SavesInitialValuesAsOneLineBehindTheMark) {
  TempDir dir;
  const std::string path = dir.File("QlxBuilder.cfg");
  ASSERT_TRUE(SaveSettings(path, SettingsValues{}));
  const std::u16string expected =
      u"<Setting InputFile=\"\" OutputFile=\"\" DataDir=\"\" StyleFile=\"\" "
      u"SourceFormat=\"Quolla(Compact HTML)\" Encoding=\"GBK\" KeyCaseSensitive=\"0\" "
      u"RightToLeftText=\"0\" StripKey=\"1\" Title=\"Title (No HTML code allowed)\" "
      u"Description=\"&lt;font size=5 color=red&gt;Paste the description of this product in "
      u"HTML source code format here&lt;/font&gt;\" BuildDataOnly=\"0\" IndexBlockSize=\"32\" "
      u"RecordBlockSize=\"64\"/>\r\n";
  EXPECT_EQ(ReadAllBytes(path), Utf16Le(expected));
}

// Quote, ampersand, angle brackets and apostrophe are written as entities. The CR LF inside the
// description is written as it is, and a negative number keeps its sign.
TEST(SettingsFile, SavesEscapedTextsAndNegativeNumbers) {
  TempDir dir;
  const std::string path = dir.File("s.cfg");
  SettingsValues v;
  v.inputFile = u"a\"b&c";
  v.title = u"<'x'>";
  v.description = u"l1\r\nl2";
  v.indexBlockSize = -5;
  ASSERT_TRUE(SaveSettings(path, v));
  const std::u16string expected =
      u"<Setting InputFile=\"a&quot;b&amp;c\" OutputFile=\"\" DataDir=\"\" StyleFile=\"\" "
      u"SourceFormat=\"Quolla(Compact HTML)\" Encoding=\"GBK\" KeyCaseSensitive=\"0\" "
      u"RightToLeftText=\"0\" StripKey=\"1\" Title=\"&lt;&apos;x&apos;&gt;\" "
      u"Description=\"l1\r\nl2\" BuildDataOnly=\"0\" IndexBlockSize=\"-5\" "
      u"RecordBlockSize=\"64\"/>\r\n";
  EXPECT_EQ(ReadAllBytes(path), Utf16Le(expected));
}

class SettingsRoundTrip : public ::testing::TestWithParam<std::u16string> {};

// The text goes through every text field. List and number fields are set away from both their
// initial and sentinel values, so loading over the sentinel must give back exactly what was saved.
TEST_P(SettingsRoundTrip, TextComesBackUnchangedInEveryTextField) {
  const std::u16string text = GetParam();
  SettingsValues saved;
  saved.inputFile = u"in " + text;
  saved.outputFile = text + u".qlx";
  saved.dataDir = text;
  saved.styleFile = u"s" + text;
  saved.title = text;
  saved.description = text + u"\r\n" + text;
  saved.sourceFormat = u"KDic text (No phonetic)";
  saved.encoding = u"UTF-16(Unicode)";
  saved.keyCaseSensitive = 1;
  saved.stripKey = 0;
  saved.buildDataOnly = 1;
  saved.indexBlockSize = 128;
  saved.recordBlockSize = 256;

  TempDir dir;
  const std::string path = dir.File("s.cfg");
  ASSERT_TRUE(SaveSettings(path, saved));
  SettingsValues loaded = Sentinel();
  ASSERT_TRUE(LoadSettings(path, loaded));
  ExpectSameValues(loaded, saved);
}

// The texts include entity look-alikes that must not be decoded on load, a character outside the
// BMP, a tab, CR LF and the empty text.
INSTANTIATE_TEST_SUITE_P(AwkwardTexts, SettingsRoundTrip,
                         ::testing::Values(u"say \"hi\"", u"it's", u"Tom & Jerry &amp; &#65;",
                                           u"<b>bold</b> a>b",
                                           u"caf\u00e9 \u65e5\u672c\u8a9e \U0001F600",
                                           u"line1\r\nline2\r\n", u"tab\there", u"",
                                           u"'\"&<>'\"&<>"));

// A Setting element with no attributes still loads and replaces the sentinel. Every missing text
// becomes empty and every missing number 0.
TEST(SettingsFile, EmptySettingElementClearsEveryField) {
  bool loaded = false;
  const SettingsValues v = LoadDocument(u"<Setting/>\r\n", &loaded);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(v.inputFile, u"");
  EXPECT_EQ(v.outputFile, u"");
  EXPECT_EQ(v.dataDir, u"");
  EXPECT_EQ(v.styleFile, u"");
  EXPECT_EQ(v.title, u"");
  EXPECT_EQ(v.description, u"");
  EXPECT_EQ(v.keyCaseSensitive, 0);
  EXPECT_EQ(v.rightToLeftText, 0);
  EXPECT_EQ(v.stripKey, 0);
  EXPECT_EQ(v.buildDataOnly, 0);
  EXPECT_EQ(v.indexBlockSize, 0);
  EXPECT_EQ(v.recordBlockSize, 0);
  // Every item begins with the empty text: the first in display order is selected.
  EXPECT_EQ(v.sourceFormat, u"KDic text (No phonetic)");
  EXPECT_EQ(v.encoding, u"BIG5");
}

// The reader accepts several loosenesses: leading spaces, spaces around '=', attributes in any
// order, and no byte-order mark. Decimal references and hexadecimal ones with a lower-case x are
// decoded, but a reference with an upper-case X stays as text.
TEST(SettingsFile, ReadsAHandWrittenFileWithoutMarkAndOddLastByte) {
  const std::u16string doc =
      u"  <Setting Title = \"&#65;&#x42;C&#X44;\" InputFile=\"src.txt\" "
      u"RecordBlockSize=\"128\"/>";
  std::vector<uint8_t> bytes = Utf16Le(doc, /*withMark=*/false);
  bytes.push_back(0x41);  // a stray last byte is not a code unit
  TempDir dir;
  const std::string path = dir.File("s.cfg");
  ASSERT_TRUE(WriteAllBytes(path, bytes));
  SettingsValues v = Sentinel();
  ASSERT_TRUE(LoadSettings(path, v));
  EXPECT_EQ(v.title, u"ABC&#X44;");
  EXPECT_EQ(v.inputFile, u"src.txt");
  EXPECT_EQ(v.recordBlockSize, 128);
  EXPECT_EQ(v.indexBlockSize, 0);  // missing attribute
}

struct UnusableFile {
  const char* name;
  std::optional<std::vector<uint8_t>> bytes;  // nullopt: no file at all
};

// gtest finds this PrintTo by argument lookup and prints the case by its name instead of its
// bytes.
void PrintTo(const UnusableFile& c, std::ostream* os) { *os << c.name; }

class SettingsUnusableFile : public ::testing::TestWithParam<UnusableFile> {};

// A failed load must return false and leave every field as it was, none partly filled.
TEST_P(SettingsUnusableFile, LeavesEveryValueUntouched) {
  TempDir dir;
  const std::string path = dir.File("s.cfg");
  if (GetParam().bytes) {
    ASSERT_TRUE(WriteAllBytes(path, *GetParam().bytes));
  }
  SettingsValues v = Sentinel();
  EXPECT_FALSE(LoadSettings(path, v));
  ExpectSameValues(v, Sentinel());
}

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Each of these loads nothing: no file, fewer bytes than one code unit, UTF-8 with or without its
// mark, big-endian UTF-16, another root element, or an element left open.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsUnusableFile,
    ::testing::Values(
        UnusableFile{"Missing", std::nullopt}, UnusableFile{"Empty", std::vector<uint8_t>{}},
        UnusableFile{"OneByte", std::vector<uint8_t>{0x3C}},
        UnusableFile{"Utf8Text", Bytes("<Setting InputFile=\"a.txt\" StripKey=\"0\"/>\r\n")},
        UnusableFile{"Utf8TextWithMark",
                     Bytes("\xEF\xBB\xBF<Setting InputFile=\"a.txt\" StripKey=\"0\"/>\r\n")},
        UnusableFile{"OtherRoot", Utf16Le(u"<Settings InputFile=\"a.txt\"/>\r\n")},
        UnusableFile{"NotClosed", Utf16Le(u"<Setting InputFile=\"a.txt\">")},
        UnusableFile{"BigEndian", {{0xFE, 0xFF, 0x00, 0x3C, 0x00, 0x53, 0x00, 0x2F, 0x00, 0x3E}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A path naming a folder fails like a missing file.
TEST(SettingsFile, DirectoryLoadsNothing) {
  TempDir dir;
  SettingsValues v = Sentinel();
  EXPECT_FALSE(LoadSettings(dir.path(), v));
  ExpectSameValues(v, Sentinel());
}

struct ListCase {
  const char16_t* stored;
  const char16_t* format;    // expected source format after loading
  const char16_t* encoding;  // expected encoding after loading
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << '"' << Ascii(c.stored) << '"'; }

class SettingsListPrefix : public ::testing::TestWithParam<ListCase> {};

// The sentinel holds "SugarDict" and "BIG5": a value no item begins with keeps them.
TEST_P(SettingsListPrefix, SelectsFirstItemInDisplayOrderBeginningWithValue) {
  // The same text goes into both list attributes, so one case checks source format and encoding at
  // once. Matching ignores case and takes the first item in display order that begins with the
  // text. When no item does, the sentinel's choice stays.
  const std::u16string stored = GetParam().stored;
  const SettingsValues v =
      LoadDocument(u"<Setting SourceFormat=\"" + stored + u"\" Encoding=\"" + stored + u"\"/>");
  EXPECT_EQ(v.sourceFormat, GetParam().format);
  EXPECT_EQ(v.encoding, GetParam().encoding);
}

// "QUOLLA" picks Quolla(Compact HTML) because the display order sorts it before Quolla(Html).
// "utf" picks UTF-16(Unicode) ahead of UTF-8(Unicode) the same way. A trailing space, as in
// "Quolla(Html) ", matches no item.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsListPrefix,
                         ::testing::Values(ListCase{u"Quolla(Html)", u"Quolla(Html)", u"BIG5"},
                                           ListCase{u"quolla(h", u"Quolla(Html)", u"BIG5"},
                                           ListCase{u"QUOLLA", u"Quolla(Compact HTML)", u"BIG5"},
                                           ListCase{u"sugardict", u"SugarDict", u"BIG5"},
                                           ListCase{u"SugarDict w", u"SugarDict with phonetic",
                                                    u"BIG5"},
                                           ListCase{u"k", u"KDic text (No phonetic)", u"BIG5"},
                                           ListCase{u"Wordlist", u"SugarDict", u"BIG5"},
                                           ListCase{u"Quolla(Html) ", u"SugarDict", u"BIG5"},
                                           ListCase{u"gbk", u"SugarDict", u"GBK"},
                                           ListCase{u"utf", u"SugarDict", u"UTF-16(Unicode)"},
                                           ListCase{u"UTF-8", u"SugarDict", u"UTF-8(Unicode)"},
                                           ListCase{u"ISO-8859-1", u"SugarDict", u"BIG5"}));

// The item found carries the code a build uses. "GBK2" is longer than "GBK", so it is not the
// start of any item and matches nothing.
TEST(SettingsFile, MatchListItemReturnsItemCodes) {
  size_t formats = 0, encodings = 0;
  const ListItem* f = SourceFormatItems(formats);
  const ListItem* e = EncodingItems(encodings);
  ASSERT_EQ(formats, SourceFormats().size());
  ASSERT_EQ(encodings, 4u);
  const ListItem* item = MatchListItem(f, formats, u"sugardict with");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->code, 110);
  item = MatchListItem(e, encodings, u"utf-8");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->code, 108);
  EXPECT_EQ(MatchListItem(e, encodings, u"GBK2"), nullptr);
}

struct IntegerCase {
  const char16_t* stored;
  int32_t number;
};

void PrintTo(const IntegerCase& c, std::ostream* os) { *os << '"' << Ascii(c.stored) << '"'; }

class SettingsInteger : public ::testing::TestWithParam<IntegerCase> {};

// Spaces and tabs before the number are skipped. One sign is allowed directly before the digits,
// and reading stops at the first non-digit. No digits give 0. Values beyond the 32-bit range clamp
// to its ends.
TEST_P(SettingsInteger, ReadsLeadingSignedDecimal) {
  const SettingsValues v =
      LoadDocument(u"<Setting IndexBlockSize=\"" + std::u16string(GetParam().stored) + u"\"/>");
  EXPECT_EQ(v.indexBlockSize, GetParam().number);
}

// "0x20" gives 0 because reading stops at the x. "- 3" gives 0 because a space between sign and
// digits ends the number.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsInteger,
                         ::testing::Values(IntegerCase{u"48", 48}, IntegerCase{u" \t12abc", 12},
                                           IntegerCase{u"-3", -3}, IntegerCase{u"+7", 7},
                                           IntegerCase{u"abc", 0}, IntegerCase{u"", 0},
                                           IntegerCase{u"- 3", 0}, IntegerCase{u"0x20", 0},
                                           IntegerCase{u"007", 7},
                                           IntegerCase{u"99999999999", INT32_MAX},
                                           IntegerCase{u"-99999999999", INT32_MIN}));

// BuildDataOnly is stored as 1 for any nonzero number, negative ones included.
TEST(SettingsFile, BuildDataOnlyIsCheckedForAnyNonZeroNumber) {
  EXPECT_EQ(LoadDocument(u"<Setting BuildDataOnly=\"5\"/>").buildDataOnly, 1);
  EXPECT_EQ(LoadDocument(u"<Setting BuildDataOnly=\"-1\"/>").buildDataOnly, 1);
  EXPECT_EQ(LoadDocument(u"<Setting BuildDataOnly=\"0\"/>").buildDataOnly, 0);
  // Check boxes keep the stored number; what it shows is ShownCheckState's answer.
  const SettingsValues v = LoadDocument(u"<Setting StripKey=\"2\" RightToLeftText=\"3\"/>");
  EXPECT_EQ(v.stripKey, 2);
  // The stored 2 shows as checked, while 3 and -1 show as unchecked.
  EXPECT_EQ(ShownCheckState(v.stripKey), 1);
  EXPECT_EQ(ShownCheckState(v.rightToLeftText), 0);
  EXPECT_EQ(ShownCheckState(-1), 0);
}

// A save to a path whose folders are missing fails and creates none of them. The default path
// below is the case where the folder is created.
TEST(SettingsFile, SaveFailsWhenTheFolderIsMissing) {
  TempDir dir;
  EXPECT_FALSE(SaveSettings(dir.File("no/such/folder/s.cfg"), SettingsValues{}));
  EXPECT_FALSE(std::filesystem::exists(dir.File("no")));
}

// The save must fully replace a longer earlier file and keep its 0640 permission bits. It must
// leave no second file in the folder.
TEST(SettingsFile, SaveReplacesAnEarlierFileAndLeavesNothingElse) {
  TempDir dir;
  const std::string path = dir.File("s.cfg");
  ASSERT_TRUE(WriteAllBytes(path, std::vector<uint8_t>(5000, 'x')));
  chmod(path.c_str(), 0640);
  SettingsValues saved = Sentinel();
  ASSERT_TRUE(SaveSettings(path, saved));
  SettingsValues loaded;
  ASSERT_TRUE(LoadSettings(path, loaded));
  ExpectSameValues(loaded, saved);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
    ++files;
  EXPECT_EQ(files, 1u);
}

// The link is relative and points to real.cfg in the same folder. Saving through it must write the
// target and leave the link a link.
TEST(SettingsFile, SaveThroughASymbolicLinkKeepsTheLink) {
  TempDir dir;
  const std::string real = dir.File("real.cfg");
  const std::string link = dir.File("link.cfg");
  ASSERT_TRUE(WriteAllBytes(real, {1, 2, 3}));
  ASSERT_EQ(symlink("real.cfg", link.c_str()), 0);
  ASSERT_TRUE(SaveSettings(link, Sentinel()));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  SettingsValues loaded;
  ASSERT_TRUE(LoadSettings(real, loaded));
  ExpectSameValues(loaded, Sentinel());
}

// Sets an environment variable, or removes it when value is null. On destruction it restores the
// earlier value, or removes the variable again if there was none. name_ keeps the given pointer,
// so that string must outlive the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied at once because the pointer getenv returns may not stay valid after
    // the environment changes.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// With XDG_CONFIG_HOME set, the path lies in its QlxBuilder folder, which a save creates.
TEST(SettingsFile, DefaultPathFollowsXdgConfigHomeAndIsCreatedOnSave) {
  TempDir dir;
  {
    const ScopedEnv xdg("XDG_CONFIG_HOME", dir.File("config").c_str());
    EXPECT_EQ(DefaultSettingsPath(), dir.File("config/QlxBuilder/QlxBuilder.cfg"));
    ASSERT_TRUE(SaveSettings(DefaultSettingsPath(), SettingsValues{}));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.File("config/QlxBuilder/QlxBuilder.cfg")));
  }
  // The first ScopedEnv has already restored the variable. This one removes it so that only HOME
  // decides the path, under .config.
  const ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  const ScopedEnv home("HOME", dir.path().c_str());
  EXPECT_EQ(DefaultSettingsPath(), dir.File(".config/QlxBuilder/QlxBuilder.cfg"));
}

struct BlockSizeCase {
  const char16_t* text;
  uint32_t low, high;
  const char* message;
  uint32_t value;  // the field afterwards; starts at 7
};

void PrintTo(const BlockSizeCase& c, std::ostream* os) {
  *os << '"' << Ascii(c.text) << "\" in " << c.low << ".." << c.high;
}

class SettingsBlockSize : public ::testing::TestWithParam<BlockSizeCase> {};

// Success gives the empty message. A number that is read is stored even when it is out of range.
// When no positive number is found, the field keeps its 7.
TEST_P(SettingsBlockSize, ChecksNumberThenRange) {
  uint32_t value = 7;
  EXPECT_EQ(ReadBlockSize(GetParam().text, GetParam().low, GetParam().high, value),
            GetParam().message);
  EXPECT_EQ(value, GetParam().value);
}

// Both range ends are inclusive. "  40kb" reads as 40 because leading spaces are skipped and
// reading stops at the letters. 4294967296 is one past the 32-bit range, so it is clamped to
// 4294967295, which then fails the range check.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsBlockSize,
    ::testing::Values(BlockSizeCase{u"16", 16, 128, "", 16},
                      BlockSizeCase{u"128", 16, 128, "", 128},
                      BlockSizeCase{u"15", 16, 128, "Enter an integer between 16 and 128.", 15},
                      BlockSizeCase{u"129", 16, 128, "Enter an integer between 16 and 128.", 129},
                      BlockSizeCase{u"64", 64, 256, "", 64},
                      BlockSizeCase{u"256", 64, 256, "", 256},
                      BlockSizeCase{u"63", 64, 256, "Enter an integer between 64 and 256.", 63},
                      BlockSizeCase{u"257", 64, 256, "Enter an integer between 64 and 256.", 257},
                      BlockSizeCase{u"  40kb", 16, 128, "", 40},
                      BlockSizeCase{u"", 16, 128, "Enter a positive integer.", 7},
                      BlockSizeCase{u"   ", 16, 128, "Enter a positive integer.", 7},
                      BlockSizeCase{u"-20", 16, 128, "Enter a positive integer.", 7},
                      BlockSizeCase{u"x32", 16, 128, "Enter a positive integer.", 7},
                      BlockSizeCase{u"4294967296", 64, 256, "Enter an integer between 64 and 256.",
                                    4294967295u}));

// A missing source is reported before a missing target. When only the archive is built, the source
// is not needed and only the target is checked.
TEST(CheckStart, SourceThenTargetUnlessOnlyTheArchiveIsBuilt) {
  struct Case {
    const char16_t* source;
    const char16_t* target;
    int32_t dataOnly;
    const char* message;
    StartField field;
  };
  const Case cases[] = {
      {u"", u"", 0, "Please select a input file", StartField::Source},  // the source first
      {u"", u"out.qlx", 0, "Please select a input file", StartField::Source},
      {u"in.txt", u"", 0, "Please select a output file", StartField::Target},
      {u"", u"", 1, "Please select a output file", StartField::Target},
      {u"", u"out.qlx", 1, "", StartField::None},
      {u"in.txt", u"out.qlx", 0, "", StartField::None},
  };
  // Each case starts from default values with only the two paths and the data-only flag set.
  for (const Case& c : cases) {
    SettingsValues values;
    values.inputFile = c.source;
    values.outputFile = c.target;
    values.buildDataOnly = c.dataOnly;
    const StartCheck check = CheckStart(values);
    EXPECT_EQ(check.message, c.message);
    EXPECT_EQ(check.field, c.field) << c.message;
  }
}

}  // namespace
}  // namespace qlx
