// The about box, laid out in dialog units of its own font (224 x 87).
#include "gui/about_dialog.h"

#include <QLabel>
#include <QPushButton>

#include "gui/dialog_units.h"
#include "gui/program_info.h"

namespace qlx {

// The layout uses dialog units of the dialog's own font, so positions scale with that font; OK
// ends the box through accept.
CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About QlxConvert"));
  setWindowIcon(ProgramIcon());
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  const DialogUnits du = DialogUnits::FromFont(font());
  setFixedSize(du.X(224), du.Y(87));

  auto* icon = new QLabel(this);
  icon->setPixmap(ProgramIcon().pixmap(32, 32));
  // Only the icon's position scales with the font: its size stays 32 by 32 pixels, the size of its
  // pixmap.
  icon->setGeometry(du.X(11), du.Y(17), 32, 32);

  auto* version = new QLabel(kVersionLine, this);
  version->setObjectName(QStringLiteral("version"));
  version->setGeometry(du.Rect(40, 12, 119, 12));

  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName(QStringLiteral("1"));
  ok_->setGeometry(du.Rect(167, 7, 50, 16));
  // As the default button, OK is pressed by Return.
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace qlx
