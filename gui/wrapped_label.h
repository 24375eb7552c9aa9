// A label of several lines that keeps a bracket with the word beside it: a line never starts
// with ")" or ends with "(" because of the blank inside the brackets.
#pragma once

#include <QLabel>
#include <QRect>
#include <QString>

namespace qlx {

class WrappedLabel final : public QLabel {
  Q_OBJECT

 public:
  WrappedLabel(const QString& text, QWidget* parent);

  // The text as drawn: text() with each blank just inside a bracket made a no-break space.
  [[nodiscard]] QString ShownText() const;
  // Places the label at `place` (pixels), widened up to `rightLimit` (the first pixel column
  // it must not reach) only as far as it takes to need no more lines than at that limit, and
  // made taller than `place` only if those lines need it.
  void PlaceWithin(const QRect& place, int rightLimit);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  [[nodiscard]] int WrappedHeight(int width) const;
};

}  // namespace qlx
