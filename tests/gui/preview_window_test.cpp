// The preview window on a dictionary built in the test: keys by prefix a page at a time,
// entries with their styles, archive images, links with Back and Forward, the header's page,
// damaged files and a damaged block.
#include "gui/preview_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMediaPlayer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <filesystem>
#include <map>
#include <vector>

#include "fake_prompts.h"
#include "gui/key_list_model.h"
#include "gui_test_util.h"
#include "preview_fixture.h"
#include "reader/qlx_reader.h"
#include "url_catcher.h"

namespace qlx::test {
namespace {

// Collects every fragment of every block in document order. A fragment ends where the character
// format changes, so each link text, image and styled run is a fragment of its own. Tests that
// index the result, such as images[0] for the first image, rely on that order.
std::vector<QTextFragment> Fragments(const QTextDocument& document) {
  std::vector<QTextFragment> all;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) all.push_back(it.fragment());
  return all;
}

// The keys of the file in its order, each run of equal keys once.
QStringList DistinctKeys(const QString& path) {
  // Reads the file through the engine's reader rather than the window, so the list is a reference
  // to compare the window's word list against.
  ReadFault fault;
  std::unique_ptr<QlxReader> reader = OpenQlxFile(path.toStdString(), fault);
  QStringList keys;
  // On an open failure the list is empty; the size check at 534 then fails instead of comparing
  // against nothing.
  if (!reader) return keys;
  EXPECT_TRUE(reader
                  ->ForEachEntry([&](const EntryRef& e) {
                    const QString key = QString::fromStdString(reader->ToUtf8(*e.key));
                    // Only neighbouring equal keys collapse, and the comparison is exact. The two
                    // "apple" entries give one key, while "Banana split" and "banana split" stay
                    // two keys. With the fixture that makes 6 keys from its 7 named entries, plus
                    // 450 words: 456.
                    if (keys.isEmpty() || keys.back() != key) keys << key;
                    return true;
                  })
                  .ok());
  return keys;
}

// The dictionary is built once for the whole suite and shared. Tests that need damaged or renamed
// files write copies under other names in the same folder, so dict.qlx and dict.qld stay as built
// for every test.
class PreviewWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Kept on the heap so the folder lives from the first test to the last. TearDownTestSuite
    // deletes it, and with it the built files and every copy.
    dir_ = new TempDir;
    // BuildPreviewDictionary returns an empty path when the build fails; SetUp then fails each
    // test before it touches the window.
    path_ = QString::fromStdString(BuildPreviewDictionary(*dir_));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { ASSERT_FALSE(path_.isEmpty()); }

