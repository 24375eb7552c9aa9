// Painting of the dialog's titled frames.
#include "gui/titled_frame.h"

#include <qdrawutil.h>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace qlx {
namespace {

// Room between the frame's left edge and the title, and around the title's text, in units of
// the font's average letter width (the platform's dialogs leave about one letter).
constexpr int kTitleIndentLetters = 1;

}  // namespace

TitledFrame::TitledFrame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

QRect TitledFrame::TitleRect() const {
  const QFontMetrics metrics(font());
  const int indent = kTitleIndentLetters * metrics.averageCharWidth();
  const int gap = metrics.horizontalAdvance(QLatin1Char(' ')) / 2;
  return QRect(indent, 0, metrics.horizontalAdvance(title()) + 2 * gap, metrics.height());
}

int TitledFrame::TopLine() const { return QFontMetrics(font()).height() / 2; }

void TitledFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect title = TitleRect();

  // An etched line, drawn here rather than by the style: a style may move a group box's
  // frame down below its title. The line is left out behind the title.
  painter.save();
  painter.setClipRegion(QRegion(rect()) - QRegion(title));
  qDrawShadeRect(&painter, rect().adjusted(0, TopLine(), 0, 0), palette(), true, 1, 0);
  painter.restore();

  style()->drawItemText(&painter, title, Qt::AlignCenter | Qt::TextSingleLine, palette(),
                        isEnabled(), this->title(), QPalette::WindowText);
}

}  // namespace qlx
