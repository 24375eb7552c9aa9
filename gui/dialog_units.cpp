// Dialog-unit conversion from a font's metrics.
#include "gui/dialog_units.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QString>
#include <cmath>

namespace qlx {

DialogUnits::DialogUnits(double avgCharWidth, double charHeight)
    : avgCharWidth_(avgCharWidth), charHeight_(charHeight) {}

DialogUnits DialogUnits::FromFont(const QFont& font) {
  // The average width is taken over the 52 Latin letters, as dialog base units are defined;
  // a font's own "average" (its OS/2 table value) can be much smaller than the text it sets,
  // and the controls would then cut their texts short.
  static const QString kLetters =
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const QFontMetricsF metrics(font);
  return DialogUnits(metrics.horizontalAdvance(kLetters) / kLetters.size(),
                     QFontMetrics(font).height());
}

int DialogUnits::X(int du) const { return static_cast<int>(std::lround(du * avgCharWidth_ / 4.0)); }

int DialogUnits::Y(int du) const { return static_cast<int>(std::lround(du * charHeight_ / 8.0)); }

QRect DialogUnits::Rect(int left, int top, int width, int height) const {
  // Edges are mapped one by one, as the platform's own dialogs do, so that controls whose
  // edges meet in dialog units also meet in pixels.
  return QRect(QPoint(X(left), Y(top)), QPoint(X(left + width) - 1, Y(top + height) - 1));
}

}  // namespace qlx