  // Assigning to window_ destroys the window opened before it, so a test may open several files in
  // turn, as the archive cases at 758 do. A null result means the file was refused and prompts_
  // holds the reason.
  CPreviewWindow& OpenPreview(const QString& path = path_) {
    window_ = CPreviewWindow::Open(path, prompts_);
    EXPECT_NE(window_, nullptr);
    if (window_) window_->show();
    if (window_) QApplication::setActiveWindow(window_.get());  // its shortcuts work
    return *window_;
  }
  template <class T>
  T* C(const char* name) {
    // Looked up again on each call rather than cached. A missing name is reported with the name,
    // so a renamed control shows up as a clear failure.
    T* control = Control<T>(*window_, name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  // The article as plain text, trimmed at both ends. Paragraph breaks come out as "\n", which the
  // About and welcome checks compare against.
  QString Shown() { return C<QTextBrowser>("content")->toPlainText().trimmed(); }
  // Clicks the link whose text is `text` where the view draws it.
  void ClickLink(const QString& text) {
    // The last anchor whose whole fragment text equals `text` wins, because the loop does not stop
    // at the first. Position + 1 puts the cursor inside the link rather than on its boundary with
    // the preceding text.
    auto* content = C<QTextBrowser>("content");
    QTextCursor cursor(content->document());
    for (const QTextFragment& f : Fragments(*content->document()))
      if (f.charFormat().isAnchor() && f.text() == text) cursor.setPosition(f.position() + 1);
    // A position of 0 means no matching link was found. A link at the very start would still give
    // position 1.
    ASSERT_GT(cursor.position(), 0) << text.toStdString();
    content->setTextCursor(cursor);
    // Scrolls the link into view first, so that links at the end of a long article are clicked
    // where they are drawn. This matters for the web, notes and apple links after zebra's 80
    // paragraphs.
    content->ensureCursorVisible();
    // cursorRect is in viewport coordinates, which is where the mouse click is delivered.
    const QPoint at = content->cursorRect(cursor).center();
    QTest::mouseClick(content->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }
  QListView* Keys() { return C<QListView>("keys"); }
  // The display text of the list's current row; empty when no row is current.
  QString CurrentKey() { return Keys()->currentIndex().data().toString(); }

  static TempDir* dir_;
  static QString path_;
  FakePrompts prompts_;
  std::unique_ptr<CPreviewWindow> window_;
};

// Out-of-class definitions of the suite-wide statics that SetUpTestSuite fills.
TempDir* PreviewWindowTest::dir_ = nullptr;
QString PreviewWindowTest::path_;

TEST_F(PreviewWindowTest, ChosenKeyShowsItsContentWithStylesExpanded) {
  OpenPreview();
  // Find selects the key in the list and shows its article without a link click.
  window_->Find(QStringLiteral("apricot"));
  EXPECT_EQ(window_->CurrentWord(), QStringLiteral("apricot"));
  EXPECT_EQ(Shown(), QStringLiteral("apricotan orange fruit"));  // no marker left
  // style.txt maps style 1 to <b> and style 2 to <i>, so the keyword `1`apricot must come out bold
  // and the definition `2`... italic.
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
  // Each image's pixels are read back from the document's resources under the name the image
  // format carries. This is what the view itself draws.
  QTextDocument* document = C<QTextBrowser>("content")->document();
  std::vector<QImage> images;
  for (const QTextFragment& f : Fragments(*document)) {
    if (!f.charFormat().isImageFormat()) continue;
    const QString name = f.charFormat().toImageFormat().name();
    images.push_back(document->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>());
  }
  // apple's first article holds exactly two <img> tags: img/Red.png, which is in the archive, and
  // img/none.png, which is not.
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].size(), QSize(7, 5));  // "img/Red.png" is the key \img\red.png
  EXPECT_EQ(images[0].pixelColor(3, 2), QColor(255, 0, 0));
  EXPECT_EQ(images[1], CPreviewWindow::MissingImage());
  // Sounds and other files are listed with what the archive holds, and nothing was asked.
  EXPECT_TRUE(Shown().contains(QStringLiteral("sound://snd/apple.wav - in the data archive")));
  EXPECT_TRUE(Shown().contains(QStringLiteral("snd/gone.wav - missing")));
  EXPECT_TRUE(prompts_.messages.empty());
}

// The check's findings are marked where they are drawn: a link to no entry struck through with
// a tooltip, a missing image with one naming it; links and images that are there stay plain.
TEST_F(PreviewWindowTest, BrokenLinksAndMissingImagesAreMarked) {
  OpenPreview();
  window_->Find(QStringLiteral("apple"));
  // Keyed by link text, so two links with the same text would keep only the last one's format.
  std::map<QString, std::pair<bool, QString>> links;  // text: struck through, tooltip
  std::vector<QString> imageTips;
  for (const QTextFragment& f : Fragments(*C<QTextBrowser>("content")->document())) {
    const QTextCharFormat format = f.charFormat();
    if (format.isImageFormat()) imageTips.push_back(format.toolTip());
    if (format.isAnchor()) links[f.text()] = {format.fontStrikeOut(), format.toolTip()};
  }
  // "quince" is no key of the dictionary, so its link is marked; "Banana split" is a key and stays
  // plain.
  EXPECT_EQ(links[QStringLiteral("quince")], std::make_pair(true, QStringLiteral("No such entry")));
  EXPECT_EQ(links[QStringLiteral("Banana split")], std::make_pair(false, QString()));
  ASSERT_EQ(imageTips.size(), 2u);
  EXPECT_EQ(imageTips[0], QString());  // img/Red.png is in the archive
  EXPECT_EQ(imageTips[1], QStringLiteral("Not in the data archive: img/none.png"));
}

TEST_F(PreviewWindowTest, EntryLinkIsFollowedAsWrittenAndBackAndForwardReturn) {
  OpenPreview();
  window_->Find(QStringLiteral("apple"));
  auto* back = C<QPushButton>("back");
  auto* forward = C<QPushButton>("forward");
  // The first page has nothing before it, so Back starts disabled.
  EXPECT_FALSE(back->isEnabled());

  ClickLink(QStringLiteral("Banana split"));
  // Waits on the event loop because the click's navigation need not be finished when mouseClick
  // returns.
  ASSERT_TRUE(WaitFor([&] { return window_->CurrentWord() == QStringLiteral("Banana split"); }));
  // The dictionary is case sensitive, and the link is followed exactly as written in the article.
  EXPECT_EQ(Shown(), QStringLiteral("Banana splita dessert"));  // not "banana split"
  EXPECT_TRUE(back->isEnabled());
  EXPECT_FALSE(forward->isEnabled());

  QTest::mouseClick(back, Qt::LeftButton);
  // Back returns to the first apple page, and only then does Forward become possible.
  EXPECT_EQ(window_->CurrentWord(), QStringLiteral("apple"));
  EXPECT_TRUE(Shown().startsWith(QStringLiteral("applea red fruit")));
  EXPECT_TRUE(forward->isEnabled());
  QTest::mouseClick(forward, Qt::LeftButton);
  EXPECT_EQ(Shown(), QStringLiteral("Banana splita dessert"));

  // A new page after going back drops the pages ahead.
  window_->GoBack();
  // History is now [apple, apricot]; the Banana split page that lay ahead is gone.
  window_->ShowWord(QStringLiteral("apricot"));
  EXPECT_FALSE(forward->isEnabled());
}

TEST_F(PreviewWindowTest, AboutShowsTheHeadersTitleAndDescription) {
  OpenPreview();
  EXPECT_TRUE(window_->windowTitle().contains(QStringLiteral("Fruit & more")));
  // Typing ":About" into the search field shows the header page, without a separate call.
  C<QLineEdit>("search")->setText(QStringLiteral(":About"));
  EXPECT_EQ(window_->CurrentWord(), QStringLiteral(":About"));
  // The title comes first, then the description with its markup reduced to text. Its "\r\n"
  // becomes a line break.
  EXPECT_EQ(Shown(), QStringLiteral("Fruit & more\nA test dictionary\nsecond line, see apricot"));
  // Its links work like an article's.
  ClickLink(QStringLiteral("apricot"));
  EXPECT_EQ(window_->CurrentWord(), QStringLiteral("apricot"));
  // An unknown word shows a page that says so, instead of an empty article.
  window_->ShowWord(QStringLiteral("no such word"));
  EXPECT_TRUE(Shown().contains(QStringLiteral("no such word is not in this dictionary.")));
}

TEST_F(PreviewWindowTest, UnreadableFileSaysWhyInWordsWithTheReadersDetailsAndOpensNothing) {
  const std::vector<uint8_t> good = ReadAllBytes(path_.toStdString());
  ASSERT_GT(good.size(), 100u);
  std::vector<uint8_t> badHeader = good;
  // Flips bits of one byte of the copy's header.
  badHeader[10] ^= 0x55;
  // The first half of the file, so the sections that follow the header are cut short.
  const std::vector<uint8_t> cut(good.begin(), good.begin() + good.size() / 2);
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool write;
    const char* said;
  };
  for (const Case& c :
       {Case{"text.qlx",
             {'h', 'e', 'l', 'l', 'o'},
             true,
             "text.qlx is not a dictionary file (.qlx)."},
        Case{"picture.qlx", png, true, "picture.qlx is not a dictionary file (.qlx)."},
        // The header's checksum no longer matches its text: damage, as the library reports it.
        Case{"header.qlx", badHeader, true, "header.qlx is damaged and cannot be previewed."},
        Case{"cut.qlx", cut, true, "cut.qlx is damaged and cannot be previewed."},
        Case{"absent.qlx", {}, false, "absent.qlx cannot be opened."}}) {
    // The absent case writes nothing, so the window fails at opening the file rather than at
    // reading it.
    const std::string file = dir_->File(c.name);
    if (c.write) {
      ASSERT_TRUE(WriteAllBytes(file, c.bytes));
    }
    // The engine's own reader must refuse each file too. Its description of the failure is what
    // the details of the window's message have to contain.
    ReadFault expected;
    ASSERT_EQ(OpenQlxFile(file, expected), nullptr) << c.name;
    prompts_.messages.clear();
    EXPECT_EQ(CPreviewWindow::Open(QString::fromStdString(file), prompts_), nullptr) << c.name;
    // Exactly one message per refused file. prompts_ is cleared first so an earlier case cannot be
    // counted.
    ASSERT_EQ(prompts_.messages.size(), 1u) << c.name;
    EXPECT_EQ(prompts_.messages[0].text, QString::fromLatin1(c.said));
    EXPECT_TRUE(prompts_.messages[0].details.contains(QString::fromStdString(expected.Describe())))
        << prompts_.messages[0].details.toStdString();
    // The message itself stays in words; byte-level detail belongs only in the details part.
    EXPECT_FALSE(prompts_.messages[0].text.contains(QStringLiteral("byte"))) << c.name;
  }
  // A data archive is no dictionary either.
  prompts_.messages.clear();
  // dict.qld is the data archive built next to dict.qlx.
  EXPECT_EQ(CPreviewWindow::Open(QString::fromStdString(dir_->File("dict.qld")), prompts_),
            nullptr);
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_EQ(prompts_.messages[0].text,
            QStringLiteral("dict.qld is a data archive (.qld), not a dictionary file (.qlx)."));
}

