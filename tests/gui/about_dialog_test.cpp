// The about box: caption, version line, size in dialog units, OK closing it.
#include "gui/about_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "gui/dialog_units.h"
#include "gui_test_util.h"

namespace qlx {
namespace {

// Checks the box's fixed look first, then runs it modally and closes it with its OK button.
TEST(AboutBox, ShowsVersionLineAndClosesWithOk) {
  CAboutDlg about;
  EXPECT_EQ(about.windowTitle(), QStringLiteral("About QlxConvert"));
  auto* version = test::Control<QLabel>(about, "version");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->text(), QStringLiteral("QlxBuilder Version 3.0 Beta2"));
  EXPECT_FALSE(about.windowIcon().isNull());

  const DialogUnits du = DialogUnits::FromFont(about.font());
  // The expected size comes from DialogUnits built on the box's own font, so the check holds under
  // any system font; equal minimum and maximum sizes make the box fixed.
  EXPECT_EQ(about.minimumSize(), QSize(du.X(224), du.Y(87)));
  EXPECT_EQ(about.maximumSize(), about.minimumSize());
  ASSERT_EQ(about.OkButton()->text(), QStringLiteral("OK"));
  EXPECT_TRUE(about.OkButton()->isDefault());
  EXPECT_EQ(about.OkButton()->geometry(), du.Rect(167, 7, 50, 16));

  // A zero-delay timer fires only once exec() has entered its event loop, so the click reaches the
  // shown, running box and ends exec() with Accepted.
  QTimer::singleShot(0, &about, [&] { about.OkButton()->click(); });
  EXPECT_EQ(about.exec(), QDialog::Accepted);
}

TEST(AboutBox, ReturnPressesOk) {
  CAboutDlg about;
  // Return goes to the box itself, not to a button, so it is the default OK button that accepts.
  QTimer::singleShot(0, &about, [&] { QTest::keyClick(&about, Qt::Key_Return); });
  EXPECT_EQ(about.exec(), QDialog::Accepted);
}

}  // namespace
}  // namespace qlx
