// The about box: the program icon, the version line and an OK button.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace qlx {

class CAboutDlg final : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);

  [[nodiscard]] QPushButton* OkButton() const { return ok_; }

 private:
  QPushButton* ok_ = nullptr;
};

}  // namespace qlx