TEST_F(PreviewWindowTest, DamagedBlockShowsItsErrorWhileOtherEntriesStillShow) {
  const std::string copy = dir_->File("damaged.qlx");
  std::vector<uint8_t> bytes = ReadAllBytes(path_.toStdString());
  ReadFault fault;
  std::unique_ptr<QlxReader> reader = OpenQlxFile(path_.toStdString(), fault);
  ASSERT_TRUE(reader);
  // At least two record blocks are needed, so that damaging one leaves other entries readable.
  ASSERT_GE(reader->recordBlocks().size(), 2u);
  const RecordBlockInfo& last = reader->recordBlocks().back();
  // Flips every bit of one byte halfway through the last record block's compressed bytes.
  bytes[last.fileOffset + last.compressedSize / 2] ^= 0xFF;
  ASSERT_TRUE(WriteAllBytes(copy, bytes));

  // The copy still opens, because the damage is inside a record block and not in the header or key
  // section.
  std::unique_ptr<QlxReader> damaged = OpenQlxFile(copy, fault);
  ASSERT_TRUE(damaged);
  ReadFault expected;
  // Reads word0449's content with the engine directly. A failure here confirms that the damage
  // reached that word's block, and the fault text becomes the expected error.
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
  // apricot, which 525 shows unharmed, is still read, so one bad block spoils only what it holds.
  window_->Find(QStringLiteral("apricot"));
  EXPECT_EQ(Shown(), QStringLiteral("apricotan orange fruit"));
  // The block's error goes into the article; no message box is raised.
  EXPECT_TRUE(prompts_.messages.empty());
}

