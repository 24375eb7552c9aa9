// The program's main window: the fields of a build, Start, Quit/Cancel, the browse buttons,
// the log and the progress bar of the running build, and the settings file behind them.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>

#include "gui/build_worker.h"
#include "gui/dialog_units.h"
#include "gui/user_prompts.h"
#include "qlx/builder.h"
#include "qlx/settings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace qlx {

class PreviewOffer;

// How the application opens the dialog.
struct DialogOptions {
  std::string settingsPath;  // read at start, written on Quit
  bool startAtOnce = false;  // click Start as soon as the dialog runs
};

// The values the dialog keeps between field exchanges; the settings file stores them and a
// build reads them. The two lists keep their selection themselves.
struct DialogFields {
  QString sourcePath, targetPath, styleFile, dataDir;
  QString title, description;  // the description's line breaks are CR LF
  int32_t keyCaseSensitive = 0;
  int32_t rightToLeft = 0;
  int32_t stripKey = 1;
  bool buildDataOnly = false;
  uint32_t indexBlockK = 32;   // KiB, accepted from 16 to 128
  uint32_t recordBlockK = 64;  // KiB, accepted from 64 to 256
};

// Controls are named by their numbers: "1000" source, "1001" target, "1004" style,
// "1006" data directory, "1002"/"1003"/"1005"/"1010" their browse buttons, "1007" format
// list, "1008" encoding list, "1009" key case, "1012" right to left, "1021" strip key,
// "1016" title, "1015" description, "1017" data archive only, "1019"/"1020" block sizes,
// "1013" log, "1011" progress bar, "1" Start, "2" Quit, "1014" About.
class CQlxConvertDlg final : public QDialog {
  Q_OBJECT

 public:
  // `build` runs on the build thread; tests may replace the real driver.
  CQlxConvertDlg(DialogOptions options, std::shared_ptr<UserPrompts> prompts,
                 BuildWorker::BuildFn build = RunDialogBuild, QWidget* parent = nullptr);
  // Stops and joins a running build.
  ~CQlxConvertDlg() override;

  // Start: checks the fields and starts one build on the build thread. Does nothing while a
  // build runs.
  void StartConversion();
  // Appends text (with its own line ends) to the log and brings the last line into view.
  void AppendLog(const QString& text);
  // Reads the settings file into the fields and lists; false (nothing changed) when it
  // cannot be read.
  bool LoadSettings();
  // Writes the fields and the lists' selections to the settings file; false on failure.
  bool SaveSettings();

  [[nodiscard]] const DialogFields& Fields() const { return fields_; }
  // True from Start until the end of the build has been handled.
  [[nodiscard]] bool Building() const { return worker_.Busy(); }
  [[nodiscard]] const std::string& SettingsPath() const { return options_.settingsPath; }

 protected:
  // Quit, Escape and the window's close button: close when idle, else offer to cancel.
  void reject() override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateFrames();
  void CreateLabels();
  void CreateControls();
  void ConnectHandlers();
  void InitDialog();

  // The fields and the lists' selected texts as the settings file keeps them.
  [[nodiscard]] SettingsValues FieldValues() const;
  void ShowFields();
  [[nodiscard]] bool ReadBackFields();
  [[nodiscard]] bool ReadBlockSize(QLineEdit* edit, uint32_t& field, uint32_t low, uint32_t high);
  void FailField(QLineEdit* edit, const QString& message);
  void Message(const QString& text);

  void OnQuit();
  void OnBuildEnded(const Outcome& outcome);
  void OnFormatChanged(int code);
  void ShowAbout();
  void BrowseSource();
  void BrowseTarget();
  void BrowseStyle();
  void BrowseDataDir();
  void BrowseFile(const QString& pairs, bool mustExist, QString& field, QLineEdit* edit);
  [[nodiscard]] Request MakeRequest();
  // The preview: a dictionary chosen from the context menu, or the one just built.
  void PreviewDictionary();
  void OpenPreview(const QString& path);
  void OfferPreview(const Outcome& outcome);

  DialogOptions options_;
  std::shared_ptr<UserPrompts> prompts_;
  DialogUnits du_;
  DialogFields fields_;
  int32_t lastEncodingItem_;  // encoding of the last build; kept when the list names none

  QLineEdit* source_ = nullptr;
  QLineEdit* target_ = nullptr;
  QLineEdit* style_ = nullptr;
  QLineEdit* dataDir_ = nullptr;
  QPushButton* browseSource_ = nullptr;
  QPushButton* browseTarget_ = nullptr;
  QPushButton* browseStyle_ = nullptr;
  QPushButton* browseDataDir_ = nullptr;
  QComboBox* format_ = nullptr;
  QComboBox* encoding_ = nullptr;
  QCheckBox* keyCase_ = nullptr;
  QCheckBox* rightToLeft_ = nullptr;
  QCheckBox* stripKey_ = nullptr;
  QLineEdit* title_ = nullptr;
  QPlainTextEdit* description_ = nullptr;
  QCheckBox* dataOnly_ = nullptr;
  QLineEdit* indexBlock_ = nullptr;
  QLineEdit* recordBlock_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* quit_ = nullptr;
  QPushButton* about_ = nullptr;
  PreviewOffer* previewOffer_ = nullptr;  // made at the first build that succeeds

  BuildWorker worker_;  // declared last: destroyed first, while the controls still exist
};

}  // namespace qlx
