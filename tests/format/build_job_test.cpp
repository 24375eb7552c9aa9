// The build job: its defaults.
#include "format/build_job.h"

#include <gtest/gtest.h>

namespace qlx {
namespace {

template <class C>
class BuildJobTest : public ::testing::Test {};
using CodeUnits = ::testing::Types<char, char16_t>;
// Runs every test below once with char and once with char16_t code units, so both BuildJob_T
// instantiations are checked.
TYPED_TEST_SUITE(BuildJobTest, CodeUnits);

TYPED_TEST(BuildJobTest, StartsEmptyWithDefaultBlockSizes) {
  // A value-initialised job with no fields set, so each check reads a default.
  const BuildJob_T<TypeParam> job;
  EXPECT_TRUE(job.sourcePath.empty() && job.targetPath.empty() && job.dataDir.empty());
  EXPECT_TRUE(job.format.empty() && job.encoding.empty() && job.filters.empty());
  EXPECT_TRUE(job.styleSheet.empty());
  EXPECT_EQ(job.codePage, 0);
  EXPECT_EQ(job.sourceFormat, 0);
  EXPECT_FALSE(job.keyCaseSensitive || job.contentsInMemory || job.phonetic || job.compact ||
               job.rightToLeft || job.isDataArchive || job.stripKey);
  EXPECT_TRUE(job.store.entries.empty());
  // The store's block sizes default to 16384 and 65536 bytes, the same values the entry store
  // tests expect from a bare ZDBStore_T.
  EXPECT_EQ(job.store.keyBlockSize, 16384u);
  EXPECT_EQ(job.store.recordBlockSize, 65536u);
}

}  // namespace
}  // namespace qlx