// ---- The word list -------------------------------------------------------------------------

TEST_F(PreviewWindowTest, ListShowsEveryDistinctKeyOnceInFileOrderWithTooltipsForLongOnes) {
  OpenPreview();
  const QStringList expected = DistinctKeys(path_);
  ASSERT_EQ(expected.size(), kPreviewWords + 6);  // "apple" is written twice
  QAbstractItemModel* model = Keys()->model();
  ASSERT_EQ(model->rowCount(), expected.size());
  QStringList shown;
  for (int row = 0; row < model->rowCount(); ++row) shown << model->index(row, 0).data().toString();
  EXPECT_EQ(shown, expected);

  // A key the list cuts short shows whole in its tooltip; a short one needs none.
  window_->resize(360, 260);
  // Lets the layout apply the new size before the tooltip check measures how much of a key fits.
  QCoreApplication::processEvents();
  const int longRow = static_cast<int>(expected.indexOf(
      QStringLiteral("a very long headword that a narrow word list cannot show whole")));
  ASSERT_GE(longRow, 0);
  // KeyToolTip gives the full key only when the list shortens it, and an empty string otherwise.
  EXPECT_EQ(KeyToolTip(*Keys(), model->index(longRow, 0)), expected[longRow]);
  EXPECT_EQ(KeyToolTip(*Keys(), model->index(expected.indexOf(QStringLiteral("apple")), 0)),
            QString());
}

