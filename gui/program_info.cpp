// The program icon, painted from the same shapes as the installed qlxconvert.svg (a closed
// dictionary with a Q on its cover), so that it is sharp at every size.
#include "gui/program_info.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace qlx {
namespace {

// Paints the 256 x 256 design scaled to `size` pixels.
QPixmap PaintIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 256.0, size / 256.0);

  p.setPen(QPen(QColor(0x6b, 0x5b, 0x3e), 6));
  p.setBrush(QColor(0xf4, 0xef, 0xe1));
  p.drawRoundedRect(QRectF(44, 24, 172, 212), 14, 14);  // page edge
  p.setPen(QPen(QColor(0x1d, 0x3c, 0x5c), 6));
  p.setBrush(QColor(0x2f, 0x5f, 0x8f));
  p.drawRoundedRect(QRectF(36, 18, 164, 208), 14, 14);  // cover
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1d, 0x3c, 0x5c));
  p.drawRect(QRectF(52, 18, 10, 208));  // spine line

  QPen letter(Qt::white, 16);
  letter.setCapStyle(Qt::RoundCap);
  p.setPen(letter);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(131, 112), 44, 44);
  p.drawLine(QPointF(150, 132), QPointF(176, 160));

  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xf2, 0xc1, 0x4e));
  p.drawRoundedRect(QRectF(84, 186, 94, 10), 5, 5);
  return pixmap;
}

}  // namespace

QIcon ProgramIcon() {
  QIcon icon;
  for (const int size : {16, 32, 48, 64, 256}) icon.addPixmap(PaintIcon(size));
  return icon;
}

}  // namespace qlx
