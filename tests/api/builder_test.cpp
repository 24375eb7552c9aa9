// The public build API (qlx/builder.h) through the shared library: entries pulled or pushed
// build the same bytes as their equivalent text; refused requests build nothing; cancel and
// a failing source leave no file and no spool; the figures, stages and names are right.
#include "qlx/builder.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>

#include "format/build_job.h"
#include "qlx/settings.h"
#include "support/equivalent_text.h"
#include "support/temp_dir.h"

namespace qlx {
namespace {

using test::Pairs;

// Records what the build tells; may run a hook at each progress report.
class Recorder final : public BuildObserver {
 public:
  // Every text is appended to one string, so the tests can search the whole log for a line and
  // count how often it occurs.
  void Log(std::string_view text) override { log.append(text); }
  // The hook receives the stage most recently announced through Stage, or BuildStage::Request when
  // no stage has been announced yet. A hook can therefore act only at progress reports that fall
  // within a chosen stage.
  void Progress(uint32_t percent) override {
    percents.push_back(percent);
    if (onProgress) onProgress(stages.empty() ? BuildStage::Request : stages.back());
  }
  void Stage(BuildStage stage) override { stages.push_back(stage); }
  void Notice(std::string_view text) override { notices.emplace_back(text); }

  std::string log;
  std::vector<uint32_t> percents;
  std::vector<BuildStage> stages;
  std::vector<std::string> notices;
  // Optional: an empty function is skipped at each progress report.
  std::function<void(BuildStage)> onProgress;
};

// The pairs of a list, one at a time; optionally failing, by its flag or by throwing, after
// `failAfter` pairs.
class ListSource final : public EntrySource {
 public:
  // With the default SIZE_MAX, next_ reaches the end of any real list first, so the source never
  // fails. The pairs are held by reference, so the list must outlive the source.
  explicit ListSource(const Pairs& pairs, size_t failAfter = SIZE_MAX, bool throws = false)
      : pairs_(pairs), failAfter_(failAfter), throws_(throws) {}
  // Once failAfter_ pairs have been given, the next call throws (when throws_ is set) or returns
  // false. Otherwise the call returns false at the end of the list. Example: with failAfter 50,
  // pairs 0 to 49 come out and the 51st call stops.
  bool Next(std::string& key, std::string& content) override {
    if (next_ == failAfter_ && throws_) throw std::runtime_error("generator raised");
    if (next_ == failAfter_ || next_ == pairs_.size()) return false;
    key = pairs_[next_].first;
    content = pairs_[next_].second;
    ++next_;
    return true;
  }
  // A failure is reported only when the source stopped at failAfter_. Reaching the end of a
  // shorter list is a normal end, unless failAfter_ equals the list's size.
  bool Failed(std::string& message) const override {
    if (next_ != failAfter_) return false;
    message = "ValueError: bad row";
    return true;
  }

