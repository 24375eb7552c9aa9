// The program's name, version line and icon, shared by the main dialog and the about box.
#pragma once

#include <QIcon>
#include <QString>

namespace qlx {

// Caption of the dialog's plain message boxes and of the cancel question.
inline const QString kProgramName = QStringLiteral("QlxConvert");
// Caption of the main window.
inline const QString kMainCaption = QStringLiteral("QlxBuilder");
// The about box's version line.
inline const QString kVersionLine = QStringLiteral("QlxBuilder Version 3.0 Beta2");

// The program icon (window icon of both dialogs, picture of the about box) in the usual
// sizes from 16 to 256 pixels. Needs a QGuiApplication.
[[nodiscard]] QIcon ProgramIcon();

}  // namespace qlx