TEST_F(PreviewWindowTest, TheArticleFollowsTypingAndEnterOpensTheFirstMatch) {
  OpenPreview();
  auto* search = C<QLineEdit>("search");
  search->setFocus();
  // After "ap" the first key with that prefix in file order is apple, and its article follows the
  // typing at once.
  QTest::keyClicks(search, QStringLiteral("ap"));
  EXPECT_EQ(CurrentKey(), QStringLiteral("apple"));
  EXPECT_TRUE(Shown().startsWith(QStringLiteral("applea red fruit")));
  EXPECT_TRUE(Shown().contains(QStringLiteral("a green one too")));  // both entries of apple
  QTest::keyClicks(search, QStringLiteral("r"));
  EXPECT_EQ(CurrentKey(), QStringLiteral("apricot"));
  EXPECT_EQ(Shown(), QStringLiteral("apricotan orange fruit"));
  // Choosing the matching row does not overwrite what was typed.
  EXPECT_EQ(search->text(), QStringLiteral("apr"));  // the field keeps what was typed
  QTest::keyClick(search, Qt::Key_Enter);
  EXPECT_EQ(window_->CurrentWord(), QStringLiteral("apricot"));
  // One page for the whole typing, and Enter adds none.
  EXPECT_EQ(window_->History(), QStringList{QStringLiteral("apricot")});
  EXPECT_TRUE(window_->windowTitle().startsWith(QStringLiteral("apricot - ")));

  // The next typing is a page of its own, also when it passes a word that is not there.
  search->clear();
  QTest::keyClicks(search, QStringLiteral("bq"));
  // The prefix "bq" matches no key, so the not-found page shows.
  EXPECT_TRUE(Shown().startsWith(QStringLiteral("bq is not in this dictionary.")));
  QTest::keyClick(search, Qt::Key_Backspace);
  QTest::keyClick(search, Qt::Key_Backspace);
  QTest::keyClicks(search, QStringLiteral("zeb"));
  // The "bq" page leaves no history entry. Typing "zeb" after erasing it reaches zebra, which is
  // added once.
  EXPECT_EQ(window_->History(), (QStringList{QStringLiteral("apricot"), QStringLiteral("zebra")}));
}

