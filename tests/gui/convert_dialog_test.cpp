// The main dialog driven as a user would: controls by name, keys and clicks, prompts answered
// by a fake, builds run by the real driver or by a stand-in that records or waits.
#include "gui/convert_dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextLayout>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "fake_prompts.h"
#include "gui/preview_offer.h"
#include "gui/preview_window.h"
#include "gui/titled_frame.h"
#include "gui/wrapped_label.h"
#include "gui_test_util.h"
#include "preview_fixture.h"
#include "settings/settings_file.h"
#include "support/temp_dir.h"

namespace qlx {
namespace {

using test::Control;
using test::WaitFor;

// Folder of the sample dictionaries, fixed at build time by QLX_TEST_DATA_DIR; the tests that run
// real builds read their sources from it.
const QString kTestData = QStringLiteral(QLX_TEST_DATA_DIR);

// An outcome with only its verdict set and every other field at its default, which is all the
// builds below return.
Outcome Ended(BuildVerdict verdict) {
  Outcome outcome;
  outcome.verdict = verdict;
  return outcome;
}
// The lists carry these integer codes as item data, so a request's enum is compared with the
// integers the list tests expect.
int32_t Code(SourceFormat format) { return static_cast<int32_t>(format); }
int32_t Code(Encoding encoding) { return static_cast<int32_t>(encoding); }

// Each test opens a fresh dialog over a settings path in its own temporary folder and a prompts_
// object that records every box, question and chooser instead of showing it; requests_ is written
// on the build thread under mutex_ and read by the test.
class MainDialog : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order of declaration, so without this the dialog, which stops
  // and joins a running build, would outlive mutex_, requests_ and the flags that the build still
  // touches.
  void TearDown() override { dialog_.reset(); }

  // startAtOnce=true makes the dialog start a build from its settings right after opening, as the
  // command-line tests expect; waiting for activation lets keys and focus checks reach it, and a
  // dialog that never activates fails the test but is still returned.
  CQlxConvertDlg& Open(BuildWorker::BuildFn build, bool startAtOnce = false) {
    dialog_ = std::make_unique<CQlxConvertDlg>(DialogOptions{settings_, startAtOnce}, prompts_,
                                               std::move(build));
    dialog_->show();
    dialog_->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
    return *dialog_;
  }
  CQlxConvertDlg& OpenRecording(bool startAtOnce = false) { return Open(Recording(), startAtOnce); }

  // A build that only records what it was asked.
  BuildWorker::BuildFn Recording() {
    // Runs on the build thread, hence the lock; every request succeeds at once, so the dialog
    // turns idle again without a release.
    return [this](const Request& request, BuildObserver&, const CancelToken&) {
      const std::lock_guard lock(mutex_);
      requests_.push_back(request);
      return Ended(BuildVerdict::Succeeded);
    };
  }
  // Called from the GUI thread while a build may still be appending, so it takes the same lock.
  size_t Builds() {
    const std::lock_guard lock(mutex_);
    return requests_.size();
  }

