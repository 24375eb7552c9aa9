// The program icon painted for the windows and the about box.
#include "gui/program_info.h"

#include <gtest/gtest.h>

#include <QImage>

namespace qlx {
namespace {

TEST(ProgramIcon, OffersPaintedPicturesFromSmallToLarge) {
  const QIcon icon = ProgramIcon();
  ASSERT_FALSE(icon.isNull());
  const QList<QSize> sizes = icon.availableSizes();
  for (const int side : {16, 32, 256}) EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;

  // The cover (blue) fills the left middle, the corner stays transparent.
  const QImage image = icon.pixmap(256, 256).toImage();
  EXPECT_EQ(image.pixelColor(45, 200), QColor(0x2f, 0x5f, 0x8f));
  EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);
}

}  // namespace
}  // namespace qlx
