// The ordered block pipeline: order of appends, bounded blocks in flight, and how gather
// failures, append stops and exceptions end a run, for several thread counts.
#include "format/block_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "support/read_back.h"

namespace qlx {
namespace {

using Bytes = std::vector<uint8_t>;

// Block i holds i+1 repetitions of a short text that names it, so every block differs.
Bytes BlockContent(size_t index) {
  const std::string line = "block " + std::to_string(index) + ";";
  Bytes out;
  for (size_t r = 0; r <= index % 50; ++r) out.insert(out.end(), line.begin(), line.end());
  return out;
}

// Records what the pipeline did with a run of blocks.
struct Recorder {
  size_t failAt = SIZE_MAX;  // gather of this block fails
  size_t stopAt = SIZE_MAX;  // append of this block answers Interrupted
  std::vector<size_t> gathered;
  std::vector<size_t> appended;
  std::vector<WriteResult> statuses;
  size_t maxAhead = 0;  // most blocks gathered but not yet appended
  std::vector<std::string> faults;

  GatherBlockFn Gather() {
    return [this](PipelineBlock& block) {
      gathered.push_back(block.index);
      maxAhead = std::max(maxAhead, gathered.size() - appended.size());
      block.currentEntry = block.index;
      if (block.index == failAt) {
        block.status = WriteResult::ReadFromFileFailed;
        return;
      }
      const Bytes content = BlockContent(block.index);
      block.raw.insert(block.raw.end(), content.begin(), content.end());
    };
  }

  AppendBlockFn Append() {
    return [this](PipelineBlock& block) {
      appended.push_back(block.index);
      statuses.push_back(block.status);
      if (block.status != WriteResult::Success) return block.status;
      test::DecodedBlock decoded;
      const std::string e =
          test::DecodeBlock(block.packed.data(), block.packed.size(), block.rawSize, decoded);
      if (!e.empty() || decoded.bytes != BlockContent(block.index)) {
        faults.push_back("block " + std::to_string(block.index) + ": " +
                         (e.empty() ? "wrong bytes" : e));
      }
      return block.index == stopAt ? WriteResult::Interrupted : WriteResult::Success;
    };
  }
};

std::vector<size_t> Iota(size_t n) {
  std::vector<size_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = i;
  return out;
}

class BlockPipelineThreads : public ::testing::TestWithParam<unsigned> {};

TEST_P(BlockPipelineThreads, AppendsEveryBlockInOrderWithItsOwnBytes) {
  Recorder rec;
  EXPECT_EQ(RunBlockPipeline(200, GetParam(), rec.Gather(), rec.Append()), WriteResult::Success);
  EXPECT_EQ(rec.gathered, Iota(200));
  EXPECT_EQ(rec.appended, Iota(200));
  EXPECT_EQ(rec.faults, std::vector<std::string>{});
  // Memory stays bounded: never more than 2 x threads + 1 blocks between cut and append.
  EXPECT_LE(rec.maxAhead, 2 * size_t{GetParam()} + 1);
}

TEST_P(BlockPipelineThreads, GatherFailureComesAfterEveryEarlierBlock) {
  Recorder rec;
  rec.failAt = 37;
  EXPECT_EQ(RunBlockPipeline(200, GetParam(), rec.Gather(), rec.Append()),
            WriteResult::ReadFromFileFailed);
  EXPECT_EQ(rec.appended, Iota(38));  // the failed block is handed over last, in its turn
  EXPECT_EQ(rec.statuses.back(), WriteResult::ReadFromFileFailed);
  EXPECT_EQ(rec.gathered, Iota(38));  // nothing is cut after a failure
  EXPECT_EQ(rec.faults, std::vector<std::string>{});
}

TEST_P(BlockPipelineThreads, StopFromAppendEndsTheRun) {
  Recorder rec;
  rec.stopAt = 5;
  rec.failAt = 20;  // a later failure is never reported
  EXPECT_EQ(RunBlockPipeline(200, GetParam(), rec.Gather(), rec.Append()),
            WriteResult::Interrupted);
  EXPECT_EQ(rec.appended, Iota(6));
  EXPECT_LE(rec.gathered.size(), 6 + 2 * size_t{GetParam()} + 1);
}

TEST_P(BlockPipelineThreads, ThrowingGatherBecomesOutOfMemory) {
  Recorder rec;
  GatherBlockFn inner = rec.Gather();
  const GatherBlockFn gather = [&inner](PipelineBlock& block) {
    if (block.index == 3) throw std::bad_alloc();
    inner(block);
  };
  EXPECT_EQ(RunBlockPipeline(10, GetParam(), gather, rec.Append()), WriteResult::OutOfMemory);
  EXPECT_EQ(rec.appended, Iota(4));
}

// A failed block must not pass for written even if the appender answers Success.
TEST_P(BlockPipelineThreads, FailedBlockNeverCountsAsAppended) {
  Recorder rec;
  rec.failAt = 2;
  AppendBlockFn inner = rec.Append();
  const AppendBlockFn lenient = [&inner](PipelineBlock& block) {
    (void)inner(block);
    return WriteResult::Success;
  };
  EXPECT_EQ(RunBlockPipeline(10, GetParam(), rec.Gather(), lenient),
            WriteResult::ReadFromFileFailed);
  EXPECT_EQ(rec.appended, Iota(3));
}

INSTANTIATE_TEST_SUITE_P(Threads, BlockPipelineThreads, ::testing::Values(1u, 2u, 4u, 8u));

TEST(BlockPipeline, NoBlocksMeansNoCalls) {
  Recorder rec;
  EXPECT_EQ(RunBlockPipeline(0, 4, rec.Gather(), rec.Append()), WriteResult::Success);
  EXPECT_TRUE(rec.gathered.empty());
  EXPECT_TRUE(rec.appended.empty());
}

TEST(BlockPipeline, ZeroThreadsMeansOnePerCore) {
  EXPECT_GE(ResolveThreadCount(0), 1u);
  EXPECT_EQ(ResolveThreadCount(1), 1u);
  EXPECT_EQ(ResolveThreadCount(3), 3u);
}

}  // namespace
}  // namespace qlx
