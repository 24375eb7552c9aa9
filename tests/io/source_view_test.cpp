// Reading source contents by offset in batches: ranges within the size taken at the start,
// the first failing request of a batch, short files, batches larger than the ring, through
// the io_uring, the pread fallback (forced, or for a ring the kernel refuses) and the stream
// fallback.
#include "io/source_view.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qlx {
namespace {

using Bytes = std::vector<uint8_t>;

const std::string kText = "0123456789abcdefghij";

// A way of reading: the view's options, and whether the source is an in-memory stream
// without a file descriptor.
struct Way {
  const char* name;
  SourceViewOptions options;
  bool memoryStream;
  SourceReadMethod expected;
};

SourceViewOptions RingOptions(unsigned entries = 256, size_t piece = size_t{1} << 30) {
  SourceViewOptions o;
  o.ringEntries = entries;
  o.maxPieceSize = piece;
  return o;
}

SourceViewOptions PreadOptions(size_t piece = size_t{1} << 30) {
  SourceViewOptions o = RingOptions(256, piece);
  o.useRing = false;
  return o;
}

const Way kWays[] = {
    {"Ring", RingOptions(), false, SourceReadMethod::Ring},
    // A tiny ring and tiny pieces: every request is split and queued over several submissions.
    {"RingOfTwoWithPiecesOfThree", RingOptions(2, 3), false, SourceReadMethod::Ring},
    {"Pread", PreadOptions(), false, SourceReadMethod::PositionalReads},
    {"PreadWithPiecesOfThree", PreadOptions(3), false, SourceReadMethod::PositionalReads},
    // More entries than any kernel gives a ring (at most 32768): setting it up fails, and the
    // view reads with pread instead.
    {"RefusedRingFallsBackToPread", RingOptions(1u << 20), false,
     SourceReadMethod::PositionalReads},
    {"MemoryStream", RingOptions(), true, SourceReadMethod::Stream},  // keep last
};

// The source of one test: a file in a temporary directory, or a memory stream.
class SourceFile {
 public:
  SourceFile(const std::string& text, bool memoryStream) : text_(text) {
    if (memoryStream) {
      file_ =
          text_.empty() ? fmemopen(nullptr, 1, "w+b") : fmemopen(text_.data(), text_.size(), "rb");
      return;
    }
    EXPECT_TRUE(test::WriteAllText(path(), text_));
    file_ = std::fopen(path().c_str(), "rb");
  }
  ~SourceFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  std::FILE* get() const { return file_; }
  std::string path() const { return dir_.File("src"); }

 private:
  test::TempDir dir_;
  std::string text_;
  std::FILE* file_ = nullptr;
};

class SourceViewWays : public ::testing::TestWithParam<Way> {
 protected:
  // A view over `text` read the parameter's way; null (and the test skipped) when this
  // machine cannot read that way.
  std::unique_ptr<SourceView> Open(const std::string& text) {
    source_ = std::make_unique<SourceFile>(text, GetParam().memoryStream);
    if (source_->get() == nullptr) {
      ADD_FAILURE() << "cannot open the source";
      return nullptr;
    }
    auto view = std::make_unique<SourceView>(source_->get(), GetParam().options);
    if (view->method() != GetParam().expected) {
      if (GetParam().expected == SourceReadMethod::Ring) return nullptr;  // no io_uring here
      ADD_FAILURE() << "read method " << static_cast<int>(view->method());
    }
    return view;
  }
  std::string path() const { return source_->path(); }

 private:
  std::unique_ptr<SourceFile> source_;
};

// Files only: they can grow and shrink under the view.
class SourceViewFileWays : public SourceViewWays {};

void PrintTo(const Way& way, std::ostream* out) { *out << way.name; }

#define OPEN_OR_SKIP(view, text) \
  auto view = Open(text);        \
  if (HasFailure()) return;      \
  if (!view) GTEST_SKIP() << "io_uring cannot be set up here";

struct RangeCase {
  uint64_t offset;
  size_t length;
  bool ok;
};

const RangeCase kRanges[] = {
    {0, 20, true},  // the whole file
    {5, 3, true},
    {19, 1, true},               // the last byte
    {20, 0, true},               // empty range at the end
    {7, 0, true},                // empty range inside
    {18, 3, false},              // one byte past the end
    {21, 0, false},              // an empty range that starts past the end
    {UINT64_MAX - 1, 4, false},  // offset + length wraps around
};

// Each range alone: its bytes, nothing written past it, refusal outside the file.
TEST_P(SourceViewWays, ReadsRangesWithinItsSize) {
  OPEN_OR_SKIP(view, kText);
  EXPECT_EQ(view->size(), 20u);
  for (const RangeCase& c : kRanges) {
    Bytes buffer(c.length + 1, 0xEE);
    EXPECT_EQ(view->Read(c.offset, c.length, buffer.data()), c.ok) << c.offset << "+" << c.length;
    if (!c.ok) continue;
    EXPECT_EQ(std::string(buffer.begin(), buffer.end() - 1), kText.substr(c.offset, c.length));
    EXPECT_EQ(buffer.back(), 0xEE) << "written past the range";
  }
}

// Builds one request per case, destinations side by side with a guard byte after each.
struct Batch {
  std::vector<ReadRequest> requests;
  Bytes buffer;
  std::vector<size_t> at;

