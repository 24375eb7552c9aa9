// Dialog units to pixels, checked against conversions worked out by hand.
#include "gui/dialog_units.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QFontMetricsF>

namespace qlx {
namespace {

TEST(DialogUnits, ScalesByQuarterWidthAndEighthHeight) {
  struct Case {
    double width, height;
    int du, x, y;
  };
  // x = du * width / 4, y = du * height / 8, halves rounded away from zero.
  const Case cases[] = {
      {6, 14, 393, 590, 688},  // 589.5 and 687.75: the main window's width
      {6, 14, 370, 555, 648},  // 555 and 647.5: its height
      {6, 14, 58, 87, 102},    // 87 and 101.5
      {6, 14, 11, 17, 19},     // 16.5 and 19.25
      {7, 16, 3, 5, 6},        // 5.25 and 6
      {8, 16, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const DialogUnits du(c.width, c.height);
    EXPECT_EQ(du.X(c.du), c.x) << c.width << " " << c.du;
    EXPECT_EQ(du.Y(c.du), c.y) << c.height << " " << c.du;
  }
}

TEST(DialogUnits, MapsEachEdgeSoThatNeighboursMeet) {
  const DialogUnits du(6, 14);
  // The source box 58,11 266x14: edges 87..486 (X(324)) and 19..44 (Y(25) = 43.75).
  EXPECT_EQ(du.Rect(58, 11, 266, 14), QRect(87, 19, 399, 25));

  const DialogUnits odd(7, 16);
  const QRect left = odd.Rect(0, 0, 3, 8);   // 0 .. 5.25
  const QRect right = odd.Rect(3, 0, 3, 8);  // 5.25 .. 10.5
  EXPECT_EQ(left.right() + 1, right.left());
  EXPECT_EQ(left.width() + right.width(), odd.X(6));
}

TEST(DialogUnits, TakesTheFontsAverageLetterWidthAndHeight) {
  const QFont font = QApplication::font();
  const QFontMetricsF metrics(font);
  const DialogUnits du = DialogUnits::FromFont(font);
  // 52 letters are 208 quarter widths: the alphabet is 208 dialog units wide.
  const double letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  EXPECT_NEAR(du.X(208), letters, 0.5);
  EXPECT_EQ(du.Y(8), QFontMetrics(font).height());
}

}  // namespace
}  // namespace qlx
