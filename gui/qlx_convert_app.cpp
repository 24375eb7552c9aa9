// Program start: settings path from the command line or the default, then the dialog.
#include "gui/qlx_convert_app.h"

#include <QApplication>
#include <QFile>
#include <cstdio>
#include <memory>

#include "gui/user_prompts.h"
#include "qlx/settings.h"

namespace qlx {

// The second argument is turned into a file name with QFile::encodeName, the local file-name
// encoding, and also sets startAtOnce. An argument of kPreviewOption never arrives here through
// Run, which checks for it first.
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

bool AsksForPreview(const QStringList& arguments) {
  return arguments.size() > 1 && arguments.at(1) == QLatin1String(kPreviewOption);
}

// Needs the program name, the option and FILE; WORD at index 3 is optional and anything after it
// is ignored.
std::unique_ptr<CPreviewWindow> PreviewFromArguments(const QStringList& arguments,
                                                     UserPrompts& prompts, QString& usage) {
  if (arguments.size() < 3) {
    usage = QStringLiteral("usage: qlxconvert --preview FILE.qlx [WORD]");
    return nullptr;
  }
  std::unique_ptr<CPreviewWindow> preview = CPreviewWindow::Open(arguments.at(2), prompts);
  if (preview && arguments.size() > 3) preview->Find(arguments.at(3));
  return preview;
}

namespace {

// Exit status 2 with the usage on stderr when FILE is missing, 1 when the file could not be read
// (its message already shown), otherwise the event loop's result.
int RunPreview(const QStringList& arguments) {
  QtUserPrompts prompts;
  QString usage;
  const std::unique_ptr<CPreviewWindow> preview = PreviewFromArguments(arguments, prompts, usage);
  if (!usage.isEmpty()) {
    std::fprintf(stderr, "%s\n", usage.toLocal8Bit().constData());
    return 2;
  }
  if (!preview) return 1;
  preview->show();
  return QApplication::exec();
}

}  // namespace

int CQlxConvertApp::Run(const QStringList& arguments) {
  if (AsksForPreview(arguments)) return RunPreview(arguments);
  CQlxConvertDlg dialog(StartOptions(arguments), std::make_shared<QtUserPrompts>());
  (void)dialog.exec();  // whatever its result, the program ends with the dialog
  return 0;
}

}  // namespace qlx
