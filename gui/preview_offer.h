// The notice that offers to preview a dictionary just built. It is a small window of its own
// that takes no focus and waits for no answer, so the dialog stays ready for the next build.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace qlx {

// Controls are named "offerText", "previewButton" and "closeButton".
class PreviewOffer final : public QWidget {
  Q_OBJECT

 public:
  explicit PreviewOffer(QWidget* parent = nullptr);

  // Names `path` and shows the notice without taking the focus; a notice on show is reused.
  void Offer(const QString& path);
  [[nodiscard]] const QString& Path() const { return path_; }
  // Where a notice of `size` goes beside a dialog whose frame is `dialog`: to its right, or
  // to its left (or below it) when the screen has no room there.
  [[nodiscard]] static QPoint PlaceBeside(const QRect& dialog, const QSize& size);

 signals:
  void previewRequested(const QString& path);

 private:
  QString path_;
  QLabel* text_ = nullptr;
  QPushButton* preview_ = nullptr;
  QPushButton* close_ = nullptr;
};

}  // namespace qlx
