// Dialog units to pixels: the layout of both dialogs is given in dialog units, which scale
// with the dialog font (a quarter of the average letter width, an eighth of the height).
#pragma once

#include <QFont>
#include <QRect>

namespace qlx {

class DialogUnits {
 public:
  DialogUnits(double avgCharWidth, double charHeight);
  // Average width of the letters A-Z and a-z, and the line height, of `font`.
  [[nodiscard]] static DialogUnits FromFont(const QFont& font);

  [[nodiscard]] int X(int du) const;  // horizontal: du * average width / 4, rounded
  [[nodiscard]] int Y(int du) const;  // vertical: du * height / 8, rounded
  // A rectangle given by its left, top, width and height in dialog units.
  [[nodiscard]] QRect Rect(int left, int top, int width, int height) const;

 private:
  double avgCharWidth_;
  double charHeight_;
};

}  // namespace qlx