 private:
  // A reference, not a copy: the caller's list must stay alive while the source is used.
  const Pairs& pairs_;
  size_t next_ = 0;
  size_t failAfter_;
  bool throws_;
};

// The fixed pairs include the duplicate key "zebra", keys that differ only by case, an empty
// content, a CRLF inside a content and markup. The generated pairs follow them.
Pairs SamplePairs(int count) {
  Pairs pairs{{"zebra", "<b>striped</b>"},
              {"Apple", "red\r\nsecond line"},
              {"apple", ""},
              {"\xe4\xb8\xad\xe6\x96\x87", "\xe4\xb8\xad\xe6\x96\x87 text"},
              {"zebra", "second zebra"}};
  // The key is appended to, not made as a literal + a temporary string: g++ 12 at -O3 warns
  // falsely on that (-Wrestrict, GCC bug 105651).
  for (int i = 0; i < count; ++i) {
    std::string key = "w";
    // 7919 shares no factor with the counts used here (100, 3000, 30000), so i*7919 % count visits
    // 0..count-1 once each in a scrambled order. Example: count 3000, i=1 gives w1919.
    key += std::to_string(i * 7919 % count);
    // Contents are 0 to 299 bytes long, so some generated entries are empty.
    pairs.emplace_back(std::move(key), std::string(i % 300, 'x'));
  }
  return pairs;
}

// 16 is the smallest index block size the validation accepts (15 is refused), and two threads
// exercise the threaded path.
Request Base(const test::TempDir& dir, const std::string& target) {
  Request request;
  request.target = dir.File(target);
  request.title = "Title";
  request.threads = 2;
  request.indexBlockK = 16;
  return request;
}

// `name` labels the instantiated test, and `item` is passed to test::EquivalentText together with
// the pairs.
struct EncodingCase {
  const char* name;
  Encoding encoding;
  int32_t item;
};

class SameBytesTest : public ::testing::TestWithParam<EncodingCase> {};

// The text build, the pulled entries and the pushed entries: one file, byte for byte, and
// no spool left.
TEST_P(SameBytesTest, PulledAndPushedEntriesEqualTheTextBuild) {
  test::TempDir dir;
  const Pairs pairs = SamplePairs(3000);
  // The text build is the reference: its source file is the equivalent text of the same pairs in
  // the encoding under test.
  Request text = Base(dir, "text.qlx");
  text.encoding = GetParam().encoding;
  text.source = dir.File("equivalent.txt");
  ASSERT_TRUE(test::WriteAllBytes(text.source, test::EquivalentText(pairs, GetParam().item)));
  ASSERT_TRUE(Build(text).ok());
  const auto expected = test::WithoutDate(test::ReadAllBytes(text.target));
  // An empty second part would let the later byte comparisons pass without comparing anything.
  ASSERT_FALSE(expected.second.empty());

  // Copied from the text request, so every setting but the target and the source matches and the
  // outputs can be equal byte for byte.
  Request pulled = text;
  pulled.target = dir.File("pulled.qlx");
  // The entries come from `source`, not from a file.
  pulled.source.clear();
  ListSource source(pairs);
  const Outcome outcome = BuildEntries(pulled, source);
  ASSERT_TRUE(outcome.ok()) << outcome.error.message;

  Request pushed = pulled;
  pushed.target = dir.File("pushed.qlx");
  Error error;
  // The pushed build feeds the same pairs one Add at a time and completes only at Finish.
  auto writer = EntryWriter::Start(pushed, nullptr, nullptr, error);
  ASSERT_NE(writer, nullptr) << error.message;
  for (const auto& [key, content] : pairs) ASSERT_TRUE(writer->Add(key, content).ok());
  ASSERT_TRUE(writer->Finish().ok());

  // Both outputs go through the same test::WithoutDate step as the reference before their parts
  // are compared.
  for (const std::string& target : {pulled.target, pushed.target}) {
    const auto actual = test::WithoutDate(test::ReadAllBytes(target));
    EXPECT_EQ(actual.first, expected.first) << target;
    EXPECT_TRUE(actual.second == expected.second) << target;
  }
  // Three successful builds must leave no spool file behind in the directory.
  EXPECT_TRUE(test::SpoolFilesIn(dir.path()).empty());
}

// The lambda names the instances Utf8 and Utf16 after EncodingCase::name.
INSTANTIATE_TEST_SUITE_P(Encodings, SameBytesTest,
                         ::testing::Values(EncodingCase{"Utf8", Encoding::Utf8, kEncodingUtf8},
                                           EncodingCase{"Utf16", Encoding::Utf16, kEncodingUtf16}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each case makes one field of an otherwise valid request invalid. `entries` picks whether the
// refusal is checked through BuildEntries or through the text Build, because some fields are
// judged differently for the two kinds.
TEST(RequestValidation, RefusedValuesBuildNothing) {
  test::TempDir dir;
  const struct {
    std::function<void(Request&)> change;
    bool entries;
    const char* message;
  } cases[] = {
      {[](Request& r) { r.format = static_cast<SourceFormat>(999); }, false, "unknown format 999"},
      {[](Request& r) { r.encoding = static_cast<Encoding>(kEncodingLatin1); }, false,
       "unknown encoding 104"},
      {[](Request& r) { r.compression = static_cast<Compression>(7); }, true,
       "unknown compression 7"},
      {[](Request& r) { r.alternates = static_cast<Alternates>(2); }, false,
       "unknown alternates 2"},
      {[](Request& r) { r.indexBlockK = 15; }, true,
       "index block size 15 is out of range (16 to 128)"},
      {[](Request& r) { r.recordBlockK = 257; }, false,
       "record block size 257 is out of range (64 to 256)"},
      {[](Request& r) { r.threads = 1025; }, true, "thread count 1025 is out of range (0 to 1024)"},
      {[](Request& r) { r.target.clear(); }, true, "no target file"},
      {[](Request& r) { r.source.clear(); }, false, "no source file"},
      // A string moved in, not a literal assigned: g++ 12 at -O3 warns falsely on the
      // assignment (-Wrestrict, GCC bug 105651).
      {[](Request& r) { r.dataOnly = true, r.dataFolder = std::string("d"); }, true,
       "data only, but entries given"},
      {[](Request& r) { r.format = SourceFormat::Tab, r.encoding = Encoding::Gbk; }, false,
       "the tab format is built in UTF-8 or UTF-16, not in gbk"},
  };
  for (const auto& c : cases) {
    Request request = Base(dir, "refused.qlx");
    request.source = dir.File("source.txt");
    // The source exists and holds one entry in the text form ("key", content, "</>"), so only the
    // changed field can be what is refused.
    ASSERT_TRUE(test::WriteAllText(request.source, "a\r\nb\r\n</>\r\n"));
    c.change(request);
    const Error error = Validate(request, c.entries);
    EXPECT_EQ(error.code, ErrorCode::InvalidArgument) << c.message;
    EXPECT_EQ(error.message, c.message);
    Recorder recorder;
    Pairs none;
    // An empty source: a refused request must fail before any entry is read.
    ListSource source(none);
    const Outcome outcome =
        c.entries ? BuildEntries(request, source, &recorder) : Build(request, &recorder);
    // The refusal happens at BuildStage::Request, without a verdict, without logging and without
    // creating the target.
    EXPECT_EQ(outcome.verdict, BuildVerdict::NoVerdict);
    EXPECT_EQ(outcome.stage, BuildStage::Request);
    EXPECT_EQ(outcome.error.code, BuildErrorCode::InvalidRequest);
    EXPECT_EQ(outcome.error.message, c.message);
    EXPECT_TRUE(recorder.log.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.File("refused.qlx")));
  }
}

// With the format check in the log, a format that does not go with the request is built
// and fails in the log at loading, leaving no file; every other value is refused as before.
TEST(RequestValidation, FormatCheckInLogRefusesAllButTheFormat) {
  // `refused` marks values that FormatCheck::InLog still refuses up front; the other cases are
  // built and fail during loading.
  test::TempDir dir;
  const struct {
    std::function<void(Request&)> change;
    bool refused;
    const char* logged;  // a line of the build's log
  } cases[] = {
      {[](Request& r) { r.format = static_cast<SourceFormat>(-1); }, false,
       "Failed to load source file, process cancelled\r\n"},
      {[](Request& r) { r.format = SourceFormat::Tab, r.encoding = Encoding::Gbk; }, false,
       "The tab format is built in UTF-8 or UTF-16 only\r\n"},
      {[](Request& r) { r.encoding = static_cast<Encoding>(kEncodingLatin1); }, true, ""},
      {[](Request& r) { r.recordBlockK = 257; }, true, ""},
      {[](Request& r) { r.source.clear(); }, true, ""},
      {[](Request& r) { r.target.clear(); }, true, ""},
  };
  for (const auto& c : cases) {
    Request request = Base(dir, "checked.qlx");
    request.source = dir.File("source.txt");
    // A single tab-separated line, a valid source for the tab format.
    ASSERT_TRUE(test::WriteAllText(request.source, "a\tb\r\n"));
    c.change(request);
    Recorder recorder;
    // Each request is built twice: logged under InLog, and unobserved under Refuse, which must
    // refuse every case.
    const Outcome outcome = Build(request, FormatCheck::InLog, &recorder);
    const Outcome refusing = Build(request, FormatCheck::Refuse);
    EXPECT_EQ(refusing.error.code, BuildErrorCode::InvalidRequest);
    EXPECT_FALSE(outcome.ok());
    EXPECT_FALSE(std::filesystem::exists(dir.File("checked.qlx")));
    if (c.refused) {
      EXPECT_EQ(outcome.error.code, BuildErrorCode::InvalidRequest);
      // For values that are still refused, InLog gives the same message as Refuse and logs
      // nothing.
      EXPECT_EQ(outcome.error.message, refusing.error.message);
      EXPECT_TRUE(recorder.log.empty());
      continue;
    }
    // A format mismatch under InLog stops at BuildStage::Load, with the reason in the log and no
    // notice.
    EXPECT_EQ(outcome.stage, BuildStage::Load) << recorder.log;
    EXPECT_NE(recorder.log.find(c.logged), std::string::npos) << recorder.log;
    EXPECT_TRUE(recorder.notices.empty());
  }
}

TEST(BuildNames, EveryFormatAndEncodingOfTheTablesHasAUniqueNameThatParsesBack) {
  // Ten formats are expected; together with the set below, each must have a distinct name that
  // parses back to itself.
  EXPECT_EQ(AllSourceFormats().size(), 10u);
  std::set<std::string> names;
  for (const SourceFormat format : AllSourceFormats()) {
    SourceFormat parsed{};
    ASSERT_TRUE(ParseSourceFormat(NameOf(format), parsed).ok()) << NameOf(format);
    EXPECT_EQ(parsed, format);
    EXPECT_TRUE(names.insert(NameOf(format)).second) << NameOf(format);
  }
  std::vector<std::string> encodings;
  for (const Encoding encoding : AllEncodings()) {
    Encoding parsed{};
    ASSERT_TRUE(ParseEncoding(NameOf(encoding), parsed).ok());
    EXPECT_EQ(parsed, encoding);
    encodings.push_back(NameOf(encoding));
  }
  // Both the names and the order in which AllEncodings lists them are fixed.
  EXPECT_EQ(encodings, (std::vector<std::string>{"gbk", "big5", "utf-8", "utf-16"}));
  Compression compression{};
  // An upper-case name is accepted, so compression names are matched regardless of case.
  EXPECT_TRUE(ParseCompression("SMALLEST", compression).ok());
  EXPECT_EQ(compression, Compression::Smallest);
  EXPECT_TRUE(IsUnicode(Encoding::Utf16));
  EXPECT_FALSE(IsUnicode(Encoding::Big5));
  EXPECT_TRUE(TraitsOf(SourceFormat::Dsl).converted);
  EXPECT_TRUE(TraitsOf(SourceFormat::QuollaCompact).usesStyle);
}

TEST(BuildNames, UnknownNamesAreRefusedListingTheNames) {
  SourceFormat format = SourceFormat::Dsl;
  const Error error = ParseSourceFormat("html", format);
  EXPECT_EQ(error.code, ErrorCode::InvalidArgument);
  EXPECT_EQ(error.message,
            "unknown format 'html' (one of quolla-html, quolla-compact, sugardict, "
            "sugardict-phonetic, kdic, tab, dictd, stardict, dsl, xdxf)");
  // A failed parse leaves the output variable as it was.
  EXPECT_EQ(format, SourceFormat::Dsl);
  Alternates alternates = Alternates::Copy;
  EXPECT_EQ(ParseAlternates("links", alternates).message,
            "unknown alternates 'links' (one of copy, link)");
  // An encoding outside the table has an empty name.
  EXPECT_STREQ(NameOf(static_cast<Encoding>(kEncodingLatin1)), "");
}

// A header's encoding name gives the build encoding that writes it; ISO8859-1 files (no
// build writes them) and unknown names give none.
TEST(BuildNames, HeaderEncodingNamesGiveTheBuildEncoding) {
  const std::pair<const char*, Encoding> known[] = {{"GBK", Encoding::Gbk},
                                                    {"Big5", Encoding::Big5},
                                                    {"UTF-8", Encoding::Utf8},
                                                    {"utf-16", Encoding::Utf16}};
  for (const auto& [name, expected] : known) {
    // The starting value always differs from the expected one, so a parse that wrote nothing would
    // fail the check.
    Encoding encoding = Encoding::Gbk == expected ? Encoding::Utf8 : Encoding::Gbk;
    ASSERT_TRUE(EncodingOfHeader(name, encoding).ok()) << name;
    EXPECT_EQ(encoding, expected) << name;
  }
  // Near misses such as "utf8" or a name with a suffix are refused like ISO8859-1, and the output
  // is left untouched.
  for (const char* name : {"ISO8859-1", "", "utf8", "UTF-8(Unicode)"}) {
    Encoding encoding = Encoding::Big5;
    EXPECT_EQ(EncodingOfHeader(name, encoding).code, ErrorCode::Unsupported) << name;
    EXPECT_EQ(encoding, Encoding::Big5);
  }
}

TEST(BuildNames, FileNamesChooseTheirFormat) {
  const struct {
    const char* path;
    bool found;
    SourceFormat format;
  } cases[] = {
      {"/d/x.DICT.DZ", true, SourceFormat::Dictd}, {"x.dsl.dz", true, SourceFormat::Dsl},
      {"b.ifo", true, SourceFormat::StarDict},     {"words.tsv", true, SourceFormat::Tab},
      {"a.txt", false, SourceFormat::KDic},        {"dz", false, SourceFormat::KDic},
  };
  // Extensions match regardless of case, a ".dz" suffix is looked through to the inner extension,
  // and a failed lookup leaves `format` unchanged.
  for (const auto& c : cases) {
    SourceFormat format = SourceFormat::KDic;
    EXPECT_EQ(SourceFormatOfPath(c.path, format), c.found) << c.path;
    EXPECT_EQ(format, c.format) << c.path;
  }
}

// A cancel raised in each stage: interrupted, the notice logged once, no file, no spool.
TEST(BuildCancel, LeavesNoFileAndLogsTheNoticeOnce) {
  for (const BuildStage stage : {BuildStage::Load, BuildStage::Keys, BuildStage::Records}) {
    test::TempDir dir;
    // The cancel can only be raised at a progress report, so the test relies on the build
    // reporting progress within Load, Keys and Records for 30000 pairs.
    const Pairs pairs = SamplePairs(30000);
    ListSource source(pairs);
    CancelToken cancel;
    Recorder recorder;
    // The cancel is requested at the first progress report of the chosen stage. The outcome must
    // then name that stage and the Interrupted verdict and code.
    recorder.onProgress = [&cancel, stage](BuildStage now) {
      if (now == stage) cancel.Request();
    };
    const Outcome outcome = BuildEntries(Base(dir, "cancel.qlx"), source, &recorder, &cancel);
    EXPECT_EQ(outcome.verdict, BuildVerdict::Interrupted) << static_cast<int>(stage);
    EXPECT_EQ(outcome.error.code, BuildErrorCode::Interrupted);
    EXPECT_EQ(outcome.stage, stage);
    const std::string notice = "Interupting conversion, please wait...";
    const size_t first = recorder.log.find(notice);
    // The notice must appear once: a second search, starting one byte after the first match, must
    // find nothing.
    ASSERT_NE(first, std::string::npos) << recorder.log;
    EXPECT_EQ(recorder.log.find(notice, first + 1), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.File("cancel.qlx")));
    EXPECT_TRUE(test::SpoolFilesIn(dir.path()).empty());
  }
}

TEST(BuildFigures, FiguresAndStagesOfASmallBuild) {
  test::TempDir dir;
  // The keys are given out of order, and "c" has an empty content, which still counts as an entry.
  const Pairs pairs{{"b", "second"}, {"a", "first"}, {"c", ""}};
  ListSource source(pairs);
  Recorder recorder;
  const Request request = Base(dir, "small.qlx");
  const Outcome outcome = BuildEntries(request, source, &recorder);
  ASSERT_TRUE(outcome.ok()) << recorder.log;
  EXPECT_EQ(outcome.stage, BuildStage::Done);
  const BuildStatistics& s = outcome.statistics;
  EXPECT_EQ(s.entries, 3u);
  EXPECT_EQ(s.keyBlocks, 1u);
  EXPECT_EQ(s.recordBlocks, 1u);
  // "b\r\nsecond\r\n</>\r\n" + "a\r\nfirst\r\n</>\r\n" + "c\r\n</>\r\n"
  EXPECT_EQ(s.bytesIn, 16u + 15u + 8u);
  // The reported output size is the size of the file actually written.
  EXPECT_EQ(s.bytesOut, std::filesystem::file_size(request.target));
  EXPECT_EQ(s.dataEntries, 0u);
  EXPECT_GE(s.loadSeconds, 0.0);
  // The stages come in this order, each exactly once, ending with Done.
  EXPECT_EQ(recorder.stages,
            (std::vector<BuildStage>{BuildStage::StyleSheet, BuildStage::Load, BuildStage::Sort,
                                     BuildStage::Open, BuildStage::Keys, BuildStage::Records,
                                     BuildStage::Done}));
  EXPECT_TRUE(recorder.log.ends_with("Conversion succeed!\r\n"));
  EXPECT_FALSE(recorder.percents.empty());
  // Every percentage reported stays within 0 to 100.
  for (const uint32_t percent : recorder.percents) EXPECT_LE(percent, 100u);
}

// The caller's source failing by its flag or by throwing, and a pushed build abandoned:
// the caller's message, no file, no spool.
TEST(BuildEntriesFailure, TheCallersFailureFailsTheBuildWithItsMessage) {
  test::TempDir dir;
  const Pairs pairs = SamplePairs(100);
  for (const bool throws : {false, true}) {
    // The source gives 50 of its 100 pairs and then fails, by its flag or by throwing.
    ListSource source(pairs, 50, throws);
    Recorder recorder;
    const Outcome outcome = BuildEntries(Base(dir, "failed.qlx"), source, &recorder);
    EXPECT_EQ(outcome.verdict, BuildVerdict::NoVerdict);
    EXPECT_EQ(outcome.stage, BuildStage::Load);
    EXPECT_EQ(outcome.error.code, BuildErrorCode::SourceContent);
    // A thrown exception's text and the text from ListSource::Failed both become the outcome's
    // message unchanged, and it is also written to the log.
    EXPECT_EQ(outcome.error.message, throws ? "generator raised" : "ValueError: bad row");
    EXPECT_NE(recorder.log.find(outcome.error.message), std::string::npos) << recorder.log;
    EXPECT_FALSE(std::filesystem::exists(dir.File("failed.qlx")));
    EXPECT_TRUE(test::SpoolFilesIn(dir.path()).empty());
  }
  Error error;
  auto writer = EntryWriter::Start(Base(dir, "abandoned.qlx"), nullptr, nullptr, error);
  ASSERT_NE(writer, nullptr);
  EXPECT_TRUE(writer->Add("a", "b").ok());
  // Destroying a writer without calling Finish abandons the build: no target file and no spool
  // file remain.
  writer.reset();
  EXPECT_FALSE(std::filesystem::exists(dir.File("abandoned.qlx")));
  EXPECT_TRUE(test::SpoolFilesIn(dir.path()).empty());
}

TEST(BuildEntriesFailure, APushAfterARefusedPairIsRefusedAndFinishTellsWhy) {
  test::TempDir dir;
  Error error;
  auto writer = EntryWriter::Start(Base(dir, "refused.qlx"), nullptr, nullptr, error);
  ASSERT_NE(writer, nullptr);
  // The empty key is not refused at its own Add. The refusal is reported by a later Add (within
  // 1000 tries) and explained by Finish.
  EXPECT_TRUE(writer->Add("", "empty key").ok());
  Error late;
  for (int i = 0; i < 1000 && late.ok(); ++i) late = writer->Add("k", "v");
  EXPECT_EQ(late.code, ErrorCode::InvalidArgument);
  const Outcome outcome = writer->Finish();
  // The message counts entries from 1 and shows the key between the parentheses, here empty. A
  // second Finish repeats the same message.
  EXPECT_EQ(outcome.error.message, "Entry 1 (): the key is empty");
  EXPECT_EQ(writer->Finish().error.message, outcome.error.message);
  EXPECT_FALSE(std::filesystem::exists(dir.File("refused.qlx")));
}

TEST(BuildSettings, LoadsAFileIntoARequestAndRefusesWhatItCannotUse) {
  test::TempDir dir;
  SettingsValues values;
  values.inputFile = u"words.dsl";
  values.outputFile = u"out.qlx";
  values.sourceFormat = u"DSL";
  // The settings file accepts "UTF-16(Unicode)", a spelling that EncodingOfHeader refuses for
  // UTF-8, so the two name lookups differ.
  values.encoding = u"UTF-16(Unicode)";
  values.title = u"T\u00e9";
  // Any non-zero value reads as true.
  values.keyCaseSensitive = 2;  // a check box shows 2 as checked
  values.stripKey = 0;
  values.indexBlockSize = 64;
  ASSERT_TRUE(SaveSettings(dir.File("good.cfg"), values));
  Request request;
  // Set before loading and checked after: the settings file does not change the thread count.
  request.threads = 3;
  ASSERT_TRUE(LoadSettingsFile(dir.File("good.cfg"), request).ok());
  EXPECT_EQ(request.source, "words.dsl");
  EXPECT_EQ(request.target, "out.qlx");
  EXPECT_EQ(request.format, SourceFormat::Dsl);
  EXPECT_EQ(request.encoding, Encoding::Utf16);
  // The UTF-16 title comes back as UTF-8 bytes.
  EXPECT_EQ(request.title, "T\xc3\xa9");
  EXPECT_TRUE(request.keyCaseSensitive);
  EXPECT_FALSE(request.stripKey);
  EXPECT_EQ(request.indexBlockK, 64u);
  EXPECT_EQ(request.threads, 3u);

  values.encoding = u"KOI8-R";
  ASSERT_TRUE(SaveSettings(dir.File("bad_encoding.cfg"), values));
  values.encoding = u"UTF-8(Unicode)";
  values.sourceFormat = u"Babylon";
  ASSERT_TRUE(SaveSettings(dir.File("bad_format.cfg"), values));
  ASSERT_TRUE(test::WriteAllText(dir.File("not.cfg"), "not xml"));
  const struct {
    std::string path;
    ErrorCode code;
  } cases[] = {{dir.File("missing.cfg"), ErrorCode::Io},
               {dir.path(), ErrorCode::Io},
               {dir.File("not.cfg"), ErrorCode::NotThisKind},
               {dir.File("bad_encoding.cfg"), ErrorCode::InvalidArgument},
               {dir.File("bad_format.cfg"), ErrorCode::InvalidArgument}};
  // Each failing load, whether unreadable, a directory, not settings, or unusable values, returns
  // its own code and leaves the request's source empty.
  for (const auto& c : cases) {
    Request untouched;
    EXPECT_EQ(LoadSettingsFile(c.path, untouched).code, c.code) << c.path;
    EXPECT_TRUE(untouched.source.empty());
  }
}

// Peak resident memory, in KiB, of a child process that builds `count` pairs of `size`-byte
// contents from a generator.
long ChildPeakKiB(const std::string& target, int count, size_t size) {
  // Forking gives each build a fresh process, so the peak resident size measured by wait4 belongs
  // to that build alone.
  const pid_t child = fork();
  if (child == 0) {
    struct Generator final : EntrySource {
      int next = 0, count = 0;
      size_t size = 0;
      bool Next(std::string& key, std::string& content) override {
        if (next == count) return false;
        // The same scrambled key order as SamplePairs.
        key = "key" + std::to_string(next * 7919 % count);
        content.assign(size, static_cast<char>('a' + next % 26));
        ++next;
        return true;
      }
    } generator;
    generator.count = count;
    generator.size = size;
    Request request;
    request.target = target;
    request.threads = 2;
    request.compression = Compression::Fast;
    // _exit ends the child without running the parent's exit-time handlers and test teardown a
    // second time.
    _exit(BuildEntries(request, generator).ok() ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  // -1 when waiting fails or the child's build failed, which the caller's checks reject.
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return usage.ru_maxrss;
}

// 256 MiB of contents go through a build whose peak stays far below them: the contents are
// spooled, not held.
TEST(BuildEntriesMemory, ContentsAreNotHeldInMemory) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer keeps freed memory in quarantine (up to 256 MiB), so the peak measures
  // the sanitizer, not the build.
  GTEST_SKIP() << "peak memory is not the build's under AddressSanitizer";
#endif
  test::TempDir dir;
  // 1024 contents of 4096 bytes make 4 MiB; 65536 make 256 MiB.
  const long small = ChildPeakKiB(dir.File("small.qlx"), 1024, 4096);
  const long large = ChildPeakKiB(dir.File("large.qlx"), 65536, 4096);
  ASSERT_GT(small, 0);
  ASSERT_GT(large, 0);
  std::printf("peak RSS: %ld KiB for 4 MiB of contents, %ld KiB for 256 MiB\n", small, large);
  // Sixty-four times more content may raise the peak by less than 64 MiB (64*1024 KiB).
  EXPECT_LT(large - small, 64 * 1024);
}

}  // namespace
}  // namespace qlx
