// Program start: settings path from the command line or the default, then the dialog.
#include "gui/qlx_convert_app.h"

#include <QFile>
#include <memory>

#include "gui/user_prompts.h"
#include "settings/settings_file.h"

namespace qlx {

DialogOptions StartOptions(const QStringList& arguments) {
  DialogOptions options;
  if (arguments.size() > 1) {
    options.settingsPath = QFile::encodeName(arguments.at(1)).toStdString();
    options.startAtOnce = true;
  } else {
    options.settingsPath = DefaultSettingsPath();  // its folder is made when saving
  }
  return options;
}

int CQlxConvertApp::Run(const QStringList& arguments) {
  CQlxConvertDlg dialog(StartOptions(arguments), std::make_shared<QtUserPrompts>());
  (void)dialog.exec();  // whatever its result, the program ends with the dialog
  return 0;
}

}  // namespace qlx
