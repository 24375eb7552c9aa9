// The non-modal notice after a build: "Preview" opens the file, "Close" hides the notice.
#include "gui/preview_offer.h"

#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace qlx {

PreviewOffer::PreviewOffer(QWidget* parent) : QWidget(parent, Qt::Tool) {
  setObjectName(QStringLiteral("previewOffer"));
  setWindowTitle(QStringLiteral("Dictionary built"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  text_ = new QLabel(this);
  text_->setObjectName(QStringLiteral("offerText"));
  text_->setWordWrap(true);
  preview_ = new QPushButton(QStringLiteral("Preview"), this);
  preview_->setObjectName(QStringLiteral("previewButton"));
  close_ = new QPushButton(QStringLiteral("Close"), this);
  close_->setObjectName(QStringLiteral("closeButton"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(preview_);
  buttons->addWidget(close_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addLayout(buttons);
  connect(preview_, &QPushButton::clicked, this, [this] {
    hide();
    emit previewRequested(path_);
  });
  connect(close_, &QPushButton::clicked, this, &QWidget::hide);
}

void PreviewOffer::Offer(const QString& path) {
  path_ = path;
  text_->setText(QStringLiteral("%1 is built. Preview it?").arg(QDir::toNativeSeparators(path)));
  // Wide enough for its title on the title bar, beside the dialog it belongs to.
  setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle()) + 160);
  adjustSize();
  if (parentWidget() != nullptr) move(PlaceBeside(parentWidget()->frameGeometry(), size()));
  show();
}

QPoint PreviewOffer::PlaceBeside(const QRect& dialog, const QSize& size) {
  constexpr int kGap = 8;
  const QScreen* screen = QGuiApplication::screenAt(dialog.center());
  const QRect room = screen != nullptr ? screen->availableGeometry() : QRect();
  // Right of the dialog, level with its top; left of it when the screen ends first.
  QPoint at(dialog.right() + 1 + kGap, dialog.top());
  if (room.isValid() && at.x() + size.width() > room.right() + 1) {
    at.setX(dialog.left() - kGap - size.width());
    if (at.x() < room.left()) at = QPoint(dialog.left(), dialog.bottom() + 1 + kGap);
  }
  if (room.isValid()) {
    at.setX(
        std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - size.width())));
    at.setY(
        std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - size.height())));
  }
  return at;
}

}  // namespace qlx
