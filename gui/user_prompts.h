// Everything the dialog asks the user through a modal window: message boxes, the file and
// folder choosers and modal sub-dialogs. Behind an interface so that tests can answer them.
#pragma once

#include <QDialog>
#include <QString>
#include <optional>

namespace qlx {

class UserPrompts {
 public:
  virtual ~UserPrompts() = default;
  // A message box with an OK button.
  virtual void ShowMessage(QWidget* parent, const QString& caption, const QString& text) = 0;
  // A warning with an OK button that says `text` and keeps the technical `details` under a
  // "Details" button.
  virtual void ShowDetailedMessage(QWidget* parent, const QString& caption, const QString& text,
                                   const QString& details) = 0;
  // A Yes/No question; true for Yes.
  virtual bool AskYesNo(QWidget* parent, const QString& caption, const QString& text) = 0;
  // An open-file chooser. `filter` is in Qt's form ("Name (*.ext)"); `initialPath` fills the
  // file name box. With `mustExist` only an existing file is accepted, otherwise any name in
  // an existing folder. Returns the chosen file's absolute path, or nothing on cancel.
  virtual std::optional<QString> ChooseFile(QWidget* parent, const QString& filter,
                                            const QString& initialPath, bool mustExist) = 0;
  // A folder chooser with `title`, nothing preselected. Returns the absolute path or nothing.
  virtual std::optional<QString> ChooseFolder(QWidget* parent, const QString& title) = 0;
  // Runs a modal sub-dialog (the about box) until it closes; returns its result.
  virtual int RunModal(QDialog& dialog) = 0;
};

// The real windows of the toolkit.
class QtUserPrompts final : public UserPrompts {
 public:
  void ShowMessage(QWidget* parent, const QString& caption, const QString& text) override;
  void ShowDetailedMessage(QWidget* parent, const QString& caption, const QString& text,
                           const QString& details) override;
  bool AskYesNo(QWidget* parent, const QString& caption, const QString& text) override;
  std::optional<QString> ChooseFile(QWidget* parent, const QString& filter,
                                    const QString& initialPath, bool mustExist) override;
  std::optional<QString> ChooseFolder(QWidget* parent, const QString& title) override;
  int RunModal(QDialog& dialog) override;
};

// Turns a filter of the form "Description|pattern|...||" into Qt's form
// "Description (pattern)" (several pairs joined by ";;"). Patterns separated by ';' are
// joined by blanks, and "*.*" (every file) becomes "*".
[[nodiscard]] QString QtFileFilter(const QString& pairs);

}  // namespace qlx
