// Drawing and fitting of the dialog's wrapped label.
#include "gui/wrapped_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace qlx {
namespace {

constexpr int kFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
constexpr QChar kNoBreakSpace(0x00A0);

}  // namespace

WrappedLabel::WrappedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setWordWrap(true);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

QString WrappedLabel::ShownText() const {
  QString shown = text();
  shown.replace(QStringLiteral("( "), QStringLiteral("(") + kNoBreakSpace);
  shown.replace(QStringLiteral(" )"), kNoBreakSpace + QStringLiteral(")"));
  return shown;
}

int WrappedLabel::WrappedHeight(int width) const {
  // A room 65536 pixels high, so the measured height is never cut short by the room.
  const QRect room(0, 0, width, 1 << 16);
  return QFontMetrics(font()).boundingRect(room, kFlags, ShownText()).height();
}

// Widens the label from place.width() one pixel at a time until it needs no more lines than at the
// widest allowed width. Example: left 10, width 200, rightLimit 300 gives widest 290; if 290 wraps
// into 2 lines and 200 into 3, it grows until 2 lines fit.
void WrappedLabel::PlaceWithin(const QRect& place, int rightLimit) {
  const int widest = std::max(place.width(), rightLimit - place.left());
  const int fewest = WrappedHeight(widest);  // as few lines as the room allows
  int width = place.width();
  while (width < widest && WrappedHeight(width) > fewest) ++width;
  setGeometry(place.left(), place.top(), width, std::max(place.height(), WrappedHeight(width)));
}

void WrappedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Drawn with the same flags and text as WrappedHeight measures, so the painted wrapping matches
  // the fitted height.
  style()->drawItemText(&painter, contentsRect(), kFlags, palette(), isEnabled(), ShownText(),
                        foregroundRole());
}

}  // namespace qlx