  explicit Batch(const std::vector<RangeCase>& cases) {
    size_t total = 0;
    for (const RangeCase& c : cases) {
      at.push_back(total);
      total += c.length + 1;
    }
    buffer.assign(total, 0xEE);
    for (size_t i = 0; i < cases.size(); ++i) {
      requests.push_back({cases[i].offset, cases[i].length, buffer.data() + at[i]});
    }
  }
  std::string Got(size_t i) const {
    return std::string(buffer.begin() + at[i], buffer.begin() + at[i] + requests[i].length);
  }
  uint8_t Guard(size_t i) const { return buffer[at[i] + requests[i].length]; }
};

// The valid ranges together in one batch, in an order that is random in the file.
TEST_P(SourceViewWays, BatchFillsEveryDestination) {
  OPEN_OR_SKIP(view, kText);
  const std::vector<RangeCase> cases = {{12, 5, true}, {0, 20, true}, {19, 1, true},
                                        {3, 0, true},  {20, 0, true}, {1, 9, true}};
  Batch batch(cases);
  size_t failed = 99;
  ASSERT_TRUE(view->ReadMany(batch.requests, &failed));
  EXPECT_EQ(failed, 99u) << "untouched on success";
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(batch.Got(i), kText.substr(cases[i].offset, cases[i].length)) << i;
    EXPECT_EQ(batch.Guard(i), 0xEE) << i;
  }
  EXPECT_TRUE(view->ReadMany({}));
}

// A batch fails as a read of its requests one by one would: the first failing request in
// the batch's order is named, whatever fails after it, and the requests before it are read.
TEST_P(SourceViewWays, BatchNamesItsFirstFailingRequest) {
  OPEN_OR_SKIP(view, kText);
  const std::vector<std::vector<RangeCase>> batches = {
      {{0, 4, true}, {18, 3, false}, {2, 2, true}},
      {{0, 4, true}, {5, 5, true}, {21, 0, false}, {30, 1, false}},
      {{UINT64_MAX - 1, 4, false}},
      {{4, 4, true}, {9, 1, true}, {15, 6, false}, {0, 1, true}, {19, 9, false}},
  };
  for (size_t b = 0; b < batches.size(); ++b) {
    Batch batch(batches[b]);
    size_t expected = 0;
    while (batches[b][expected].ok) ++expected;
    size_t failed = 99;
    EXPECT_FALSE(view->ReadMany(batch.requests, &failed)) << b;
    EXPECT_EQ(failed, expected) << b;
    for (size_t i = 0; i < expected; ++i) {
      EXPECT_EQ(batch.Got(i), kText.substr(batches[b][i].offset, batches[b][i].length)) << b;
    }
  }
}

// Bytes appended after the view was made are outside it.
TEST_P(SourceViewFileWays, SizeIsTakenAtTheStart) {
  OPEN_OR_SKIP(view, kText);
  std::FILE* append = std::fopen(path().c_str(), "ab");
  ASSERT_NE(append, nullptr);
  EXPECT_EQ(std::fwrite("more", 1, 4, append), 4u);
  std::fclose(append);
  Bytes got(4);
  EXPECT_FALSE(view->Read(20, 4, got.data()));
  EXPECT_TRUE(view->Read(16, 4, got.data()));
  EXPECT_EQ(got, Bytes({'g', 'h', 'i', 'j'}));
}

