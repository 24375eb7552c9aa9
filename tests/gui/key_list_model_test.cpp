// The preview's word list on a dictionary of two million keys, written straight through the
// engine's section writers: every key reachable, End at the last one at once, rows that agree
// with qlxinfo --list, and memory that stays flat while the list is scrolled end to end.
#include "gui/key_list_model.h"

#include <gtest/gtest.h>

#include <QListView>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "format/entry_store.h"
#include "format/header.h"
#include "format/key_section.h"
#include "format/record_section.h"
#include "io/byte_sink.h"
#include "reader/qlx_reader.h"
#include "support/temp_dir.h"

namespace qlx::test {
namespace {

constexpr int kKeys = 2000000;
constexpr int kTwiceEvery = 997;  // every 997th key has a second entry

std::string KeyOf(int i) {
  char key[16];
  std::snprintf(key, sizeof key, "k%07d", i);
  return key;
}

// Writes the file in one pass of the section writers, without a source to parse.
bool WriteManyKeys(const std::string& path) {
  ZDBStore_T<char> store;
  store.threads = 2;
  store.compression = Compression::Fast;  // the test reads the file, it need not be small
  static const uint8_t kContent[] = {'x', 0};
  for (int i = 0; i < kKeys; ++i) {
    const std::string key = KeyOf(i);
    for (int n = i % kTwiceEvery == 0 ? 2 : 1; n > 0; --n)
      store.StoreContent(store.AddEntry(key, key), kContent, sizeof kContent);
  }
  store.Prepare(
      u"<Dictionary GeneratedByEngineVersion=\"2.0\" RequiredEngineVersion=\"2.0\" "
      u"Format=\"Html\" KeyCaseSensitive=\"No\" StripKey=\"No\" Encoding=\"UTF-8\" "
      u"Title=\"Two million\"/>\r\n");
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  FileSink target(file);
  ConvertProgress progress;
  const auto quiet = [](const ConvertProgress&) { return false; };
  const bool written =
      WriteHeader(store, target) == WriteResult::Success &&
      WriteKeySection(store, target, progress, quiet) == WriteResult::Success &&
      WriteRecordSection(store, nullptr, target, progress, quiet) == WriteResult::Success;
  return std::fclose(file) == 0 && written;
}

// Resident memory of this process in KiB.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

TEST(KeyListModel, TwoMillionKeysAreAllReachableAndScrollingKeepsMemoryFlat) {
  TempDir dir;
  const std::string path = dir.File("many.qlx");
  ASSERT_TRUE(WriteManyKeys(path));
  ReadFault fault;
  std::unique_ptr<QlxReader> reader = OpenQlxFile(path, fault);
  ASSERT_TRUE(reader) << fault.Describe();
  ASSERT_EQ(reader->entryCount(), uint64_t{kKeys} + (kKeys + kTwiceEvery - 1) / kTwiceEvery);
  ASSERT_GT(reader->keyBlocks().size(), 100u);

  Error error;
  std::unique_ptr<Reader> opened = Reader::Open(path, error);
  ASSERT_TRUE(opened) << error.message;
  KeyListModel model(*opened);
  ASSERT_TRUE(model.Load().ok());
  ASSERT_EQ(model.rowCount(), kKeys);

  // The rows agree with qlxinfo's list of the file, each run of equal keys once.
  QProcess info;
  info.start(QStringLiteral(QLXINFO_PATH),
             {QStringLiteral("--list"), QString::fromStdString(path)});
  ASSERT_TRUE(info.waitForFinished(60000));
  ASSERT_EQ(info.exitCode(), 0);
  QList<QByteArray> listed = info.readAllStandardOutput().split('\n');
  if (!listed.isEmpty() && listed.back().isEmpty()) listed.removeLast();
  listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
  ASSERT_EQ(listed.size(), kKeys);
  std::mt19937 random(22);
  std::uniform_int_distribution<int> anyRow(0, kKeys - 1);
  for (int round = 0; round < 50; ++round) {
    const int row = anyRow(random);
    EXPECT_EQ(model.KeyAt(row), QString::fromUtf8(listed[row])) << row;
  }
  EXPECT_EQ(model.KeyAt(kKeys - 1), QString::fromStdString(KeyOf(kKeys - 1)));
  EXPECT_EQ(model.PlaceOf(QStringLiteral("k1234567")), 1234567);
  EXPECT_EQ(model.RowOf(QStringLiteral("k0000997")), 997);  // a key written twice
  listed.clear();
  listed.squeeze();

  // A list over the model: End goes to the last key at once, and the scroll bar spans it all.
  QListView list;
  list.setUniformItemSizes(true);
  list.setModel(&model);
  list.resize(240, 400);
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  list.setFocus();
  list.setCurrentIndex(model.index(0));
  QTest::keyClick(&list, Qt::Key_End);
  EXPECT_EQ(list.currentIndex().row(), kKeys - 1);
  EXPECT_EQ(list.currentIndex().data().toString(), QString::fromStdString(KeyOf(kKeys - 1)));
  QScrollBar* bar = list.verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_GT(bar->maximum(), kKeys - 100);

  // Scroll through the whole file in jumps, painting each screen: after a first round the
  // memory in use no longer grows, and the list keeps a bounded number of rows.
  const auto scrollAll = [&](int offset) {
    for (int step = 0; step < 400; ++step) {
      bar->setValue(static_cast<int>(int64_t{bar->maximum()} * step / 400) + offset);
      list.viewport()->repaint();
    }
  };
  scrollAll(0);
  const long before = ResidentKiB();
  scrollAll(7);
  scrollAll(13);
  const long after = ResidentKiB();
  ASSERT_GT(before, 0);
  EXPECT_LT(after - before, 8 * 1024) << before << " KiB before, " << after << " KiB after";
  EXPECT_LE(model.CachedRows(), KeyListModel::kCachedRows);
}

}  // namespace
}  // namespace qlx::test
