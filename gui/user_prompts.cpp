// The real message boxes and choosers, and the conversion of file filters to Qt's form.
#include "gui/user_prompts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

namespace qlx {
namespace {

// The chooser's warning when the folder of a new file's name does not exist, on three lines
// like the chooser's own "File not found" warning.
QString FolderNotFoundText(const QString& folder) {
  return QStringLiteral(
             "%1\nDirectory not found.\nPlease verify the correct directory name was given.")
      .arg(folder);
}

// An open dialog that accepts a name that does not exist yet only when its folder exists.
class FileInExistingFolderDialog final : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

  void accept() override {
    const QStringList chosen = selectedFiles();
    if (fileMode() == QFileDialog::AnyFile && !chosen.isEmpty()) {
      const QFileInfo info(chosen.first());
      if (!info.isDir() && !info.dir().exists()) {
        // Said the way the chooser itself reports a missing file; the chooser stays open.
        QMessageBox::warning(this, windowTitle(),
                             FolderNotFoundText(QDir::toNativeSeparators(info.absolutePath())));
        return;
      }
    }
    QFileDialog::accept();
  }
};

QString QtPattern(const QString& pattern) {
  QStringList parts = pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts);
  for (QString& part : parts) {
    part = part.trimmed();
    if (part == QLatin1String("*.*")) part = QStringLiteral("*");
  }
  return parts.join(QLatin1Char(' '));
}

}  // namespace

void QtUserPrompts::ShowMessage(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, parent);
  box.exec();
}

void QtUserPrompts::ShowDetailedMessage(QWidget* parent, const QString& caption,
                                        const QString& text, const QString& details) {
  QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, parent);
  box.setDetailedText(details);
  box.exec();
}

bool QtUserPrompts::AskYesNo(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtUserPrompts::ChooseFile(QWidget* parent, const QString& filter,
                                                 const QString& initialPath, bool mustExist) {
  FileInExistingFolderDialog dialog(parent);
  // Qt's own dialog, so that the existence checks above apply on every desktop.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setNameFilter(filter);
  if (!initialPath.isEmpty()) {
    const QFileInfo info(initialPath);
    if (info.dir().exists()) dialog.setDirectory(info.absolutePath());
    dialog.selectFile(info.fileName());
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
}

std::optional<QString> QtUserPrompts::ChooseFolder(QWidget* parent, const QString& title) {
  // ReadOnly leaves out the button that makes a new folder; the name box stays.
  const QString folder = QFileDialog::getExistingDirectory(
      parent, title, QString(),
      QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
  if (folder.isEmpty()) return std::nullopt;
  return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

int QtUserPrompts::RunModal(QDialog& dialog) { return dialog.exec(); }

QString QtFileFilter(const QString& pairs) {
  // "Description|pattern|" repeated, the whole ended by an extra '|'.
  const QStringList fields = pairs.split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
    if (fields[i].isEmpty()) break;  // the closing "||"
    filters << QStringLiteral("%1 (%2)").arg(fields[i], QtPattern(fields[i + 1]));
  }
  return filters.join(QStringLiteral(";;"));
}

}  // namespace qlx