// A source shortened by another program after the view was made: the reads that reach past
// the new end fail cleanly, the first of them is named, and the rest still reads.
TEST_P(SourceViewFileWays, SourceShortenedLaterFailsTheRead) {
  std::string big(3 * 65536, 'x');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  OPEN_OR_SKIP(view, big);
  ASSERT_EQ(truncate(path().c_str(), 100), 0);
  const std::vector<RangeCase> cases = {{0, 50, true},         {10, 90, true},
                                        {90, 20, false},       {2 * 65536, 1000, false},
                                        {3 * 65536, 1, false}, {5, 5, true}};
  Batch batch(cases);
  size_t failed = 99;
  EXPECT_FALSE(view->ReadMany(batch.requests, &failed));
  EXPECT_EQ(failed, 2u);  // starts before the new end, runs past it
  EXPECT_EQ(batch.Got(0), big.substr(0, 50));
  EXPECT_EQ(batch.Got(1), big.substr(10, 90));
  // Outside the size taken at the start, before a request the shortened file fails.
  Batch outsideFirst({{0, 10, true}, {3 * 65536, 1, false}, {2 * 65536, 1000, false}});
  EXPECT_FALSE(view->ReadMany(outsideFirst.requests, &failed));
  EXPECT_EQ(failed, 1u);
  Bytes got(1000);
  EXPECT_FALSE(view->Read(2 * 65536, 1000, got.data()));
  EXPECT_TRUE(view->Read(0, 100, got.data()));
  EXPECT_EQ(std::string(got.begin(), got.begin() + 100), big.substr(0, 100));
}

TEST_P(SourceViewWays, EmptyFileHasOnlyTheEmptyRange) {
  OPEN_OR_SKIP(view, "");
  Bytes got(1);
  EXPECT_EQ(view->size(), 0u);
  EXPECT_TRUE(view->Read(0, 0, got.data()));
  EXPECT_FALSE(view->Read(0, 1, got.data()));
}

// Many more requests than the ring holds, of every length, in scattered order.
TEST_P(SourceViewWays, LargeBatchReadsEveryRequest) {
  std::string text(50000, ' ');
  uint32_t x = 7;
  for (char& c : text) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  OPEN_OR_SKIP(view, text);
  std::vector<RangeCase> cases;
  for (size_t i = 0; i < 700; ++i) {
    const size_t length = (i * 37) % 300;
    cases.push_back({(i * 7919) % (text.size() - length), length, true});
  }
  Batch batch(cases);
  ASSERT_TRUE(view->ReadMany(batch.requests));
  for (size_t i = 0; i < cases.size(); ++i) {
    ASSERT_EQ(batch.Got(i), text.substr(cases[i].offset, cases[i].length)) << i;
    ASSERT_EQ(batch.Guard(i), 0xEE) << i;
  }
}

std::string WayName(const ::testing::TestParamInfo<Way>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Ways, SourceViewWays, ::testing::ValuesIn(kWays), WayName);
INSTANTIATE_TEST_SUITE_P(Ways, SourceViewFileWays,
                         ::testing::ValuesIn(kWays, kWays + std::size(kWays) - 1), WayName);

// The reason for the ring: a batch costs a few system calls, not one per request, and a
// batch larger than the ring one submission per ring-full. Pread costs one per request.
TEST(SourceView, RingReadsABatchWithFewSystemCalls) {
  SourceFile source(std::string(8192, 'q'), false);
  ASSERT_NE(source.get(), nullptr);
  std::vector<RangeCase> cases;
  for (size_t i = 0; i < 100; ++i) cases.push_back({(i * 61) % 8000, 40, true});

  SourceView ring(source.get(), RingOptions());
  if (ring.method() != SourceReadMethod::Ring) GTEST_SKIP() << "io_uring cannot be set up here";
  Batch one(cases);
  ASSERT_TRUE(ring.ReadMany(one.requests));
  EXPECT_LE(ring.readCalls(), 2u);

  SourceView small(source.get(), RingOptions(8));
  Batch two(cases);
  ASSERT_TRUE(small.ReadMany(two.requests));
  EXPECT_GE(small.readCalls(), 13u);  // 100 reads, 8 at a time
  EXPECT_LE(small.readCalls(), 26u);

  SourceView pread(source.get(), PreadOptions());
  EXPECT_EQ(pread.method(), SourceReadMethod::PositionalReads);
  Batch three(cases);
  ASSERT_TRUE(pread.ReadMany(three.requests));
  EXPECT_EQ(pread.readCalls(), 100u);
  EXPECT_EQ(one.buffer, three.buffer);
  EXPECT_EQ(two.buffer, three.buffer);
}

}  // namespace
}  // namespace qlx
