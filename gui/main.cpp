// qlxconvert: the dictionary compiler's dialog.
#include <QApplication>

#include "gui/program_info.h"
#include "gui/qlx_convert_app.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The application's name, desktop file name and window icon are set before Run opens any window;
  // Run's return value becomes the process exit status.
  QApplication::setApplicationName(qlx::kProgramName);
  QApplication::setDesktopFileName(QStringLiteral("qlxconvert"));
  QApplication::setWindowIcon(qlx::ProgramIcon());
  return qlx::CQlxConvertApp().Run(QApplication::arguments());
}
