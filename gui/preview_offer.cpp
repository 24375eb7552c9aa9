// The non-modal notice after a build: "Preview" opens the file, "Close" hides the notice.
#include "gui/preview_offer.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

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
  adjustSize();
  show();
}

}  // namespace qlx
