// A frame with its title drawn on the frame's top line, as the dialog's frames are meant to
// look: the line runs through the middle of the title, at the very top of the frame's place,
// so that a frame starts where the layout puts it whatever the style draws for a group box.
#pragma once

#include <QGroupBox>
#include <QRect>

namespace qlx {

class TitledFrame final : public QGroupBox {
  Q_OBJECT

 public:
  TitledFrame(const QString& title, QWidget* parent);

  // In the frame's own coordinates: the box of the title text, and the row of the top line
  // (the title's vertical middle). Controls placed in the frame belong below TitleRect().
  [[nodiscard]] QRect TitleRect() const;
  [[nodiscard]] int TopLine() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace qlx