TEST_F(PreviewWindowTest, AWordThatIsNotThereShowsTheKeysAroundItsPlace) {
  OpenPreview();
  window_->Find(QStringLiteral("apple"));
  // Enter makes apple a page of the history, so Back has somewhere to return to below.
  QTest::keyClick(C<QLineEdit>("search"), Qt::Key_Enter);
  auto* search = C<QLineEdit>("search");
  for (const QString& typed : {QStringLiteral("applz"), QStringLiteral("wordz")}) {
    search->setText(typed);
    QTest::keyClick(search, Qt::Key_Enter);
    const QString shown = Shown();
    EXPECT_TRUE(shown.startsWith(typed + QStringLiteral(" is not in this dictionary.")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Did you mean:"))) << shown.toStdString();
    // A word that is not found leaves no row current, so the list does not suggest a match.
    EXPECT_FALSE(Keys()->currentIndex().isValid());
  }
  // "wordz" sorts after word0449 and before zebra: both are offered, as links.
  EXPECT_TRUE(Shown().contains(QStringLiteral("word0449, zebra")));
  // Such a page is not in the history; Back returns to the word before it.
  EXPECT_EQ(window_->History(), QStringList{QStringLiteral("apple")});
  ClickLink(QStringLiteral("zebra"));
  EXPECT_EQ(window_->History(), (QStringList{QStringLiteral("apple"), QStringLiteral("zebra")}));
  // Setting the text shows the not-found page for applz. That page is not in the history, so Back
  // from it goes to zebra, the last page recorded, and puts its word in the field.
  search->setText(QStringLiteral("applz"));
  window_->GoBack();
  EXPECT_EQ(window_->CurrentWord(), QStringLiteral("zebra"));
  EXPECT_EQ(search->text(), QStringLiteral("zebra"));
}

TEST_F(PreviewWindowTest, KeysMoveBetweenTheSearchFieldTheListAndTheArticle) {
  OpenPreview();
  auto* search = C<QLineEdit>("search");
  auto* find = C<QLineEdit>("find");
  // Find fills the search with a prefix that apricot matches first.
  window_->Find(QStringLiteral("apr"));
  // Down goes into the list, on the first match; the list's keys then move the row.
  QTest::keyClick(search, Qt::Key_Down);
  EXPECT_TRUE(Keys()->hasFocus());
  EXPECT_EQ(CurrentKey(), QStringLiteral("apricot"));
  // Down in the list moves to the next row. Article and field follow the row, as the next three
  // checks show.
  QTest::keyClick(Keys(), Qt::Key_Down);
  const QString next = CurrentKey();
  EXPECT_NE(next, QStringLiteral("apricot"));
  EXPECT_EQ(window_->CurrentWord(), next);
  EXPECT_EQ(search->text(), next);
  // Typing in the list goes on in the search field.
  QTest::keyClicks(Keys(), QStringLiteral("x"));
  EXPECT_TRUE(search->hasFocus());
  EXPECT_EQ(search->text(), next + QStringLiteral("x"));
  // Escape clears the search; Ctrl+L comes back to the field from anywhere.
  QTest::keyClick(search, Qt::Key_Escape);
  EXPECT_EQ(search->text(), QString());
  C<QTextBrowser>("content")->setFocus();
  QTest::keyClick(C<QTextBrowser>("content"), Qt::Key_L, Qt::ControlModifier);
  EXPECT_TRUE(search->hasFocus());

  // Ctrl+F finds text in the article, round its end, and Escape closes the bar.
  window_->ShowWord(QStringLiteral("zebra"));
  EXPECT_FALSE(find->isVisible());
  QTest::keyClick(C<QTextBrowser>("content"), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(find->isVisible());
  EXPECT_TRUE(find->hasFocus());
  QTest::keyClicks(find, QStringLiteral("stripe 7"));
  QTest::keyClick(find, Qt::Key_Return);
  EXPECT_EQ(C<QTextBrowser>("content")->textCursor().selectedText(), QStringLiteral("stripe 7"));
  const int first = C<QTextBrowser>("content")->textCursor().position();
  QTest::keyClick(find, Qt::Key_Return);  // "stripe 70" next, then round to "stripe 7" again
  EXPECT_GT(C<QTextBrowser>("content")->textCursor().position(), first);
  // "stripe 7" occurs 11 times: stripe 7 and stripe 70 to 79. The two Returns above reached
  // matches 1 and 2. Ten more make 12 presses, which wraps round to match 1, "stripe 7" again.
  for (int i = 0; i < 10; ++i) QTest::keyClick(find, Qt::Key_Return);
  EXPECT_EQ(C<QTextBrowser>("content")->textCursor().selectedText(), QStringLiteral("stripe 7"));
  QTest::keyClick(find, Qt::Key_Escape);
  EXPECT_FALSE(find->isVisible());
}

TEST_F(PreviewWindowTest, ZoomKeysChangeTheArticlesSizeAndCtrl0ResetsIt) {
  OpenPreview();
  auto* content = C<QTextBrowser>("content");
  const qreal normal = content->font().pointSizeF();
  struct Step {
    QKeyCombination keys;
    int compared;  // to the normal size: 1 larger, -1 smaller, 0 the same
  };
  // Traced step by step: two Ctrl++ grow the text, and Ctrl+0 restores it. Ctrl+- shrinks it one
  // step, and Ctrl+= grows it one step back to the normal size. Another Ctrl+- shrinks it, and
  // Ctrl+0 resets again.
  for (const Step& step : {Step{Qt::CTRL | Qt::Key_Plus, 1}, Step{Qt::CTRL | Qt::Key_Plus, 1},
                           Step{Qt::CTRL | Qt::Key_0, 0}, Step{Qt::CTRL | Qt::Key_Minus, -1},
                           Step{Qt::CTRL | Qt::Key_Equal, 0}, Step{Qt::CTRL | Qt::Key_Minus, -1},
                           Step{Qt::CTRL | Qt::Key_0, 0}}) {
    QTest::keyClick(content, step.keys.key(), step.keys.keyboardModifiers());
    const qreal now = content->font().pointSizeF();
    EXPECT_EQ(now > normal ? 1 : now < normal ? -1 : 0, step.compared) << now;
  }
}

// ---- One current word ----------------------------------------------------------------------

TEST_F(PreviewWindowTest, FieldRowTitleAndHistoryFollowEveryNavigationWithoutDuplicates) {
  OpenPreview();
  auto* search = C<QLineEdit>("search");
  window_->ShowWord(QStringLiteral("apple"));
  // Showing the word already on show adds no second entry.
  window_->ShowWord(QStringLiteral("apple"));
  EXPECT_EQ(window_->History(), QStringList{QStringLiteral("apple")});
  ClickLink(QStringLiteral("Banana split"));
  ASSERT_EQ(window_->CurrentWord(), QStringLiteral("Banana split"));
  const auto check = [&](const QString& word) {
    EXPECT_EQ(search->text(), word);
    EXPECT_EQ(CurrentKey(), word);
    EXPECT_TRUE(window_->windowTitle().startsWith(word + QStringLiteral(" - ")));
  };
  check(QStringLiteral("Banana split"));
  window_->GoBack();
  check(QStringLiteral("apple"));
  // Choosing the row on show again adds nothing; choosing another one adds it once.
  Keys()->setCurrentIndex(Keys()->model()->index(window_->Keys().RowOf("apricot"), 0));
  check(QStringLiteral("apricot"));
  EXPECT_EQ(window_->History(), (QStringList{QStringLiteral("apple"), QStringLiteral("apricot")}));
  window_->GoBack();
  EXPECT_EQ(window_->CurrentWord(), QStringLiteral("apple"));

  // Back restores where the article was scrolled.
  window_->ShowWord(QStringLiteral("zebra"));
  QScrollBar* bar = C<QTextBrowser>("content")->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 100);
  bar->setValue(bar->maximum() / 2);
  const int kept = bar->value();
  window_->ShowWord(QStringLiteral("apple"));
  ASSERT_EQ(window_->CurrentWord(), QStringLiteral("apple"));
  // A newly shown page starts at the top, even though zebra was scrolled.
  EXPECT_EQ(bar->value(), 0);
  window_->GoBack();
  EXPECT_EQ(window_->CurrentWord(), QStringLiteral("zebra"));
  // Back restores the scroll position zebra had when it was left.
  EXPECT_EQ(bar->value(), kept);
}

// ---- Links and media -----------------------------------------------------------------------

TEST_F(PreviewWindowTest, LinksShowTheirTargetOpenTheBrowserAndTheStatusClearsOnNavigation) {
  OpenPreview();
  // Records the http and https URLs the window opens, which 720 checks, instead of letting them
  // reach a browser.
  UrlCatcher browser({QStringLiteral("http"), QStringLiteral("https")});
  window_->ShowWord(QStringLiteral("zebra"));
  auto* content = C<QTextBrowser>("content");
  auto* status = C<QLabel>("status");
  emit content->highlighted(QUrl(QStringLiteral("entry:Banana%20split")));
  EXPECT_EQ(status->text(), QStringLiteral("entry://Banana split"));
  emit content->highlighted(QUrl());
  EXPECT_EQ(status->text(), QString());

  ClickLink(QStringLiteral("web"));
  EXPECT_EQ(browser.opened, QStringList{QStringLiteral("https://example.org/zebra")});
  // Opening a web link does not change the current word.
  EXPECT_EQ(window_->CurrentWord(), QStringLiteral("zebra"));
  ClickLink(QStringLiteral("notes"));
  // A link that is neither an entry, a sound nor a web address is not opened, and the status line
  // says so.
  EXPECT_EQ(status->text(), QStringLiteral("Not opened: doc/notes.pdf"));
  ClickLink(QStringLiteral("apple"));
  // Navigating to another entry clears the status line.
  EXPECT_EQ(status->text(), QString());
}

TEST_F(PreviewWindowTest, SoundPlaysFromTheArchiveWithoutAFile) {
  TempDir temp;
  const QByteArray oldTemp = qgetenv("TMPDIR");
  // TMPDIR points at a fresh folder, so any file the window writes to play the sound ends up there
  // and is found below.
  qputenv("TMPDIR", QByteArray::fromStdString(temp.path()));
  OpenPreview();
  window_->ShowWord(QStringLiteral("apple"));
  ClickLink(QStringLiteral("say"));
  auto* player = window_->findChild<QMediaPlayer*>(QStringLiteral("player"));
  ASSERT_NE(player, nullptr);
  ASSERT_NE(player->sourceDevice(), nullptr);
  // The player is fed from a QBuffer holding the archive's bytes for snd/apple.wav, the "RIFF"
  // written by the fixture, and not from a path.
  const auto* buffer = qobject_cast<const QBuffer*>(player->sourceDevice());
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->data(), QByteArray("RIFF"));
  // A sound the archive does not hold is said, and nothing plays.
  ClickLink(QStringLiteral("snd/gone.wav"));
  EXPECT_EQ(C<QLabel>("status")->text(), QStringLiteral("Not in the data archive: snd/gone.wav"));
  // Destroying the window also destroys its player, so nothing should remain open in the folder
  // before it is scanned.
  window_.reset();
  // The sound system may make a folder of its own there; no file is left.
  for (const auto& left : std::filesystem::recursive_directory_iterator(temp.path()))
    if (left.is_regular_file()) ADD_FAILURE() << "left behind: " << left.path();
  // Restores the variable for the tests that run after this one.
  qputenv("TMPDIR", oldTemp);
}

TEST_F(PreviewWindowTest, DamagedArchiveIsSaidOnceAboveTheArticleAndAMissingOneIsNot) {
  struct Case {
    const char* name;
    bool archive, damaged;
  };
  const std::vector<uint8_t> good = ReadAllBytes(dir_->File("dict.qld"));
  ASSERT_GT(good.size(), 16u);
  for (const Case& c : {Case{"noarchive", false, false}, Case{"badarchive", true, true},
                        Case{"goodarchive", true, false}}) {
    const std::string base = dir_->File(c.name);
    // Each case gets its own copy of the dictionary under a new name, so the archive looked for
    // beside it is that name plus .qld. In noarchive that archive does not exist.
    ASSERT_TRUE(WriteAllBytes(base + ".qlx", ReadAllBytes(path_.toStdString())));
    std::vector<uint8_t> archive = good;
    if (c.damaged) archive[6] ^= 0x55;  // inside the header text
    if (c.archive) {
      ASSERT_TRUE(WriteAllBytes(base + ".qld", archive));
    }
    OpenPreview(QString::fromStdString(base + ".qlx"));
    window_->ShowWord(QStringLiteral("apple"));
    auto* note = C<QLabel>("archiveNote");
    // The note above the article appears only when an archive is present and damaged, not when it
    // is simply absent.
    EXPECT_EQ(note->isVisible(), c.damaged) << c.name;
    if (c.damaged) {
      EXPECT_TRUE(note->text().startsWith(
          QStringLiteral("The data archive %1.qld is damaged").arg(QLatin1String(c.name))))
          << note->text().toStdString();
      // With the archive damaged, the article shows no "missing" marks for its files.
      EXPECT_FALSE(Shown().contains(QStringLiteral("missing"))) << c.name;
    } else {
      // Without an archive, or with a good one, gone.wav is still reported missing. apple.wav is
      // listed as in the archive only when the archive exists.
      EXPECT_EQ(Shown().contains(QStringLiteral("snd/gone.wav - missing")), true) << c.name;
      EXPECT_EQ(Shown().contains(QStringLiteral("sound://snd/apple.wav - in the data archive")),
                c.archive)
          << c.name;
    }
    EXPECT_FALSE(Shown().contains(QStringLiteral("damaged"))) << c.name;  // not in the article
  }
}

// ---- Welcome page, layout -----------------------------------------------------------------

TEST_F(PreviewWindowTest, WithoutAWordTheWelcomePageShowsTitleDescriptionCountAndFirstKeys) {
  OpenPreview();
  const QStringList keys = DistinctKeys(path_);
  const QString shown = Shown();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("Fruit & more\nA test dictionary\nsecond line")))
      << shown.toStdString();
  EXPECT_TRUE(shown.contains(
      QStringLiteral("%1 entries, %2 keys.")
          .arg(QLocale().toString(kPreviewWords + 7), QLocale().toString(keys.size()))))
      << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("First keys: %1, %2").arg(keys[0], keys[1])));
  // The welcome page is no word, so CurrentWord is empty until a key is chosen.
  EXPECT_EQ(window_->CurrentWord(), QString());
  // The first keys on the welcome page are links that open their entries.
  ClickLink(keys[1]);
  EXPECT_EQ(window_->CurrentWord(), keys[1]);
}