  // A build that runs until it is released or its stop request is raised.
  BuildWorker::BuildFn Waiting() {
    // Polls each millisecond for about 20 s: a raised cancel ends it as Interrupted with an
    // interruption line that tests look for at the log's end, while release_ or the time limit
    // ends it as Succeeded, so a stuck test fails rather than hangs.
    return [this](const Request&, BuildObserver& observer, const CancelToken& cancel) {
      started_ = true;
      for (int i = 0; i < 20000 && !release_; ++i) {
        if (cancel.Requested()) {
          observer.Log("Process interrupted by User\r\n");
          stoppedByCancel_ = true;
          return Ended(BuildVerdict::Interrupted);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      observer.Log("Conversion succeed!\r\n");
      return Ended(BuildVerdict::Succeeded);
    };
  }

  // Looks a control up by its object name; a missing one is reported with its name but null is
  // still returned, so a caller that goes on must check it, as the layout test does.
  template <class T = QWidget>
  T* C(const char* id) {
    T* control = Control<T>(*dialog_, id);
    EXPECT_NE(control, nullptr) << id;
    return control;
  }
  // The log as shown: the CR LF lines that builds send appear with plain newlines, which is what
  // the log checks below match.
  QString Log() { return C<QPlainTextEdit>("1013")->toPlainText(); }
  void SetText(const char* id, const QString& text) { C<QLineEdit>(id)->setText(text); }
  // Types `text` into a list's field and presses Return, as a user choosing an item does:
  // the list has the focus and hands the keys to its field.
  void TypeIntoList(const char* id, const QString& text) {
    QComboBox* list = C<QComboBox>(id);
    list->setFocus();
    // Selecting all first makes the typed text replace the current one instead of being inserted
    // into it.
    list->lineEdit()->selectAll();
    QTest::keyClicks(list, text);
    QTest::keyClick(list, Qt::Key_Return);
  }
  // Fills source and target, which the Start checks require unless data-only is set, so tests
  // about other things get past those checks.
  void FillPaths() {
    SetText("1000", QStringLiteral("/src/dict.txt"));
    SetText("1001", QStringLiteral("/out/dict.qlx"));
  }
  // Both parts are needed: Building() turns false when the thread ends, while the Quit caption
  // shows that the end has also been handled on the GUI thread.
  bool Idle() {
    return !dialog_->Building() && C<QPushButton>("2")->text() == QStringLiteral("Quit");
  }

  test::TempDir dir_;
  // A plain string, so a test may point it at another file before Open, as the missing-settings
  // test does.
  std::string settings_ = dir_.File("QlxBuilder.cfg");
  // Shared with the dialog, so the test can read afterwards what was asked and set beforehand the
  // answers given.
  std::shared_ptr<test::FakePrompts> prompts_ = std::make_shared<test::FakePrompts>();
  std::unique_ptr<CQlxConvertDlg> dialog_;
  std::mutex mutex_;
  std::vector<Request> requests_;
  // Written by the Waiting build on its thread and read by the test, hence atomic.
  std::atomic<bool> started_{false};
  std::atomic<bool> release_{false};
  std::atomic<bool> stoppedByCancel_{false};
};

// ---- Layout ----------------------------------------------------------------------------

TEST_F(MainDialog, PlacesEveryControlAtItsPlaceInTabOrder) {
  CQlxConvertDlg& d = OpenRecording();
  struct Place {
    const char* id;
    const char* kind;
    const char* text;
    int x, y, w, h;
  };
  // Expected place of each control in dialog units, listed in tab order; a null text means the
  // text is not compared, and the empty texts of line edits are never compared because only
  // buttons are checked for text.
  const Place table[] = {
      {"1000", "QLineEdit", "", 58, 11, 266, 14},
      {"1002", "QPushButton", "...", 336, 12, 40, 14},
      {"1001", "QLineEdit", "", 58, 29, 266, 14},
      {"1003", "QPushButton", "...", 336, 30, 40, 14},
      {"1004", "QLineEdit", "", 58, 47, 266, 14},
      {"1005", "QPushButton", "...", 336, 47, 40, 14},
      {"1006", "QLineEdit", "", 58, 65, 266, 14},
      {"1010", "QPushButton", "...", 336, 65, 40, 14},
      {"1007", "QComboBox", nullptr, 81, 93, 100, 49},
      {"1008", "QComboBox", nullptr, 253, 93, 94, 42},
      {"1009", "QCheckBox", "Key case sensitive", 28, 108, 72, 10},
      {"1012", "QCheckBox", "Right to left text", 224, 108, 71, 10},
      {"1021", "QCheckBox", "Strip Key", 312, 108, 51, 10},
      {"1016", "QLineEdit", nullptr, 49, 123, 317, 12},
      {"1015", "QPlainTextEdit", nullptr, 115, 138, 252, 30},
      {"1017", "QCheckBox", "Build Data archive only", 26, 189, 83, 10},
      {"1019", "QLineEdit", nullptr, 216, 186, 18, 12},
      {"1020", "QLineEdit", nullptr, 344, 186, 17, 12},
      {"1013", "QPlainTextEdit", "", 27, 220, 337, 99},
      {"1011", "QProgressBar", nullptr, 86, 324, 229, 12},
      {"1", "QPushButton", "Start", 88, 347, 50, 16},
      {"2", "QPushButton", "Quit", 174, 347, 50, 16},
      {"1014", "QPushButton", "About", 262, 347, 50, 16},
  };
  // Dialog units follow the dialog's font, so the pixel rectangles are computed here rather than
  // written down.
  const DialogUnits du = DialogUnits::FromFont(d.font());
  const QRect client = d.rect();
  for (const Place& p : table) {
    QWidget* w = C(p.id);
    // A missing control has already failed inside C; skipping it avoids using null.
    if (w == nullptr) continue;
    EXPECT_STREQ(w->metaObject()->className(), p.kind) << p.id;
    const QRect want = du.Rect(p.x, p.y, p.w, p.h);
    if (QString::fromLatin1(p.kind) == QLatin1String("QComboBox")) {
      // The height in dialog units is the drop-down list's; the box keeps its own height.
      EXPECT_EQ(w->geometry().topLeft(), want.topLeft()) << p.id;
      EXPECT_EQ(w->width(), want.width()) << p.id;
    } else if (QString::fromLatin1(p.kind) == QLatin1String("QCheckBox")) {
      // A check box may grow to the right to show its whole text.
      EXPECT_EQ(w->geometry().topLeft(), want.topLeft()) << p.id;
      EXPECT_EQ(w->height(), want.height()) << p.id;
      EXPECT_GE(w->width(), want.width()) << p.id;
      // Besides the table's width, the check box must also be as wide as its own size hint.
      EXPECT_GE(w->width(), w->sizeHint().width()) << p.id;
    } else {
      EXPECT_EQ(w->geometry(), want) << p.id;
    }
    // The dialog is fixed in size, so a control reaching past its client rectangle would be cut
    // off.
    EXPECT_TRUE(client.contains(w->geometry())) << p.id;
    if (p.text == nullptr) continue;
    // Check boxes and push buttons are QAbstractButton; the cast fails for the other kinds, which
    // are left out.
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      EXPECT_EQ(b->text(), QLatin1String(p.text)) << p.id;
    }
  }

  // No two controls overlap.
  for (const Place& a : table) {
    for (const Place& b : table) {
      // Comparing the addresses of the two rows takes each unordered pair once.
      if (&a < &b && C(a.id) && C(b.id)) {
        EXPECT_FALSE(C(a.id)->geometry().intersects(C(b.id)->geometry())) << a.id << " " << b.id;
      }
    }
  }

  // Tab order: every focusable control of the table, in the table's order.
  std::vector<QString> chain;
  // Walks the focus chain once round from the first field; only named, tab-focusable direct
  // children of the dialog count, which leaves out the lists' inner line edits.
  QWidget* w = C("1000");
  do {
    if ((w->focusPolicy() & Qt::TabFocus) && !w->objectName().isEmpty() && w->parent() == &d)
      chain.push_back(w->objectName());
    w = w->nextInFocusChain();
  } while (w != C("1000"));
  // The progress bar takes no focus, so it is the one row dropped from the expected order.
  std::vector<QString> expected;
  for (const Place& p : table)
    if (QString::fromLatin1(p.id) != QLatin1String("1011"))
      expected.push_back(QString::fromLatin1(p.id));
  EXPECT_EQ(chain, expected);
}

TEST_F(MainDialog, IsAFixedWindowWithItsCaptionLabelsAndFrames) {
  CQlxConvertDlg& d = OpenRecording();
  const DialogUnits du = DialogUnits::FromFont(d.font());
  EXPECT_EQ(d.windowTitle(), QStringLiteral("QlxBuilder"));
  // Equal minimum and maximum sizes fix the window; the title bar is then checked for carrying
  // neither a minimize nor a maximize button.
  EXPECT_EQ(d.minimumSize(), QSize(du.X(393), du.Y(370)));
  EXPECT_EQ(d.maximumSize(), d.minimumSize());
  EXPECT_FALSE(d.windowIcon().isNull());
  EXPECT_FALSE(d.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(d.windowFlags() & Qt::WindowMaximizeButtonHint);

  struct Label {
    const char* text;
    int x, y;
  };
  // Top-left corners in dialog units; the description's text carries a line break of its own.
  const Label labels[] = {{"Source", 22, 14},
                          {"Target", 22, 31},
                          {"Style", 22, 50},
                          {"Data", 22, 68},
                          {"Original format", 27, 94},
                          {"Encoding", 218, 95},
                          {"Title", 27, 124},
                          {"Description\n( Can be viewed in Quolla by lookup ':About' )", 27, 141},
                          {"Index block size(K)", 151, 188},
                          {"Record block size(K)", 273, 188}};
  const QList<QLabel*> shown = d.findChildren<QLabel*>();
  for (const Label& l : labels) {
    // Labels are found by their text, so a changed text fails as a missing label.
    const auto found = std::find_if(shown.begin(), shown.end(), [&](const QLabel* label) {
      return label->text() == QString::fromLatin1(l.text);
    });
    ASSERT_NE(found, shown.end()) << l.text;
    EXPECT_EQ((*found)->pos(), QPoint(du.X(l.x), du.Y(l.y))) << l.text;
  }
  struct Frame {
    const char* title;
    int x, y, w, h;
  };
  // Frame rectangles in dialog units, each found by its title.
  const Frame frames[] = {
      {"Options", 18, 81, 358, 94}, {"Advance", 18, 177, 358, 29}, {"Status", 18, 208, 358, 132}};
  const QList<QGroupBox*> boxes = d.findChildren<QGroupBox*>();
  for (const Frame& f : frames) {
    const auto found = std::find_if(boxes.begin(), boxes.end(), [&](const QGroupBox* box) {
      return box->title() == QString::fromLatin1(f.title);
    });
    ASSERT_NE(found, boxes.end()) << f.title;
    EXPECT_EQ((*found)->geometry(), du.Rect(f.x, f.y, f.w, f.h)) << f.title;
  }
}

TEST_F(MainDialog, ControlsHaveTheirKindsProperties) {
  OpenRecording();
  EXPECT_TRUE(C<QPlainTextEdit>("1013")->isReadOnly());
  EXPECT_EQ(C<QPlainTextEdit>("1013")->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_FALSE(C<QPlainTextEdit>("1015")->isReadOnly());
  EXPECT_EQ(C<QPlainTextEdit>("1015")->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  // The bar's range is 0 to 100, which later tests rely on when they expect a full bar of 100.
  EXPECT_EQ(C<QProgressBar>("1011")->minimum(), 0);
  EXPECT_EQ(C<QProgressBar>("1011")->maximum(), 100);
  // The block sizes take digits only: a typed letter is refused.
  QLineEdit* index = C<QLineEdit>("1019");
  index->clear();
  QTest::keyClicks(index, QStringLiteral("4a8"));
  EXPECT_EQ(index->text(), QStringLiteral("48"));
  EXPECT_TRUE(C<QPushButton>("1")->isDefault());  // drawn as the default button
  // No other button may be default, or Return would press it instead of Start.
  for (const char* id : {"2", "1014", "1002", "1003", "1005", "1010"})
    EXPECT_FALSE(C<QPushButton>(id)->isDefault()) << id;
}

TEST_F(MainDialog, FramesHaveTheirTitlesOnTheirTopLinesAndHoldTheirControls) {
  CQlxConvertDlg& d = OpenRecording();
  // Each frame's title with the controls that must lie wholly inside it.
  const std::pair<const char*, std::vector<const char*>> frames[] = {
      {"Options", {"1007", "1008", "1009", "1012", "1021", "1016", "1015"}},
      {"Advance", {"1017", "1019", "1020"}},
      {"Status", {"1013", "1011"}}};
  const QList<TitledFrame*> shown = d.findChildren<TitledFrame*>();
  ASSERT_EQ(shown.size(), 3);
  for (const auto& [title, ids] : frames) {
    const auto found = std::find_if(shown.begin(), shown.end(), [&](const TitledFrame* f) {
      return f->title() == QLatin1String(title);
    });
    ASSERT_NE(found, shown.end()) << title;
    TitledFrame& frame = **found;
    // TitleRect and TopLine are in the frame's own coordinates; the title box must fit in the
    // frame and be at least as wide as the title text.
    const QRect titleBox = frame.TitleRect();
    EXPECT_LE(titleBox.top(), frame.TopLine()) << title;  // the line runs through the title
    EXPECT_GE(titleBox.bottom(), frame.TopLine()) << title;
    EXPECT_TRUE(frame.rect().contains(titleBox)) << title;
    EXPECT_GE(titleBox.width(), frame.fontMetrics().horizontalAdvance(frame.title())) << title;

    // Drawn: the frame's left edge starts at its top line, nothing above it.
    const QImage image = frame.grab().toImage();
    // Pixel (0, 0) lies above the top line and so shows the background; the left edge at the top
    // line and at the bottom row must differ from it.
    const QRgb background = image.pixel(0, 0);
    EXPECT_NE(image.pixel(0, frame.TopLine()), background) << title;
    EXPECT_NE(image.pixel(0, frame.height() - 1), background) << title;

    const QRect area = frame.geometry();
    for (const char* id : ids) {
      const QRect control = C(id)->geometry();
      EXPECT_TRUE(area.contains(control)) << title << " " << id;
      // Adding the title box's bottom to the frame's top moves the title's lowest row into the
      // coordinates of the controls; a control starting at or above it would cover the title.
      EXPECT_GT(control.top(), area.top() + titleBox.bottom()) << title << " " << id;
    }
  }
}

TEST_F(MainDialog, LabelsShowTheirWholeTextsBesideTheControls) {
  CQlxConvertDlg& d = OpenRecording();
  const DialogUnits du = DialogUnits::FromFont(d.font());
  const QList<QLabel*> labels = d.findChildren<QLabel*>();
  // Ten labels in all, the same ten texts that the caption test places.
  ASSERT_EQ(labels.size(), 10);
  for (const QLabel* label : labels) {
    const std::string text = label->text().toStdString();
    EXPECT_TRUE(d.rect().contains(label->geometry())) << text;
    // Any named direct child that is neither a frame nor a label counts as a control, which no
    // label may cover.
    for (const QWidget* control : d.findChildren<QWidget*>()) {
      if (control->parent() == &d && !control->objectName().isEmpty() &&
          !qobject_cast<const QGroupBox*>(control) && !qobject_cast<const QLabel*>(control)) {
        EXPECT_FALSE(label->geometry().intersects(control->geometry()))
            << text << " " << control->objectName().toStdString();
      }
    }
    // A label that touches a frame must lie wholly in it and below the frame's title; one that
    // only overlaps the frame's edge fails.
    for (const TitledFrame* frame : d.findChildren<TitledFrame*>()) {
      if (frame->geometry().intersects(label->geometry())) {
        EXPECT_TRUE(frame->geometry().contains(label->geometry())) << text;
        EXPECT_GT(label->y(), frame->y() + frame->TitleRect().bottom()) << text;
      }
    }
    // Single-line labels must be at least as wide and tall as their text; the wrapped description
    // is checked through its layout below.
    if (!label->wordWrap()) {
      EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << text;
      EXPECT_GE(label->height(), label->fontMetrics().height()) << text;
    }
  }

  // The description's label, laid out as it is drawn: within the height the layout gives
  // it, and no line made of a bracket alone.
  const auto* description = qobject_cast<const WrappedLabel*>(
      *std::find_if(labels.begin(), labels.end(), [](const QLabel* l) { return l->wordWrap(); }));
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(description->pos(), QPoint(du.X(27), du.Y(141)));
  // Its height may not exceed that of an 82 by 31 dialog-unit box at its place.
  EXPECT_LE(description->height(), du.Rect(27, 141, 82, 31).height());
  QStringList lines;
  // Lays each paragraph of the shown text out at the label's width, as QTextLayout wraps it, and
  // keeps each line's trimmed text.
  for (const QString& paragraph : description->ShownText().split(QLatin1Char('\n'))) {
    QTextLayout layout(paragraph, description->font());
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(description->width());
      lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
  }
  // On failure the lines are printed joined by '|', which shows where the wrap fell.
  EXPECT_EQ(lines.size(), 3) << lines.join(QLatin1Char('|')).toStdString();
  EXPECT_LE(lines.size() * description->fontMetrics().lineSpacing(), description->height());
  for (const QString& line : lines) {
    // A line holding ')' alone, or one ending in '(', would mean the bracketed phrase was broken
    // badly.
    EXPECT_NE(line, QStringLiteral(")"));
    EXPECT_FALSE(line.endsWith(QLatin1Char('('))) << line.toStdString();
  }
  // Only the length is compared: the shown text may differ in its characters but may neither gain
  // nor lose any.
  EXPECT_EQ(description->ShownText().size(), description->text().size());
}

// ---- Lists and initial values ------------------------------------------------------------

TEST_F(MainDialog, ListsAreSortedEditableAndStartAtCompactHtmlAndGbk) {
  OpenRecording();
  // Each item's text paired with the integer stored as its data.
  const auto items = [this](const char* id) {
    std::vector<std::pair<QString, int>> result;
    QComboBox* list = C<QComboBox>(id);
    for (int i = 0; i < list->count(); ++i)
      result.emplace_back(list->itemText(i), list->itemData(i).toInt());
    return result;
  };
  // The five of the Quolla family sorted by text, then the converted formats in the table's
  // order: a list index an earlier dialog stored still names the same item.
  std::vector<std::pair<QString, int>> formats = {{QStringLiteral("KDic text (No phonetic)"), 112},
                                                  {QStringLiteral("Quolla(Compact HTML)"), 106},
                                                  {QStringLiteral("Quolla(Html)"), 107},
                                                  {QStringLiteral("SugarDict"), 105},
                                                  {QStringLiteral("SugarDict with phonetic"), 110}};
  // The converted formats are appended from SourceFormats() in table order, so the expected list
  // follows the table.
  for (const SourceFormatRow& row : SourceFormats())
    if (row.converted) formats.emplace_back(QString::fromStdU16String(row.text), row.code);
  // More than the five fixed rows, so at least one converted format is listed.
  ASSERT_GT(formats.size(), 5u);
  const std::vector<std::pair<QString, int>> encodings = {{QStringLiteral("BIG5"), 103},
                                                          {QStringLiteral("GBK"), 102},
                                                          {QStringLiteral("UTF-16(Unicode)"), 109},
                                                          {QStringLiteral("UTF-8(Unicode)"), 108}};
  EXPECT_EQ(items("1007"), formats);
  EXPECT_EQ(items("1008"), encodings);
  // Both lists accept typed text, which TypeIntoList and setEditText use below.
  EXPECT_TRUE(C<QComboBox>("1007")->isEditable());
  EXPECT_TRUE(C<QComboBox>("1008")->isEditable());
  EXPECT_EQ(C<QComboBox>("1007")->currentText(), QStringLiteral("Quolla(Compact HTML)"));
  EXPECT_EQ(C<QComboBox>("1008")->currentText(), QStringLiteral("GBK"));

  // A typed text that names no item is not added to the list.
  TypeIntoList("1008", QStringLiteral("Latin"));
  EXPECT_EQ(items("1008"), encodings);
}

TEST_F(MainDialog, OpensWithTheInitialValuesWithoutASettingsFile) {
  OpenRecording();
  for (const char* id : {"1000", "1001", "1004", "1006"})
    EXPECT_TRUE(C<QLineEdit>(id)->text().isEmpty()) << id;
  // With no settings file, the title and description fields show their prompting texts.
  EXPECT_EQ(C<QLineEdit>("1016")->text(), QStringLiteral("Title (No HTML code allowed)"));
  EXPECT_EQ(C<QPlainTextEdit>("1015")->toPlainText(),
            QStringLiteral("<font size=5 color=red>Paste the description of this product in HTML "
                           "source code format here</font>"));
  EXPECT_FALSE(C<QCheckBox>("1009")->isChecked());
  EXPECT_FALSE(C<QCheckBox>("1012")->isChecked());
  // Of the four check boxes, only Strip Key starts checked.
  EXPECT_TRUE(C<QCheckBox>("1021")->isChecked());
  EXPECT_FALSE(C<QCheckBox>("1017")->isChecked());
  EXPECT_EQ(C<QLineEdit>("1019")->text(), QStringLiteral("32"));
  EXPECT_EQ(C<QLineEdit>("1020")->text(), QStringLiteral("64"));
  EXPECT_EQ(C<QProgressBar>("1011")->value(), 0);
  EXPECT_TRUE(C("1000")->hasFocus());
  // A missing settings file is not an error: no box is shown.
  EXPECT_TRUE(prompts_->messages.empty());
  EXPECT_EQ(Builds(), 0u);
}

// ---- Field checks at Start ---------------------------------------------------------------

struct CheckCase {
  const char* name;
  // Texts typed into the two block-size fields before Start is clicked.
  const char* index;
  const char* record;
  // Whether Build Data archive only is checked, which lifts the need for a source.
  bool dataOnly;
  const char* source;
  const char* target;
  const char* message;  // nullptr: the build starts
  const char* focus;    // control that takes the focus with its text selected
};

// gtest prints each case through this, by its name rather than its bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class FieldCheck : public MainDialog, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(FieldCheck, ShowsTheFirstFailureAndStartsNothing) {
  const CheckCase& c = GetParam();
  OpenRecording();
  SetText("1019", QString::fromLatin1(c.index));
  SetText("1020", QString::fromLatin1(c.record));
  C<QCheckBox>("1017")->setChecked(c.dataOnly);
  SetText("1000", QString::fromLatin1(c.source));
  SetText("1001", QString::fromLatin1(c.target));
  // A real mouse click, so the button's press path runs as it does for a user.
  QTest::mouseClick(C<QPushButton>("1"), Qt::LeftButton);

  // A passing case waits for the recorded request and for the return to idle, then checks that no
  // box was shown.
  if (c.message == nullptr) {
    ASSERT_TRUE(WaitFor([&] { return Builds() == 1 && Idle(); }));
    EXPECT_TRUE(prompts_->messages.empty());
    return;
  }
  // Exactly one box, because the checks stop at the first failure.
  ASSERT_EQ(prompts_->messages.size(), 1u);
  EXPECT_EQ(prompts_->messages[0].caption, QStringLiteral("QlxConvert"));
  EXPECT_EQ(prompts_->messages[0].text, QString::fromLatin1(c.message));
  EXPECT_FALSE(dialog_->Building());
  EXPECT_EQ(C<QPushButton>("2")->text(), QStringLiteral("Quit"));
  // Path failures name no field to focus; a size failure focuses its field and selects all of its
  // text.
  if (c.focus != nullptr) {
    QLineEdit* failed = C<QLineEdit>(c.focus);
    EXPECT_TRUE(failed->hasFocus());
    EXPECT_EQ(failed->selectedText(), failed->text());
  }
  // Gives pending events a turn, so a build started despite the failure would have had a chance to
  // be recorded.
  QCoreApplication::processEvents();
  EXPECT_EQ(Builds(), 0u);
}

// The cases follow the check order: index, record, source (skipped for data-only), then target.
// Index "8" with an empty record fails on the index; 4294967312 is 2^32 + 16 and must not wrap to
// 16; " 20k" passes as 20 and "100 " as 100, but " x64" has no leading digits and fails as not a
// number.
INSTANTIATE_TEST_SUITE_P(
    MainDialog, FieldCheck,
    ::testing::Values(
        CheckCase{"IndexBelowRange", "15", "64", false, "s", "t",
                  "Enter an integer between 16 and 128.", "1019"},
        CheckCase{"IndexAboveRange", "129", "64", false, "s", "t",
                  "Enter an integer between 16 and 128.", "1019"},
        CheckCase{"RecordBelowRange", "16", "63", false, "s", "t",
                  "Enter an integer between 64 and 256.", "1020"},
        CheckCase{"RecordAboveRange", "128", "257", false, "s", "t",
                  "Enter an integer between 64 and 256.", "1020"},
        CheckCase{"IndexEmpty", "", "64", false, "s", "t", "Enter a positive integer.", "1019"},
        CheckCase{"RecordNotANumber", "32", " x64", false, "s", "t", "Enter a positive integer.",
                  "1020"},
        CheckCase{"IndexChecksBeforeRecord", "8", "", false, "s", "t",
                  "Enter an integer between 16 and 128.", "1019"},
        CheckCase{"HugeNumberDoesNotWrapIntoRange", "4294967312", "64", false, "s", "t",
                  "Enter an integer between 16 and 128.", "1019"},
        CheckCase{"SourceMissing", "32", "64", false, "", "t", "Please select a input file",
                  nullptr},
        CheckCase{"TargetMissing", "32", "64", false, "s", "", "Please select a output file",
                  nullptr},
        CheckCase{"TargetMissingForDataOnly", "32", "64", true, "", "",
                  "Please select a output file", nullptr},
        CheckCase{"LowestSizesAccepted", "16", "64", false, "s", "t", nullptr, nullptr},
        CheckCase{"HighestSizesAccepted", "128", "256", false, "s", "t", nullptr, nullptr},
        CheckCase{"BlanksAndTrailingTextAccepted", " 20k", "100 ", false, "s", "t", nullptr,
                  nullptr},
        CheckCase{"DataOnlyNeedsNoSource", "32", "64", true, "", "t", nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Values reach Fields() one at a time as they are read, so the failed check leaves the index at
// 200 and the record at its initial 64.
TEST_F(MainDialog, FailedCheckKeepsTheNumberAndLaterFields) {
  CQlxConvertDlg& d = OpenRecording();
  FillPaths();
  SetText("1019", QStringLiteral("200"));
  SetText("1020", QStringLiteral("100"));
  C<QPushButton>("1")->click();
  EXPECT_EQ(d.Fields().indexBlockK, 200u);  // stored before its range was checked
  EXPECT_EQ(d.Fields().recordBlockK, 64u);  // never read: the check stopped before it
  EXPECT_EQ(d.Fields().sourcePath, QStringLiteral("/src/dict.txt"));
  EXPECT_EQ(Builds(), 0u);
}

// ---- What Start hands to the build -------------------------------------------------------

TEST_F(MainDialog, StartHandsTheFieldsAndListCodesToTheBuild) {
  OpenRecording();
  SetText("1000", QStringLiteral("/src/d\u00e9.txt"));
  SetText("1001", QStringLiteral("/out/d.qlx"));
  SetText("1004", QStringLiteral("/style.txt"));
  SetText("1006", QStringLiteral("/res"));
  SetText("1016", QStringLiteral("My title"));
  // A newline and a no-break space, so the request's line ending and UTF-8 bytes can be checked.
  C<QPlainTextEdit>("1015")->setPlainText(QStringLiteral("one\ntwo\u00a0three"));
  C<QCheckBox>("1009")->setChecked(true);
  C<QCheckBox>("1012")->setChecked(true);
  C<QCheckBox>("1021")->setChecked(false);
  SetText("1019", QStringLiteral("48"));
  SetText("1020", QStringLiteral("128"));
  TypeIntoList("1007", QStringLiteral("KDic text (No phonetic)"));
  TypeIntoList("1008", QStringLiteral("utf-16(unicode)"));  // case does not matter
  C<QPushButton>("1")->click();
  // Building() and the Cancel caption are already set when Start returns, before the build thread
  // has reported anything.
  EXPECT_TRUE(dialog_->Building());
  EXPECT_EQ(C<QPushButton>("2")->text(), QStringLiteral("Cancel"));
  ASSERT_TRUE(WaitFor([&] { return Builds() == 1 && Idle(); }));

  // Read without the lock: the build has ended, so nothing writes requests_ now.
  const Request& r = requests_[0];
  EXPECT_EQ(r.source, "/src/d\xc3\xa9.txt");  // UTF-8
  EXPECT_EQ(r.target, "/out/d.qlx");
  EXPECT_EQ(r.styleFile, "/style.txt");
  EXPECT_EQ(r.dataFolder, "/res");
  EXPECT_EQ(r.title, "My title");
  EXPECT_EQ(r.description, "one\r\ntwo\xc2\xa0three");  // CR LF; a no-break space kept
  EXPECT_EQ(Code(r.format), 112);
  EXPECT_EQ(Code(r.encoding), 109);
  EXPECT_TRUE(r.keyCaseSensitive);
  EXPECT_TRUE(r.rightToLeft);
  EXPECT_FALSE(r.stripKey);
  EXPECT_FALSE(r.dataOnly);
  EXPECT_EQ(r.indexBlockK, 48u);
  EXPECT_EQ(r.recordBlockK, 128u);
  // The dialog sets no thread count in the request.
  EXPECT_EQ(r.threads, 0u);
}

TEST_F(MainDialog, TypedTextNamingNoItemGivesNoFormatAndThePreviousEncoding) {
  OpenRecording();
  FillPaths();
  // BIG5 chosen for the first build, so the second build's encoding shows which one was carried
  // over.
  TypeIntoList("1008", QStringLiteral("BIG5"));
  C<QPushButton>("1")->click();
  ASSERT_TRUE(WaitFor([&] { return Builds() == 1 && Idle(); }));

  // setEditText changes the field's text without choosing an item, unlike TypeIntoList.
  C<QComboBox>("1007")->setEditText(QStringLiteral("Wordlist"));
  C<QComboBox>("1008")->setEditText(QStringLiteral("ISO-8859-1"));
  C<QPushButton>("1")->click();
  ASSERT_TRUE(WaitFor([&] { return Builds() == 2 && Idle(); }));
  EXPECT_EQ(Code(requests_[1].format), -1);     // a code outside the table: format "Text"
  EXPECT_EQ(Code(requests_[1].encoding), 103);  // the encoding of the build before
}

// ---- Running builds ----------------------------------------------------------------------

TEST_F(MainDialog, BuildStartedByStartReachesSuccessAndAFullBar) {
  // RunDialogBuild converts the sample for real and writes the target into the test's folder.
  Open(RunDialogBuild);
  SetText("1000", kTestData + QStringLiteral("/quolla/jpn-eng.gbk.300.txt"));
  SetText("1001", QString::fromStdString(dir_.File("jpn-eng.qlx")));
  C<QPushButton>("1")->click();
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  EXPECT_TRUE(Log().startsWith(QStringLiteral("Begining loading source file...\n")));
  EXPECT_TRUE(Log().endsWith(QStringLiteral("Conversion succeed!\n")));
  // The bar reads 100 after success.
  EXPECT_EQ(C<QProgressBar>("1011")->value(), 100);
  EXPECT_TRUE(C<QPushButton>("2")->isEnabled());
  // The target must exist and hold data.
  EXPECT_FALSE(test::ReadAllBytes(dir_.File("jpn-eng.qlx")).empty());
  EXPECT_TRUE(prompts_->messages.empty());

  // The next build appends below the lines of the first.
  const QString first = Log();
  C<QPushButton>("1")->click();
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  EXPECT_TRUE(Log().startsWith(first));
  EXPECT_EQ(Log().count(QStringLiteral("Conversion succeed!")), 2);
}

// A converted format with an 8-bit encoding typed in after it, or a format text naming no
// format, is not refused in a box: the build runs and reports the failure in the log.
TEST_F(MainDialog, FormatsThatDoNotGoWithTheRequestFailInTheLog) {
  // A one-line tab-separated source, enough for both cases to reach the build.
  ASSERT_TRUE(test::WriteAllText(dir_.File("dict.tab"), "a\tb\r\n"));
  const struct {
    const char* format;
    const char* logged;
  } cases[] = {{"Tab-separated text", "The tab format is built in UTF-8 or UTF-16 only\n"},
               {"Wordlist", "Failed to load source file, process cancelled\n"}};
  // Each case opens a new dialog; assigning dialog_ destroys the previous one, whose build has
  // already ended.
  for (const auto& c : cases) {
    Open(RunDialogBuild);
    SetText("1000", QString::fromStdString(dir_.File("dict.tab")));
    SetText("1001", QString::fromStdString(dir_.File("out.qlx")));
    C<QComboBox>("1007")->setEditText(QString::fromLatin1(c.format));
    C<QComboBox>("1008")->setEditText(QStringLiteral("GBK"));
    C<QPushButton>("1")->click();
    ASSERT_TRUE(WaitFor([&] { return Idle(); })) << c.format;
    EXPECT_TRUE(Log().contains(QString::fromLatin1(c.logged))) << Log().toStdString();
    EXPECT_TRUE(prompts_->messages.empty()) << c.format;
    // A failed build leaves no target behind.
    EXPECT_FALSE(std::filesystem::exists(dir_.File("out.qlx")));
  }
}

TEST_F(MainDialog, InvalidStyleFileNoticeFromTheBuildIsShownOnTheGuiThread) {
  Open(RunDialogBuild);
  // A style file whose first line is not a number, for which the build raises the invalid style
  // notice.
  ASSERT_TRUE(test::WriteAllText(dir_.File("style.txt"), "not a number\r\nx\r\ny\r\n"));
  SetText("1000", kTestData + QStringLiteral("/quolla/jpn-eng.gbk.300.txt"));
  SetText("1001", QString::fromStdString(dir_.File("out.qlx")));
  SetText("1004", QString::fromStdString(dir_.File("style.txt")));
  C<QPushButton>("1")->click();
  // Waits for the box as well as for idle, since the notice and the build's end may be handled in
  // separate turns of the event loop.
  ASSERT_TRUE(WaitFor([&] { return Idle() && !prompts_->messages.empty(); }));
  ASSERT_EQ(prompts_->messages.size(), 1u);
  EXPECT_EQ(prompts_->messages[0].caption, QStringLiteral("QlxConvert"));
  EXPECT_EQ(prompts_->messages[0].text, QStringLiteral("Invalid style format file"));
  // prompts_ records whether any box was asked for off the GUI thread, so the notice must have
  // been passed to the GUI thread first.
  EXPECT_FALSE(prompts_->offGuiThread);
  // The notice reaches only the box; nothing is written to the log.
  EXPECT_TRUE(Log().isEmpty());
}

// The build reports 37, waits until the bar has shown it, then reports 150, past the bar's range;
// after success the bar reads 100.
TEST_F(MainDialog, BarFollowsTheBuildAndStopsAtFull) {
  std::atomic<uint32_t> next{37};
  std::atomic<bool> shown{false};
  Open([&](const Request&, BuildObserver& observer, const CancelToken&) {
    observer.Progress(next);
    for (int i = 0; i < 20000 && !shown; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    observer.Progress(150);
    return Ended(BuildVerdict::Succeeded);
  });
  FillPaths();
  C<QPushButton>("1")->click();
  // Seeing 37 proves that reports reach the bar while the build is still running.
  ASSERT_TRUE(WaitFor([&] { return C<QProgressBar>("1011")->value() == 37; }));
  shown = true;
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  EXPECT_EQ(C<QProgressBar>("1011")->value(), 100);
}

TEST_F(MainDialog, StartWhileABuildRunsStartsNothing) {
  Open(Waiting());
  FillPaths();
  C<QPushButton>("1")->click();
  ASSERT_TRUE(WaitFor([&] { return started_.load(); }));
  // Cleared so that a second build would show itself by setting it again.
  started_ = false;
  SetText("1019", QStringLiteral("999"));  // would fail its check if it were read
  C<QPushButton>("1")->click();
  // Gives a second build 50 ms in which it would have set started_.
  QTest::qWait(50);
  EXPECT_FALSE(started_);
  EXPECT_TRUE(prompts_->messages.empty());
  release_ = true;
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  EXPECT_EQ(Log().count(QStringLiteral("Conversion succeed!")), 1);
}

// ---- Quit and Cancel ---------------------------------------------------------------------

class CancelAnswer : public MainDialog, public ::testing::WithParamInterface<bool> {};

TEST_P(CancelAnswer, YesStopsTheBuildNoLetsItRun) {
  const bool yes = GetParam();
  Open(Waiting());
  FillPaths();
  C<QPushButton>("1")->click();
  ASSERT_TRUE(WaitFor([&] { return started_.load(); }));
  // prompts_ answers the confirmation with the parameter.
  prompts_->answer = yes;
  QPushButton* quit = C<QPushButton>("2");
  quit->click();

  // The question comes first, and the dialog stays open whichever answer is given.
  ASSERT_EQ(prompts_->questions.size(), 1u);
  EXPECT_EQ(prompts_->questions[0].caption, QStringLiteral("QlxConvert"));
  EXPECT_EQ(prompts_->questions[0].text, QStringLiteral("Cancel converstion?"));
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_EQ(quit->text(), QStringLiteral("Cancel"));
  if (yes) {
    // After Yes the button stays disabled until the build has ended.
    EXPECT_FALSE(quit->isEnabled());
    // The notice is the build's to log (this stand-in build logs none).
    EXPECT_FALSE(Log().contains(QStringLiteral("Interupting")));
  } else {
    EXPECT_TRUE(quit->isEnabled());
    EXPECT_TRUE(Log().isEmpty());
    // After No the build goes on: 50 ms later it is still building, and the test then releases it.
    QTest::qWait(50);
    EXPECT_TRUE(dialog_->Building());
    release_ = true;
  }
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  EXPECT_TRUE(quit->isEnabled());
  // stoppedByCancel_ is set only by the Waiting build when it sees its token raised.
  EXPECT_EQ(stoppedByCancel_, yes);
  EXPECT_EQ(Log().endsWith(QStringLiteral("Process interrupted by User\n")), yes);
  EXPECT_TRUE(dialog_->isVisible());
}

INSTANTIATE_TEST_SUITE_P(MainDialog, CancelAnswer, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Yes" : "No"; });

TEST_F(MainDialog, CancelConfirmedAfterTheBuildEndedChangesNothing) {
  Open(Waiting());
  FillPaths();
  C<QPushButton>("1")->click();
  ASSERT_TRUE(WaitFor([&] { return started_.load(); }));
  prompts_->answer = true;
  // Runs while the question is open: the build is released and reaches idle before Yes is
  // returned, so the cancel finds no build left to stop.
  prompts_->whileAsking = [&] {
    release_ = true;
    EXPECT_TRUE(WaitFor([&] { return Idle(); }));
  };
  C<QPushButton>("2")->click();
  EXPECT_EQ(prompts_->questions.size(), 1u);
  // The button is left enabled, not disabled as after a Yes during a build.
  EXPECT_TRUE(C<QPushButton>("2")->isEnabled());
  EXPECT_FALSE(stoppedByCancel_);
  EXPECT_FALSE(Log().contains(QStringLiteral("Interupting")));
}

TEST_F(MainDialog, EscapeAndTheCloseButtonActAsQuit) {
  Open(Waiting());
  FillPaths();
  C<QPushButton>("1")->click();
  ASSERT_TRUE(WaitFor([&] { return started_.load(); }));
  prompts_->answer = false;
  // During a build, close() asks like Quit and, answered No, keeps the dialog open; Escape then
  // asks a second time.
  dialog_->close();
  QTest::keyClick(dialog_.get(), Qt::Key_Escape);
  EXPECT_EQ(prompts_->questions.size(), 2u);
  EXPECT_TRUE(dialog_->isVisible());

  release_ = true;
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  // Once idle, Escape closes without a question, rejects the dialog and saves the fields as Quit
  // does.
  QTest::keyClick(dialog_.get(), Qt::Key_Escape);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(dialog_->result(), QDialog::Rejected);
  SettingsValues saved;
  ASSERT_TRUE(LoadSettings(settings_, saved));
  EXPECT_EQ(saved.inputFile, u"/src/dict.txt");
}

TEST_F(MainDialog, ClosingTheDialogDuringABuildStopsAndJoinsIt) {
  Open(Waiting());
  FillPaths();
  C<QPushButton>("1")->click();
  ASSERT_TRUE(WaitFor([&] { return started_.load(); }));
  dialog_.reset();  // returns only after the build has seen the cancel and ended
  EXPECT_TRUE(stoppedByCancel_);
}

// ---- Source format rule ------------------------------------------------------------------

struct FormatCase {
  const char* item;
  const char* before;  // chosen first, so that every change shows
  // Expected enabled state of the style field with its chooser button, and of the data field with
  // its chooser button.
  bool styleEnabled, dataEnabled;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.item; }

class FormatChange : public MainDialog, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatChange, EnablesStyleAndDataBoxesByFormat) {
  const FormatCase& c = GetParam();
  OpenRecording();
  TypeIntoList("1007", QString::fromLatin1(c.before));
  TypeIntoList("1007", QString::fromLatin1(c.item));
  EXPECT_EQ(C<QComboBox>("1007")->currentText(), QString::fromLatin1(c.item));
  EXPECT_EQ(C("1004")->isEnabled(), c.styleEnabled);
  EXPECT_EQ(C("1005")->isEnabled(), c.styleEnabled);
  EXPECT_EQ(C("1006")->isEnabled(), c.dataEnabled);
  EXPECT_EQ(C("1010")->isEnabled(), c.dataEnabled);
  EXPECT_EQ(Builds(), 0u);  // Return in the list's field does not press Start
  EXPECT_TRUE(prompts_->messages.empty());
}

// Quolla(Html) disables the style pair and keeps the data pair; Compact HTML enables both; the
// SugarDict and KDic formats enable style and disable data.
INSTANTIATE_TEST_SUITE_P(
    MainDialog, FormatChange,
    ::testing::Values(FormatCase{"Quolla(Html)", "SugarDict", false, true},
                      FormatCase{"Quolla(Compact HTML)", "SugarDict", true, true},
                      FormatCase{"SugarDict", "Quolla(Html)", true, false},
                      FormatCase{"SugarDict with phonetic", "Quolla(Html)", true, false},
                      FormatCase{"KDic text (No phonetic)", "Quolla(Html)", true, false}),
    [](const auto& info) {
      // gtest parameter names take only letters, digits and underscores, so the item text keeps
      // its letters and digits: "Quolla(Compact HTML)" becomes "QuollaCompactHTML".
      std::string name;
      for (const char* p = info.param.item; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

TEST_F(MainDialog, DisabledBoxesKeepTheirValuesForTheBuild) {
  OpenRecording();
  FillPaths();
  SetText("1004", QStringLiteral("/style.txt"));
  TypeIntoList("1007", QStringLiteral("Quolla(Html)"));
  // Disabled but not cleared: the request still carries the style path.
  ASSERT_FALSE(C("1004")->isEnabled());
  C<QPushButton>("1")->click();
  ASSERT_TRUE(WaitFor([&] { return Builds() == 1 && Idle(); }));
  EXPECT_EQ(requests_[0].styleFile, "/style.txt");
  EXPECT_EQ(Code(requests_[0].format), 107);
}

TEST_F(MainDialog, OpensWithEveryBoxEnabledWhateverTheListShows) {
  SettingsValues values;
  // A format that disables the data pair when it is chosen; loaded from the settings file, it
  // leaves every pair enabled.
  values.sourceFormat = u"SugarDict";
  ASSERT_TRUE(SaveSettings(settings_, values));
  OpenRecording();
  EXPECT_EQ(C<QComboBox>("1007")->currentText(), QStringLiteral("SugarDict"));
  for (const char* id : {"1004", "1005", "1006", "1010"}) EXPECT_TRUE(C(id)->isEnabled()) << id;
}

// ---- Keys --------------------------------------------------------------------------------

TEST_F(MainDialog, EnterInTheDescriptionPressesStart) {
  OpenRecording();
  FillPaths();
  QPlainTextEdit* description = C<QPlainTextEdit>("1015");
  description->setPlainText(QStringLiteral("abc"));
  description->setFocus();
  // Return in the description presses the default Start button instead of typing a line break.
  QTest::keyClick(description, Qt::Key_Return);
  ASSERT_TRUE(WaitFor([&] { return Builds() == 1 && Idle(); }));
  EXPECT_EQ(description->toPlainText(), QStringLiteral("abc"));  // no line break typed

  description->moveCursor(QTextCursor::End);
  QTest::keyClick(description, Qt::Key_Return, Qt::ControlModifier);  // a line break of its own
  EXPECT_EQ(description->toPlainText(), QStringLiteral("abc\n"));
  // Ctrl+Return inserted the break and started no build.
  EXPECT_EQ(Builds(), 1u);
}

TEST_F(MainDialog, ReturnOnStartPressesIt) {
  OpenRecording();
  FillPaths();
  C("1")->setFocus();
  QTest::keyClick(C("1"), Qt::Key_Return);
  ASSERT_TRUE(WaitFor([&] { return Builds() == 1 && Idle(); }));
}

TEST_F(MainDialog, EnterInEverySingleLineFieldPressesStart) {
  OpenRecording();
  FillPaths();
  size_t builds = 0;
  for (const char* id : {"1000", "1001", "1004", "1006", "1016", "1019", "1020"}) {
    // Both Return and the keypad's Enter count.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      QLineEdit* field = C<QLineEdit>(id);
      field->setFocus();
      QTest::keyClick(field, key);
      ++builds;
      // Each key must give exactly one more build, waited out before the next key, so the count
      // stays in step.
      ASSERT_TRUE(WaitFor([&] { return Builds() == builds && Idle(); })) << id;
    }
  }
  EXPECT_TRUE(prompts_->messages.empty());
}

TEST_F(MainDialog, ReturnInAListChoosesItsItemAndStartsNothing) {
  OpenRecording();
  FillPaths();
  // Lower case typed: the list matches an item whatever the case.
  TypeIntoList("1007", QStringLiteral("sugardict"));
  TypeIntoList("1008", QStringLiteral("big5"));
  QTest::qWait(50);  // a build would have been asked for by now
  EXPECT_EQ(Builds(), 0u);
  EXPECT_FALSE(C("1006")->isEnabled());  // the list took the item as chosen
  C<QPushButton>("1")->click();
  ASSERT_TRUE(WaitFor([&] { return Builds() == 1 && Idle(); }));
  // The typed texts were taken as the SugarDict and BIG5 items.
  EXPECT_EQ(Code(requests_[0].format), 105);
  EXPECT_EQ(Code(requests_[0].encoding), 103);
}

TEST_F(MainDialog, ReturnOnAnotherFocusedButtonPressesThatButton) {
  OpenRecording();
  FillPaths();
  C("1003")->setFocus();
  QTest::keyClick(C("1003"), Qt::Key_Return);
  // Return on the focused target chooser button opened a file chooser, recorded by prompts_,
  // instead of starting a build.
  EXPECT_EQ(prompts_->fileAsks.size(), 1u);
  C("1014")->setFocus();
  QTest::keyClick(C("1014"), Qt::Key_Return);
  // Return on About opened the about box.
  EXPECT_EQ(prompts_->modalTitles.size(), 1u);
  QTest::qWait(50);
  EXPECT_EQ(Builds(), 0u);
  C("1016")->setFocus();  // and the default is Start again
  QTest::keyClick(C("1016"), Qt::Key_Return);
  ASSERT_TRUE(WaitFor([&] { return Builds() == 1 && Idle(); }));
}

TEST_F(MainDialog, LogBoxMarksItsFocusAndMovesToItsStartAndEnd) {
  CQlxConvertDlg& d = OpenRecording();
  auto* log = C<QPlainTextEdit>("1013");
  // Forty lines make the log scroll; AppendLog is called directly, without a build.
  for (int i = 0; i < 40; ++i) d.AppendLog(QStringLiteral("line %1\r\n").arg(i));
  const QImage unfocused = log->grab().toImage();

  C("1020")->setFocus();
  // Tab from the record-size field reaches the log, which follows it in the tab order.
  QTest::keyClick(C("1020"), Qt::Key_Tab);
  ASSERT_TRUE(log->hasFocus());
  EXPECT_NE(log->grab().toImage(), unfocused);  // a mark of the focus is drawn

  QScrollBar* bar = log->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  QTest::keyClick(log, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(log->textCursor().position(), 0);
  EXPECT_EQ(bar->value(), 0);
  QTest::keyClick(log, Qt::Key_End, Qt::ControlModifier);
  EXPECT_TRUE(log->textCursor().atEnd());
  EXPECT_GE(bar->value(), bar->maximum() - 1);  // the last line in view
  EXPECT_TRUE(log->viewport()->rect().contains(log->cursorRect()));
  EXPECT_EQ(log->toPlainText().count(QLatin1Char('\n')), 40);  // the keys changed no text

  QTest::keyClick(log, Qt::Key_Tab);  // and Tab leaves it
  EXPECT_FALSE(log->hasFocus());
}

// ---- Browsing ----------------------------------------------------------------------------

struct BrowseCase {
  const char* format;
  // The filter text the source chooser must be given.
  const char* filter;
  // Whether the chooser must demand an existing file.
  bool mustExist;
};

void PrintTo(const BrowseCase& c, std::ostream* os) { *os << c.format; }

class SourceBrowse : public MainDialog, public ::testing::WithParamInterface<BrowseCase> {};

TEST_P(SourceBrowse, OffersTheFormatsFilter) {
  const BrowseCase& c = GetParam();
  OpenRecording();
  TypeIntoList("1007", QString::fromLatin1(c.format));
  // prompts_ returns this path as the chosen file, and the field takes it.
  prompts_->fileAnswer = QStringLiteral("/dicts/chosen");
  C<QPushButton>("1002")->click();
  ASSERT_EQ(prompts_->fileAsks.size(), 1u);
  EXPECT_EQ(prompts_->fileAsks[0].filter, QString::fromLatin1(c.filter));
  EXPECT_EQ(prompts_->fileAsks[0].mustExist, c.mustExist);
  EXPECT_EQ(C<QLineEdit>("1000")->text(), QStringLiteral("/dicts/chosen"));
}

// Quolla-family formats get a single filter; converted formats add "All files"; a text naming no
// item gets the directory filter and accepts a name that does not exist.
INSTANTIATE_TEST_SUITE_P(
    MainDialog, SourceBrowse,
    ::testing::Values(
        BrowseCase{"SugarDict", "SugarDict File(*.sgd) (*.sgd)", true},
        BrowseCase{"SugarDict with phonetic", "SugarDict File(*.sgd) (*.sgd)", true},
        BrowseCase{"Quolla(Compact HTML)", "Text file in Quolla format(*.txt) (*.txt)", true},
        BrowseCase{"Quolla(Html)", "Text file in Quolla format(*.txt) (*.txt)", true},
        BrowseCase{"KDic text (No phonetic)", "KDic Text File(*.pdb.tab) (*.pdb.tab)", true},
        BrowseCase{"Tab-separated text", "Tab-separated text (*.tsv *.tab);;All files (*)", true},
        BrowseCase{"dictd", "dictd database (*.index *.dict *.dict.dz);;All files (*)", true},
        BrowseCase{"StarDict", "StarDict dictionary (*.ifo);;All files (*)", true},
        BrowseCase{"DSL", "DSL (*.dsl *.dsl.dz);;All files (*)", true},
        BrowseCase{"XDXF", "XDXF (*.xdxf *.xdxf.dz);;All files (*)", true},
        // A typed text that names no item: the last filter, and any name.
        BrowseCase{"Wordlist", "Dictionary Directory(*.*) (*)", false}),
    [](const auto& info) {
      // The same name rule as for the format cases.
      std::string name;
      for (const char* p = info.param.format; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

// A chosen source whose name says its format selects that format; a converted format turns
// the encoding list to UTF-8, since it cannot be built in GBK or BIG5, and leaves Unicode
// choices alone.
TEST_F(MainDialog, ChosenSourceNamedLikeAConvertedFormatSelectsItAndUtf8) {
  OpenRecording();
  TypeIntoList("1007", QStringLiteral("Quolla(Html)"));
  // The upper-case .TSV extension still selects the tab format.
  prompts_->fileAnswer = QStringLiteral("/dicts/words.TSV");
  C<QPushButton>("1002")->click();
  EXPECT_EQ(C<QComboBox>("1007")->currentText(), QStringLiteral("Tab-separated text"));
  EXPECT_EQ(C<QComboBox>("1008")->currentText(), QStringLiteral("UTF-8(Unicode)"));
  EXPECT_FALSE(C<QLineEdit>("1004")->isEnabled());  // no style file
  EXPECT_TRUE(C<QLineEdit>("1006")->isEnabled());   // a data folder

  // A Unicode encoding chosen by hand, which the next chosen file must leave alone.
  TypeIntoList("1008", QStringLiteral("UTF-16(Unicode)"));
  prompts_->fileAnswer = QStringLiteral("/dicts/other.txt");  // says no format: nothing changes
  C<QPushButton>("1002")->click();
  EXPECT_EQ(C<QComboBox>("1007")->currentText(), QStringLiteral("Tab-separated text"));
  EXPECT_EQ(C<QComboBox>("1008")->currentText(), QStringLiteral("UTF-16(Unicode)"));
}

TEST_F(MainDialog, ChoosersStartFromTheFieldAndCancelChangesNothing) {
  CQlxConvertDlg& d = OpenRecording();
  // Set on the widget only; the chooser starts from the stored field value, which is still empty.
  SetText("1000", QStringLiteral("typed but not exchanged"));
  prompts_->fileAnswer = QStringLiteral("/dicts/a.txt");
  C<QPushButton>("1002")->click();
  // With no answer set, prompts_ acts as a cancelled chooser, and the field keeps its text.
  prompts_->fileAnswer.reset();
  C<QPushButton>("1002")->click();
  ASSERT_EQ(prompts_->fileAsks.size(), 2u);
  EXPECT_EQ(prompts_->fileAsks[0].initialPath, QString());  // the field, not the typed text
  // The second chooser starts from the path the first one stored.
  EXPECT_EQ(prompts_->fileAsks[1].initialPath, QStringLiteral("/dicts/a.txt"));
  EXPECT_EQ(C<QLineEdit>("1000")->text(), QStringLiteral("/dicts/a.txt"));
  EXPECT_EQ(d.Fields().sourcePath, QStringLiteral("/dicts/a.txt"));

  prompts_->fileAnswer = QStringLiteral("/out/b.qlx");
  C<QPushButton>("1003")->click();
  prompts_->fileAnswer = QStringLiteral("/styles/s.txt");
  C<QPushButton>("1005")->click();
  ASSERT_EQ(prompts_->fileAsks.size(), 4u);
  // The target and style choosers accept names that do not exist yet.
  EXPECT_EQ(prompts_->fileAsks[2].filter, QStringLiteral("Quolla format(*.qlx) (*.qlx)"));
  EXPECT_FALSE(prompts_->fileAsks[2].mustExist);
  EXPECT_EQ(prompts_->fileAsks[3].filter, QStringLiteral("Quolla Format File(*.txt) (*.txt)"));
  EXPECT_FALSE(prompts_->fileAsks[3].mustExist);
  EXPECT_EQ(C<QLineEdit>("1001")->text(), QStringLiteral("/out/b.qlx"));
  EXPECT_EQ(C<QLineEdit>("1004")->text(), QStringLiteral("/styles/s.txt"));
}

TEST_F(MainDialog, ChosenDataFolderReachesTheFieldAtTheNextExchange) {
  CQlxConvertDlg& d = OpenRecording();
  prompts_->folderAnswer = QStringLiteral("/data/res");
  C<QPushButton>("1010")->click();
  ASSERT_EQ(prompts_->folderTitles.size(), 1u);
  EXPECT_EQ(prompts_->folderTitles[0], QStringLiteral("Please select the data directory:"));
  EXPECT_EQ(C<QLineEdit>("1006")->text(), QStringLiteral("/data/res"));
  // The folder chooser fills the line edit but not Fields(), which learns the folder only at the
  // next exchange, here the Start click.
  EXPECT_EQ(d.Fields().dataDir, QString());

  prompts_->folderAnswer.reset();
  // A cancelled folder chooser keeps the field's text.
  C<QPushButton>("1010")->click();
  EXPECT_EQ(C<QLineEdit>("1006")->text(), QStringLiteral("/data/res"));
  FillPaths();
  C<QPushButton>("1")->click();
  EXPECT_EQ(d.Fields().dataDir, QStringLiteral("/data/res"));
}

// A DSL dictionary's media come as NAME.dsl.files.zip: its data chooser picks that file.
TEST_F(MainDialog, DslDataChooserPicksTheMediaZip) {
  OpenRecording();
  TypeIntoList("1007", QStringLiteral("DSL"));
  prompts_->fileAnswer = QStringLiteral("/dicts/en-ru.dsl.files.zip");
  C<QPushButton>("1010")->click();
  // For DSL no folder chooser opens: a file chooser with a zip filter is used instead, and it
  // requires an existing file.
  EXPECT_TRUE(prompts_->folderTitles.empty());
  ASSERT_EQ(prompts_->fileAsks.size(), 1u);
  EXPECT_EQ(prompts_->fileAsks[0].filter,
            QStringLiteral("DSL media archive (*.zip);;All files (*)"));
  EXPECT_TRUE(prompts_->fileAsks[0].mustExist);
  EXPECT_EQ(C<QLineEdit>("1006")->text(), QStringLiteral("/dicts/en-ru.dsl.files.zip"));
}

// ---- About -------------------------------------------------------------------------------

TEST_F(MainDialog, AboutButtonAndContextCommandOpenTheAboutBox) {
  CQlxConvertDlg& d = OpenRecording();
  QString version;
  // prompts_ runs this while the modal box is up, reading its version label by object name.
  prompts_->whileModal = [&](QDialog& about) {
    if (auto* label = about.findChild<QLabel*>(QStringLiteral("version"))) version = label->text();
  };
  C<QPushButton>("1014")->click();
  EXPECT_EQ(version, QStringLiteral("QlxBuilder Version 3.0 Beta2"));

  // The same box opens from the dialog's context menu, whose entries are the dialog's own actions.
  EXPECT_EQ(d.contextMenuPolicy(), Qt::ActionsContextMenu);
  auto* command = d.findChild<QAction*>(QStringLiteral("aboutCommand"));
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->text(), QStringLiteral("&About QlxConvert..."));
  command->trigger();
  // Two titles: one from the button, one from the command.
  EXPECT_EQ(prompts_->modalTitles, (std::vector<QString>{QStringLiteral("About QlxConvert"),
                                                         QStringLiteral("About QlxConvert")}));
}

// ---- Settings file -----------------------------------------------------------------------

TEST_F(MainDialog, LoadsTheSettingsFileAtOpen) {
  SettingsValues values;
  values.inputFile = u"/src/\u00e9.txt";
  values.outputFile = u"/out/o.qlx";
  values.dataDir = u"/res";
  values.styleFile = u"/style.txt";
  values.sourceFormat = u"sugardict w";  // the first item it begins, case ignored
  values.encoding = u"utf-16";
  values.keyCaseSensitive = 1;
  values.rightToLeftText = 2;
  values.stripKey = 3;
  values.title = u"T & <b>";
  values.description = u"line1\r\nline2";
  values.buildDataOnly = 1;
  values.indexBlockSize = 48;
  values.recordBlockSize = 300;  // out of range: checked only at Start or Quit
  ASSERT_TRUE(SaveSettings(settings_, values));

  OpenRecording();
  EXPECT_EQ(C<QLineEdit>("1000")->text(), QStringLiteral("/src/\u00e9.txt"));
  EXPECT_EQ(C<QLineEdit>("1001")->text(), QStringLiteral("/out/o.qlx"));
  EXPECT_EQ(C<QLineEdit>("1006")->text(), QStringLiteral("/res"));
  EXPECT_EQ(C<QLineEdit>("1004")->text(), QStringLiteral("/style.txt"));
  EXPECT_EQ(C<QComboBox>("1007")->currentText(), QStringLiteral("SugarDict with phonetic"));
  EXPECT_EQ(C<QComboBox>("1008")->currentText(), QStringLiteral("UTF-16(Unicode)"));
  // Values 1 and 2 check their boxes; the stripKey value 3 leaves its box clear.
  EXPECT_TRUE(C<QCheckBox>("1009")->isChecked());
  EXPECT_TRUE(C<QCheckBox>("1012")->isChecked());
  EXPECT_FALSE(C<QCheckBox>("1021")->isChecked());
  EXPECT_EQ(C<QLineEdit>("1016")->text(), QStringLiteral("T & <b>"));
  // The stored CR LF line break shows as a plain newline in the box.
  EXPECT_EQ(C<QPlainTextEdit>("1015")->toPlainText(), QStringLiteral("line1\nline2"));
  EXPECT_TRUE(C<QCheckBox>("1017")->isChecked());
  EXPECT_EQ(C<QLineEdit>("1019")->text(), QStringLiteral("48"));
  EXPECT_EQ(C<QLineEdit>("1020")->text(), QStringLiteral("300"));
  EXPECT_EQ(Builds(), 0u);  // no build without a command-line settings file
}

TEST_F(MainDialog, QuitSavesTheFieldsAndCloses) {
  OpenRecording();
  // Quotes, an ampersand and an apostrophe in a path must survive the round trip through the
  // settings file.
  SetText("1000", QStringLiteral("/src/a \"b\" & 'c'.txt"));
  SetText("1001", QStringLiteral("/out/o.qlx"));
  C<QPlainTextEdit>("1015")->setPlainText(QStringLiteral("a\nb"));
  C<QCheckBox>("1021")->setChecked(false);
  C<QCheckBox>("1017")->setChecked(true);
  SetText("1020", QStringLiteral("256"));
  TypeIntoList("1007", QStringLiteral("KDic text (No phonetic)"));
  TypeIntoList("1008", QStringLiteral("UTF-8(Unicode)"));
  C<QPushButton>("2")->click();
  EXPECT_FALSE(dialog_->isVisible());
  // Quit rejects the dialog rather than accepting it.
  EXPECT_EQ(dialog_->result(), QDialog::Rejected);

  SettingsValues saved;
  ASSERT_TRUE(LoadSettings(settings_, saved));
  EXPECT_EQ(saved.inputFile, u"/src/a \"b\" & 'c'.txt");
  EXPECT_EQ(saved.outputFile, u"/out/o.qlx");
  // The description is saved with CR LF line breaks.
  EXPECT_EQ(saved.description, u"a\r\nb");
  EXPECT_EQ(saved.sourceFormat, u"KDic text (No phonetic)");
  EXPECT_EQ(saved.encoding, u"UTF-8(Unicode)");
  EXPECT_EQ(saved.stripKey, 0);
  EXPECT_EQ(saved.keyCaseSensitive, 0);
  EXPECT_EQ(saved.buildDataOnly, 1);
  // Untouched fields are saved at their initial values: 32 for the index size and the prompting
  // title.
  EXPECT_EQ(saved.indexBlockSize, 32);
  EXPECT_EQ(saved.recordBlockSize, 256);
  EXPECT_EQ(saved.title, u"Title (No HTML code allowed)");
  EXPECT_TRUE(prompts_->messages.empty());
}

TEST_F(MainDialog, QuitWithASizeOutOfRangeWarnsThenSavesAndCloses) {
  OpenRecording();
  SetText("1019", QStringLiteral("200"));
  SetText("1020", QStringLiteral("100"));
  C<QPushButton>("2")->click();
  ASSERT_EQ(prompts_->messages.size(), 1u);
  // The failed check still shows its box, but Quit goes on to save and close.
  EXPECT_EQ(prompts_->messages[0].text, QStringLiteral("Enter an integer between 16 and 128."));
  EXPECT_FALSE(dialog_->isVisible());
  SettingsValues saved;
  ASSERT_TRUE(LoadSettings(settings_, saved));
  EXPECT_EQ(saved.indexBlockSize, 200);
  EXPECT_EQ(saved.recordBlockSize, 64);  // read back no further than the failed check
}

TEST_F(MainDialog, CommandLineSettingsStartTheirBuildAndTheDialogStays) {
  SettingsValues values;
  values.inputFile = u"/src/job.txt";
  values.outputFile = u"/out/job.qlx";
  // Of the list values only the encoding is set; the request carries BIG5's code, 103.
  values.encoding = u"BIG5";
  ASSERT_TRUE(SaveSettings(settings_, values));
  OpenRecording(/*startAtOnce=*/true);
  ASSERT_TRUE(WaitFor([&] { return Builds() == 1 && Idle(); }));
  EXPECT_EQ(requests_[0].source, "/src/job.txt");
  EXPECT_EQ(Code(requests_[0].encoding), 103);
  EXPECT_TRUE(dialog_->isVisible());
}

TEST_F(MainDialog, MissingCommandLineSettingsAskForAnInputAndAreCreatedOnQuit) {
  // A settings path with no file behind it.
  settings_ = dir_.File("job.cfg");
  OpenRecording(/*startAtOnce=*/true);
  // The build attempt runs its checks, and the empty source fails with the usual box.
  ASSERT_TRUE(WaitFor([&] { return !prompts_->messages.empty(); }));
  EXPECT_EQ(prompts_->messages[0].text, QStringLiteral("Please select a input file"));
  EXPECT_EQ(Builds(), 0u);
  C<QPushButton>("2")->click();
  SettingsValues saved;
  // Quit writes the file that was missing at open.
  EXPECT_TRUE(LoadSettings(settings_, saved));
}

// ---- Preview ------------------------------------------------------------------------

TEST_F(MainDialog, PreviewCommandOpensTheChosenDictionaryOrShowsWhyNot) {
  const QString built = QString::fromStdString(test::BuildPreviewDictionary(dir_));
  ASSERT_FALSE(built.isEmpty());
  CQlxConvertDlg& d = OpenRecording();
  auto* command = d.findChild<QAction*>(QStringLiteral("previewCommand"));
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->text(), QStringLiteral("Preview dictionary..."));
  EXPECT_TRUE(d.actions().contains(command));  // in the context menu

  command->trigger();  // cancelled chooser
  ASSERT_EQ(prompts_->fileAsks.size(), 1u);
  EXPECT_EQ(prompts_->fileAsks[0].filter, QStringLiteral("Dictionary files (*.qlx)"));
  EXPECT_TRUE(prompts_->fileAsks[0].mustExist);
  // A cancelled chooser opens no preview window.
  EXPECT_TRUE(d.findChildren<CPreviewWindow*>().isEmpty());

  const std::string bad = dir_.File("bad.qlx");
  ASSERT_TRUE(test::WriteAllText(bad, "not a dictionary"));
  prompts_->fileAnswer = QString::fromStdString(bad);
  command->trigger();
  // A file that is not a dictionary shows one box and opens nothing.
  EXPECT_EQ(prompts_->messages.size(), 1u);
  EXPECT_TRUE(d.findChildren<CPreviewWindow*>().isEmpty());

  prompts_->fileAnswer = built;
  command->trigger();
  const QList<CPreviewWindow*> previews = d.findChildren<CPreviewWindow*>();
  ASSERT_EQ(previews.size(), 1);
  EXPECT_TRUE(previews[0]->isVisible());
  // The preview is a child of the dialog yet a window of its own.
  EXPECT_TRUE(previews[0]->isWindow());
  EXPECT_EQ(prompts_->messages.size(), 1u);
}

TEST_F(MainDialog, SucceededBuildOffersAPreviewWithoutAModalBoxOrALogLine) {
  const QString built = QString::fromStdString(test::BuildPreviewDictionary(dir_));
  ASSERT_FALSE(built.isEmpty());
  std::atomic<bool> succeed{false};
  // The same build fails or succeeds according to succeed, logging one line either way.
  CQlxConvertDlg& d = Open([&succeed](const Request&, BuildObserver& observer, const CancelToken&) {
    observer.Log(succeed ? "Conversion succeed!\r\n" : "Conversion failed!\r\n");
    return Ended(succeed ? BuildVerdict::Succeeded : BuildVerdict::Failed);
  });
  SetText("1000", QStringLiteral("/src/dict.txt"));
  SetText("1001", built);
  C<QPushButton>("1")->click();
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  EXPECT_EQ(d.findChild<PreviewOffer*>(), nullptr);  // a failed build offers nothing

  succeed = true;
  C<QPushButton>("1")->click();
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  auto* offer = d.findChild<PreviewOffer*>();
  ASSERT_NE(offer, nullptr);
  EXPECT_TRUE(offer->isVisible());
  EXPECT_EQ(offer->Path(), built);
  // Beside the dialog (the places are checked below), and wide enough for its title.
  EXPECT_EQ(offer->pos(), PreviewOffer::PlaceBeside(d.frameGeometry(), offer->size()));
  EXPECT_GT(offer->width(), offer->fontMetrics().horizontalAdvance(offer->windowTitle()));
  EXPECT_TRUE(prompts_->messages.empty());
  EXPECT_TRUE(prompts_->questions.empty());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // no box stands in front of the dialog
  // The offer adds no line of its own: the log holds only the two builds' lines.
  EXPECT_EQ(Log(), QStringLiteral("Conversion failed!\nConversion succeed!\n"));

  // The next build runs while the notice is up; the notice is reused.
  C<QPushButton>("1")->click();
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  EXPECT_EQ(d.findChildren<PreviewOffer*>().size(), 1);
  offer->findChild<QPushButton*>(QStringLiteral("previewButton"))->click();
  // Pressing its button hides the offer and opens the one preview window.
  EXPECT_FALSE(offer->isVisible());
  ASSERT_EQ(d.findChildren<CPreviewWindow*>().size(), 1);
  EXPECT_TRUE(d.findChild<CPreviewWindow*>()->isVisible());
}

TEST(PreviewOfferPlace, RightOfTheDialogElseLeftElseBelowAndAlwaysOnTheScreen) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QPoint o = screen.topLeft();
  const QSize size(200, 100);
  struct Case {
    QRect dialog;
    QPoint expected;
  };
  for (const Case& c : {
           // The offer keeps an 8-pixel gap: a dialog at x 10 and 300 wide puts it at 10 + 300 + 8
           // = 318; near the right edge it goes left, at the dialog's x minus 8 minus its width of
           // 200; with no room on either side it goes below at 10 + 200 + 8 = 218; with no room
           // below, it sits at the screen's height minus its height of 100.
           Case{QRect(o + QPoint(10, 10), QSize(300, 200)), o + QPoint(318, 10)},
           Case{QRect(o + QPoint(screen.width() - 300, 10), QSize(290, 200)),
                o + QPoint(screen.width() - 300 - 8 - 200, 10)},
           Case{QRect(o + QPoint(50, 10), QSize(screen.width() - 60, 200)), o + QPoint(50, 218)},
           // No room below either: kept on the screen.
           Case{QRect(o + QPoint(50, 10), QSize(screen.width() - 60, screen.height() - 20)),
                o + QPoint(50, screen.height() - 100)},
       }) {
    EXPECT_EQ(PreviewOffer::PlaceBeside(c.dialog, size), c.expected) << c.dialog.x();
  }
}

}  // namespace
}  // namespace qlx
