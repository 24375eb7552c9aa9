// A UserPrompts that records what the dialog asks and answers as the test says.
#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <QString>
#include <QThread>
#include <functional>
#include <optional>
#include <vector>

#include "gui/user_prompts.h"

namespace qlx::test {

class FakePrompts final : public UserPrompts {
 public:
  struct Shown {
    QString caption, text, details;
  };
  struct FileAsk {
    QString filter, initialPath;
    bool mustExist;
  };

  std::vector<Shown> messages;
  std::vector<Shown> questions;
  std::vector<FileAsk> fileAsks;
  std::vector<QString> folderTitles;
  std::vector<QString> modalTitles;

  bool offGuiThread = false;  // some prompt was called from another thread

  bool answer = false;                // to every Yes/No question
  std::function<void()> whileAsking;  // runs while a question is "on screen"
  std::optional<QString> fileAnswer;  // nothing: the chooser is cancelled
  std::optional<QString> folderAnswer;
  std::function<void(QDialog&)> whileModal;  // looks at a modal sub-dialog

  void ShowMessage(QWidget*, const QString& caption, const QString& text) override {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) offGuiThread = true;
    messages.push_back({caption, text, {}});
  }
  void ShowDetailedMessage(QWidget* parent, const QString& caption, const QString& text,
                           const QString& details) override {
    ShowMessage(parent, caption, text);
    messages.back().details = details;
  }
  bool AskYesNo(QWidget*, const QString& caption, const QString& text) override {
    questions.push_back({caption, text, {}});
    if (whileAsking) whileAsking();
    return answer;
  }
  std::optional<QString> ChooseFile(QWidget*, const QString& filter, const QString& initialPath,
                                    bool mustExist) override {
    fileAsks.push_back({filter, initialPath, mustExist});
    return fileAnswer;
  }
  std::optional<QString> ChooseFolder(QWidget*, const QString& title) override {
    folderTitles.push_back(title);
    return folderAnswer;
  }
  int RunModal(QDialog& dialog) override {
    modalTitles.push_back(dialog.windowTitle());
    if (whileModal) whileModal(dialog);
    return QDialog::Accepted;
  }
};

}  // namespace qlx::test