TEST_F(PreviewWindowTest, ASmallWindowShrinksTheListAsWellAsTheArticle) {
  OpenPreview();
  window_->resize(360, 260);
  // Waits until the new size has actually reached the window before the layout is measured.
  ASSERT_TRUE(WaitFor([&] { return window_->width() <= 400; }));
  QCoreApplication::processEvents();
  const int list = Keys()->width();
  const int article = C<QTextBrowser>("content")->width();
  EXPECT_LT(list, 150);
  // The list gives up width too, rather than the article absorbing the whole shrink.
  EXPECT_GT(article, 2 * list);
}

TEST(PreviewNames, ArchivePathAndKeysFollowTheBuildsRules) {
  EXPECT_EQ(DataArchivePath(QStringLiteral("/out/dict.qlx")), QStringLiteral("/out/dict.qld"));
  // Only a lowercase .qlx suffix is replaced; otherwise .qld is appended to the full name.
  EXPECT_EQ(DataArchivePath(QStringLiteral("/out/dict.QLX")), QStringLiteral("/out/dict.QLX.qld"));
  EXPECT_EQ(DataArchivePath(QStringLiteral("/a.qlx/dict")), QStringLiteral("/a.qld"));
  // Archive keys use backslashes and one leading backslash, whether or not the path already starts
  // with a separator.
  EXPECT_EQ(ArchiveKeyOf(QStringLiteral("img/a.png")), QStringLiteral("\\img\\a.png"));
  EXPECT_EQ(ArchiveKeyOf(QStringLiteral("/img/a.png")), QStringLiteral("\\img\\a.png"));
  EXPECT_EQ(ArchiveKeyOf(QStringLiteral("\\a.png")), QStringLiteral("\\a.png"));
  EXPECT_EQ(ArchiveKeyOf(QStringLiteral("sound://snd/x.wav")), QStringLiteral("\\snd\\x.wav"));
}

}  // namespace
}  // namespace qlx::test
