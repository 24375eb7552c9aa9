// The preview window on a dictionary built in the test: keys by prefix a page at a time,
// entries with their styles, archive images, links with Back and Forward, the header's page,
// damaged files and a damaged block.
#include "gui/preview_window.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <vector>

#include "fake_prompts.h"
#include "gui_test_util.h"
#include "preview_fixture.h"

namespace qlx::test {
namespace {

std::vector<QTextFragment> Fragments(const QTextDocument& document) {
  std::vector<QTextFragment> all;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) all.push_back(it.fragment());
  return all;
}

QStringList ListedKeys(const QListWidget& list) {
  QStringList keys;
  for (int i = 0; i < list.count(); ++i) keys << list.item(i)->text();
  return keys;
}

class PreviewWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    path_ = QString::fromStdString(BuildPreviewDictionary(*dir_));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { ASSERT_FALSE(path_.isEmpty()); }

  CPreviewWindow& OpenPreview(const QString& path = path_) {
    window_ = CPreviewWindow::Open(path, prompts_);
    EXPECT_NE(window_, nullptr);
    if (window_) window_->show();
    return *window_;
  }
  template <class T>
  T* C(const char* name) {
    T* control = Control<T>(*window_, name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  QString Shown() { return C<QTextBrowser>("content")->toPlainText().trimmed(); }

  static TempDir* dir_;
  static QString path_;
  FakePrompts prompts_;
  std::unique_ptr<CPreviewWindow> window_;
};

TempDir* PreviewWindowTest::dir_ = nullptr;
QString PreviewWindowTest::path_;

TEST_F(PreviewWindowTest, TypedPrefixListsMatchingKeysInFileOrderAPageAtATime) {
  OpenPreview();
  auto* search = C<QLineEdit>("search");
  auto* keys = C<QListWidget>("keys");
  QTest::keyClicks(search, QStringLiteral("ap"));
  EXPECT_EQ(ListedKeys(*keys), (QStringList{"apple", "apricot"}));
  search->setText(QStringLiteral("B"));  // keys are case-sensitive in this file
  EXPECT_EQ(ListedKeys(*keys), (QStringList{"Banana split"}));
  search->setText(QStringLiteral("zz"));
  EXPECT_EQ(keys->count(), 0);

  // Many matches: a first page, then more as the list is scrolled to its end.
  search->setText(QStringLiteral("word"));
  const int firstPage = keys->count();
  EXPECT_GT(firstPage, 0);
  EXPECT_LT(firstPage, kPreviewWords);
  for (int round = 0; round < 10 && keys->count() < kPreviewWords; ++round) {
    keys->verticalScrollBar()->setValue(keys->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
  }
  QStringList expected;
  for (int i = 0; i < kPreviewWords; ++i) expected << QString::fromStdString(WordKey(i));
  EXPECT_EQ(ListedKeys(*keys), expected);
  // A new prefix while a key near the end is chosen lists only the new matches.
  keys->setCurrentRow(keys->count() - 1);
  search->setText(QStringLiteral("ap"));
  EXPECT_EQ(ListedKeys(*keys), (QStringList{"apple", "apricot"}));
  EXPECT_TRUE(prompts_.messages.empty());
}

TEST_F(PreviewWindowTest, ChosenKeyShowsItsContentWithStylesExpanded) {
  OpenPreview();
  C<QLineEdit>("search")->setText(QStringLiteral("apricot"));
  C<QListWidget>("keys")->setCurrentRow(0);
  EXPECT_EQ(window_->CurrentWord(), QStringLiteral("apricot"));
  EXPECT_EQ(Shown(), QStringLiteral("apricotan orange fruit"));  // no marker left
  bool boldKeyword = false, italicDefinition = false;
  for (const QTextFragment& f : Fragments(*C<QTextBrowser>("content")->document())) {
    if (f.text() == QStringLiteral("apricot"))
      boldKeyword = f.charFormat().fontWeight() == QFont::Bold;
    if (f.text().trimmed() == QStringLiteral("an orange fruit"))
      italicDefinition = f.charFormat().fontItalic();
  }
  EXPECT_TRUE(boldKeyword);
  EXPECT_TRUE(italicDefinition);
}

TEST_F(PreviewWindowTest, ImagesComeFromTheArchiveAndMissingOnesShowAsMissing) {
  OpenPreview();
  window_->Find(QStringLiteral("apple"));
  QTextDocument* document = C<QTextBrowser>("content")->document();
  std::vector<QImage> images;
  for (const QTextFragment& f : Fragments(*document)) {
    if (!f.charFormat().isImageFormat()) continue;
    const QString name = f.charFormat().toImageFormat().name();
    images.push_back(document->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>());
  }
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].size(), QSize(7, 5));  // "img/Red.png" is the key \img\red.png
  EXPECT_EQ(images[0].pixelColor(3, 2), QColor(255, 0, 0));
  EXPECT_EQ(images[1], CPreviewWindow::MissingImage());
  // Sounds and other files are listed with what the archive holds, and nothing was asked.
  EXPECT_TRUE(Shown().contains(QStringLiteral("sound://snd/apple.wav - in the data archive")));
  EXPECT_TRUE(Shown().contains(QStringLiteral("snd/gone.wav - missing")));
  EXPECT_TRUE(prompts_.messages.empty());
}

TEST_F(PreviewWindowTest, EntryLinkIsFollowedAsWrittenAndBackAndForwardReturn) {
  OpenPreview();
  window_->Find(QStringLiteral("apple"));
  auto* content = C<QTextBrowser>("content");
  auto* back = C<QPushButton>("back");
  auto* forward = C<QPushButton>("forward");
  EXPECT_FALSE(back->isEnabled());

  // Click the link where it is drawn.
  QTextCursor cursor(content->document());
  for (const QTextFragment& f : Fragments(*content->document()))
    if (f.charFormat().isAnchor() && f.text() == QStringLiteral("Banana split"))
      cursor.setPosition(f.position() + 2);
  ASSERT_GT(cursor.position(), 0);
  const QPoint at = content->cursorRect(cursor).center();
  QTest::mouseClick(content->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  ASSERT_TRUE(WaitFor([&] { return window_->CurrentWord() == QStringLiteral("Banana split"); }));
  EXPECT_EQ(Shown(), QStringLiteral("Banana splita dessert"));  // not "banana split"
  EXPECT_TRUE(back->isEnabled());
  EXPECT_FALSE(forward->isEnabled());

  QTest::mouseClick(back, Qt::LeftButton);
  EXPECT_EQ(window_->CurrentWord(), QStringLiteral("apple"));
  EXPECT_TRUE(Shown().startsWith(QStringLiteral("applea red fruit")));
  EXPECT_TRUE(forward->isEnabled());
  QTest::mouseClick(forward, Qt::LeftButton);
  EXPECT_EQ(Shown(), QStringLiteral("Banana splita dessert"));

  // A new page after going back drops the pages ahead.
  window_->GoBack();
  window_->ShowWord(QStringLiteral("apricot"));
  EXPECT_FALSE(forward->isEnabled());
}

TEST_F(PreviewWindowTest, AboutShowsTheHeadersTitleAndDescription) {
  OpenPreview();
  EXPECT_TRUE(window_->windowTitle().contains(QStringLiteral("Fruit & more")));
  C<QLineEdit>("search")->setText(QStringLiteral(":About"));
  EXPECT_EQ(window_->CurrentWord(), QStringLiteral(":About"));
  EXPECT_EQ(Shown(), QStringLiteral("Fruit & more\nA test dictionary\nsecond line"));
  window_->ShowWord(QStringLiteral("no such word"));
  EXPECT_TRUE(Shown().contains(QStringLiteral("no such word is not in this dictionary.")));
}

TEST_F(PreviewWindowTest, UnreadableFileShowsTheReadersMessageAndOpensNothing) {
  const std::vector<uint8_t> good = ReadAllBytes(path_.toStdString());
  ASSERT_GT(good.size(), 100u);
  std::vector<uint8_t> badHeader = good;
  badHeader[10] ^= 0x55;
  const std::vector<uint8_t> cut(good.begin(), good.begin() + good.size() / 2);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  for (const Case& c : {Case{"text.qlx", {'h', 'e', 'l', 'l', 'o'}}, Case{"header.qlx", badHeader},
                        Case{"cut.qlx", cut}}) {
    const std::string file = dir_->File(c.name);
    ASSERT_TRUE(WriteAllBytes(file, c.bytes));
    ReadFault expected;
    ASSERT_EQ(OpenQlxFile(file, expected), nullptr) << c.name;
    prompts_.messages.clear();
    EXPECT_EQ(CPreviewWindow::Open(QString::fromStdString(file), prompts_), nullptr) << c.name;
    ASSERT_EQ(prompts_.messages.size(), 1u) << c.name;
    EXPECT_TRUE(prompts_.messages[0].text.contains(QString::fromStdString(expected.Describe())))
        << prompts_.messages[0].text.toStdString();
  }
  // A data archive is no dictionary either.
  prompts_.messages.clear();
  EXPECT_EQ(CPreviewWindow::Open(QString::fromStdString(dir_->File("dict.qld")), prompts_),
            nullptr);
  EXPECT_EQ(prompts_.messages.size(), 1u);
}

TEST_F(PreviewWindowTest, DamagedBlockShowsItsErrorWhileOtherEntriesStillShow) {
  const std::string copy = dir_->File("damaged.qlx");
  std::vector<uint8_t> bytes = ReadAllBytes(path_.toStdString());
  ReadFault fault;
  std::unique_ptr<QlxReader> reader = OpenQlxFile(path_.toStdString(), fault);
  ASSERT_TRUE(reader);
  ASSERT_GE(reader->recordBlocks().size(), 2u);
  const RecordBlockInfo& last = reader->recordBlocks().back();
  bytes[last.fileOffset + last.compressedSize / 2] ^= 0xFF;
  ASSERT_TRUE(WriteAllBytes(copy, bytes));

  std::unique_ptr<QlxReader> damaged = OpenQlxFile(copy, fault);
  ASSERT_TRUE(damaged);
  ReadFault expected;
  ASSERT_TRUE(damaged
                  ->Lookup(WordKey(kPreviewWords - 1),
                           [&](const EntryRef& e) {
                             std::vector<uint8_t> content;
                             expected =
                                 damaged->ReadContent(e.recordOffset, e.contentSize, content);
                             return false;
                           })
                  .ok());
  ASSERT_FALSE(expected.ok());

  OpenPreview(QString::fromStdString(copy));
  window_->Find(QString::fromStdString(WordKey(kPreviewWords - 1)));
  EXPECT_TRUE(Shown().contains(QString::fromStdString(expected.Describe())))
      << Shown().toStdString();
  window_->Find(QStringLiteral("apricot"));
  EXPECT_EQ(Shown(), QStringLiteral("apricotan orange fruit"));
  EXPECT_TRUE(prompts_.messages.empty());
}

TEST(PreviewNames, ArchivePathAndKeysFollowTheBuildsRules) {
  EXPECT_EQ(DataArchivePath(QStringLiteral("/out/dict.qlx")), QStringLiteral("/out/dict.qld"));
  EXPECT_EQ(DataArchivePath(QStringLiteral("/out/dict.QLX")), QStringLiteral("/out/dict.QLX.qld"));
  EXPECT_EQ(DataArchivePath(QStringLiteral("/a.qlx/dict")), QStringLiteral("/a.qld"));
  EXPECT_EQ(ArchiveKeyOf(QStringLiteral("img/a.png")), QStringLiteral("\\img\\a.png"));
  EXPECT_EQ(ArchiveKeyOf(QStringLiteral("/img/a.png")), QStringLiteral("\\img\\a.png"));
  EXPECT_EQ(ArchiveKeyOf(QStringLiteral("\\a.png")), QStringLiteral("\\a.png"));
  EXPECT_EQ(ArchiveKeyOf(QStringLiteral("sound://snd/x.wav")), QStringLiteral("\\snd\\x.wav"));
}

}  // namespace
}  // namespace qlx::test
