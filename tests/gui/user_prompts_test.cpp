// The real message boxes and file chooser answered from a timer, and the filter conversion.
#include "gui/user_prompts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "gui_test_util.h"
#include "support/temp_dir.h"

namespace qlx {
namespace {

// Each "label|patterns" pair becomes "label (patterns)". Patterns joined by ';' become
// space-separated, pairs are joined by ";;", and "*.*" becomes "*". For example,
// "Pages|*.htm;*.html|All|*.*||" becomes "Pages (*.htm *.html);;All (*)".
TEST(QtFileFilter, TurnsPairsIntoQtFilters) {
  const struct {
    const char* pairs;
    const char* qt;
  } cases[] = {
      {"SugarDict File(*.sgd)|*.sgd||", "SugarDict File(*.sgd) (*.sgd)"},
      {"Text file in Quolla format(*.txt)|*.txt||", "Text file in Quolla format(*.txt) (*.txt)"},
      {"StarDict File(*.idx.gz)|*.idx.gz||", "StarDict File(*.idx.gz) (*.idx.gz)"},
      {"KDic Text File(*.pdb.tab)|*.pdb.tab||", "KDic Text File(*.pdb.tab) (*.pdb.tab)"},
      // "*.*" means every file, also one without a dot.
      {"Dictionary Directory(*.*)|*.*||", "Dictionary Directory(*.*) (*)"},
      {"Pages|*.htm;*.html|All|*.*||", "Pages (*.htm *.html);;All (*)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QtFileFilter(QString::fromLatin1(c.pairs)), QString::fromLatin1(c.qt));
}

// Runs `answer` on the modal window that `open` shows.
template <class Window>
void AnswerNextModal(std::function<void(Window*)> answer) {
  // Must be queued before the blocking call that shows the window; the zero-delay timer fires
  // inside that window's own event loop.
  QTimer::singleShot(0, [answer] {
    // If the active modal window is not a `Window`, the cast gives nullptr and the ASSERT ends
    // only this lambda.
    auto* window = qobject_cast<Window*>(QApplication::activeModalWidget());
    ASSERT_NE(window, nullptr);
    answer(window);
  });
}

TEST(QtUserPrompts, QuestionCarriesCaptionAndReturnsTheAnswer) {
  QtUserPrompts prompts;
  QWidget parent;
  // Both answers are tried, so AskYesNo is shown to return true exactly when Yes was clicked.
  for (const bool yes : {true, false}) {
    QString caption, text;
    AnswerNextModal<QMessageBox>([&](QMessageBox* box) {
      caption = box->windowTitle();
      text = box->text();
      box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    EXPECT_EQ(prompts.AskYesNo(&parent, QStringLiteral("QlxConvert"),
                               QStringLiteral("Cancel converstion?")),
              yes);
    EXPECT_EQ(caption, QStringLiteral("QlxConvert"));
    EXPECT_EQ(text, QStringLiteral("Cancel converstion?"));
  }
}

TEST(QtUserPrompts, MessagesHaveAWarningIconAnOkButtonAndTheirDetails) {
  QtUserPrompts prompts;
  QWidget parent;
  // The plain message runs first, then the detailed one, so both are checked for the same caption,
  // icon and single button.
  for (const bool detailed : {false, true}) {
    QString caption, text, details;
    int buttons = 0;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    AnswerNextModal<QMessageBox>([&](QMessageBox* box) {
      caption = box->windowTitle();
      text = box->text();
      details = box->detailedText();
      icon = box->icon();
      for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) != QMessageBox::ActionRole) ++buttons;  // not "Show Details..."
      box->button(QMessageBox::Ok)->click();
    });
    const QString said = detailed ? QStringLiteral("x.qlx is not a dictionary file (.qlx).")
                                  : QStringLiteral("Please select a input file");
    if (detailed) {
      prompts.ShowDetailedMessage(&parent, QStringLiteral("QlxConvert"), said,
                                  QStringLiteral("header at byte 0: too short"));
    } else {
      prompts.ShowMessage(&parent, QStringLiteral("QlxConvert"), said);
    }
    EXPECT_EQ(caption, QStringLiteral("QlxConvert"));
    EXPECT_EQ(text, said);
    EXPECT_EQ(details, detailed ? QStringLiteral("header at byte 0: too short") : QString());
    EXPECT_EQ(icon, QMessageBox::Warning);
    // Exactly one button other than "Show Details...": Ok.
    EXPECT_EQ(buttons, 1);
  }
}

// Types each name in turn into the open chooser's name box and opens it; records whether the
// chooser closed after each one.
std::vector<bool> TryNames(QFileDialog* chooser, const std::vector<QString>& names) {
  // Holds one entry per name tried. The loop stops at the first name that closes the chooser, so
  // the vector can be shorter than `names`.
  std::vector<bool> closed;
  auto* nameBox = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  EXPECT_NE(nameBox, nullptr);
  for (const QString& name : names) {
    if (nameBox != nullptr) nameBox->setText(name);
    // Called directly on this thread, so a warning box that accept raises runs its own loop, and
    // is answered by a queued AnswerNextModal before this call returns.
    QMetaObject::invokeMethod(chooser, "accept");  // as the dialog's Open button does
    // The chooser still showing after accept means the name was refused.
    closed.push_back(!chooser->isVisible());
    if (closed.back()) break;
  }
  return closed;
}

TEST(QtUserPrompts, NewFileNeedsAnExistingFolderAndSaysWhenItIsMissing) {
  test::TempDir dir;
  const QString folder = QString::fromStdString(dir.path());
  QtUserPrompts prompts;
  QWidget parent;
  std::vector<bool> closed;
  QString filter;
  std::vector<QString> warnings;
  AnswerNextModal<QFileDialog>([&](QFileDialog* chooser) {
    // Records the filter as the chooser received it, to confirm ChooseFile passes a Qt-style
    // filter through unchanged.
    filter = chooser->nameFilters().join(QStringLiteral(";;"));
    // The missing folder brings up a warning; it is closed and the chooser stays.
    AnswerNextModal<QMessageBox>([&](QMessageBox* box) {
      warnings.push_back(box->text());
      box->button(QMessageBox::Ok)->click();
    });
    closed = TryNames(chooser, {folder + QStringLiteral("/missing/new.qlx"),
                                folder + QStringLiteral("/new.qlx")});
  });
  const auto chosen =
      prompts.ChooseFile(&parent, QStringLiteral("Quolla format(*.qlx) (*.qlx)"), QString(), false);
  // The name in the missing folder is refused and the chooser stays open; the second name closes
  // it.
  EXPECT_EQ(closed, (std::vector<bool>{false, true}));
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, folder + QStringLiteral("/new.qlx"));
  EXPECT_EQ(filter, QStringLiteral("Quolla format(*.qlx) (*.qlx)"));
  ASSERT_EQ(warnings.size(), 1u);  // none for the name whose folder exists
  // The warning names the missing folder, without the file name, followed by the two message
  // lines.
  EXPECT_EQ(warnings[0],
            folder + QStringLiteral("/missing\nDirectory not found.\n"
                                    "Please verify the correct directory name was given."));
}

TEST(QtUserPrompts, SourceMustExistAndCancelGivesNothing) {
  test::TempDir dir;
  // The file is written first so the second name exists; the chooser refuses "absent.txt" because
  // true asks for an existing file.
  ASSERT_TRUE(test::WriteAllText(dir.File("dict.txt"), "a\r\nb\r\n</>\r\n"));
  const QString folder = QString::fromStdString(dir.path());
  QtUserPrompts prompts;
  QWidget parent;
  std::vector<bool> closed;
  QString warning;
  AnswerNextModal<QFileDialog>([&](QFileDialog* chooser) {
    // A missing name brings up the chooser's own warning; it is closed and the chooser stays.
    AnswerNextModal<QMessageBox>([&](QMessageBox* box) {
      warning = box->text();
      box->button(QMessageBox::Ok)->click();
    });
    closed = TryNames(
        chooser, {folder + QStringLiteral("/absent.txt"), folder + QStringLiteral("/dict.txt")});
  });
  const auto chosen = prompts.ChooseFile(&parent, QStringLiteral("Text (*.txt)"), QString(), true);
  EXPECT_EQ(closed, (std::vector<bool>{false, true}));
  // The chooser's own warning text is checked only for the refused name.
  EXPECT_TRUE(warning.contains(QStringLiteral("absent.txt")));
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, folder + QStringLiteral("/dict.txt"));

  // Rejecting the chooser gives an empty optional, which EXPECT_FALSE reads as false.
  AnswerNextModal<QFileDialog>([](QFileDialog* chooser) { chooser->reject(); });
  EXPECT_FALSE(prompts.ChooseFile(&parent, QStringLiteral("Text (*.txt)"), QString(), true));
}

}  // namespace
}  // namespace qlx
