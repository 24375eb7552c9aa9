// Program start: the settings path from the arguments, and whole runs of the real dialog with
// its real prompts, quit from a timer.
#include "gui/qlx_convert_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>

#include "fake_prompts.h"
#include "gui/convert_dialog.h"
#include "gui_test_util.h"
#include "preview_fixture.h"
#include "settings/settings_file.h"
#include "support/temp_dir.h"

namespace qlx {
namespace {

// Points the default settings path into a temporary folder for one test.
class ConfigHome {
 public:
  // Keeps the earlier XDG_CONFIG_HOME, or an empty string when it is unset, before pointing it at
  // the temporary folder; the overwrite flag 1 replaces any value already there.
  ConfigHome() : saved_(std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "") {
    setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
  }
  ~ConfigHome() {
    // An empty saved value is taken to mean "was unset", so a variable that held an empty string
    // comes back unset.
    if (saved_.empty())
      unsetenv("XDG_CONFIG_HOME");
    else
      setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
  }
  // The default settings path that StartOptions is expected to build under the config home: the
  // home folder plus "/QlxBuilder/QlxBuilder.cfg".
  [[nodiscard]] std::string SettingsFile() const {
    return dir_.path() + "/QlxBuilder/QlxBuilder.cfg";
  }

 private:
  test::TempDir dir_;
  std::string saved_;
};

// With only the program name, the settings come from the default path and nothing starts. With
// more arguments, only the first is used and the build starts at once, so "b.cfg" here has no
// effect.
TEST(StartOptions, FirstArgumentNamesTheSettingsAndStartsTheBuild) {
  const ConfigHome home;
  const DialogOptions none = StartOptions({QStringLiteral("qlxconvert")});
  EXPECT_EQ(none.settingsPath, home.SettingsFile());
  EXPECT_FALSE(none.startAtOnce);

  const DialogOptions two = StartOptions(
      {QStringLiteral("qlxconvert"), QStringLiteral("jobs/a.cfg"), QStringLiteral("b.cfg")});
  EXPECT_EQ(two.settingsPath, "jobs/a.cfg");  // as given: relative to the current folder
  EXPECT_TRUE(two.startAtOnce);

  const DialogOptions named =
      StartOptions({QStringLiteral("qlxconvert"), QStringLiteral("/t/\u00e9.cfg")});
  // The non-ASCII path comes back in the std::string as its UTF-8 bytes.
  EXPECT_EQ(named.settingsPath, "/t/\xc3\xa9.cfg");
}

// Runs `check` on the application's dialog once it is up, then quits it with its Quit button.
// The application's dialog is the main dialog; true while its build has not ended.
bool Building(QDialog& dialog) { return static_cast<CQlxConvertDlg&>(dialog).Building(); }

// Must be called before Run, which blocks. The zero-delay timer fires only once the event loop
// runs, that is, after Run has shown the modal dialog. The lambda copies `check` because it runs
// after this function has returned.
void WhenDialogRuns(std::function<void(QDialog&)> check) {
  QTimer::singleShot(0, [check] {
    auto* dialog = qobject_cast<CQlxConvertDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    check(*dialog);
    // Clicking the button named "2" ends Run; in the build test this is the button whose text
    // reads "Quit".
    dialog->findChild<QPushButton*>(QStringLiteral("2"))->click();
  });
}

// LoadSettings succeeding on the default path shows that Run wrote the file and created its
// QlxBuilder folder, which did not exist in the fresh config home.
TEST(QlxConvertApp, QuitSavesToTheDefaultFileMakingItsFolder) {
  const ConfigHome home;
  WhenDialogRuns([](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("QlxBuilder"));
    // Whatever is typed into the line edit named "1000" is expected back as inputFile in the saved
    // file.
    dialog.findChild<QLineEdit*>(QStringLiteral("1000"))->setText(QStringLiteral("/src/x.txt"));
  });
  EXPECT_EQ(CQlxConvertApp().Run({QStringLiteral("qlxconvert")}), 0);
  SettingsValues saved;
  ASSERT_TRUE(LoadSettings(home.SettingsFile(), saved));
  EXPECT_EQ(saved.inputFile, u"/src/x.txt");
}

TEST(QlxConvertApp, SettingsFileArgumentBuildsAtOnceAndKeepsTheDialogOpen) {
  test::TempDir dir;
  SettingsValues job;
  job.inputFile =
      QStringLiteral(QLX_TEST_DATA_DIR "/kdic/eng-fra.utf8.300.pdb.tab").toStdU16String();
  job.outputFile = QString::fromStdString(dir.File("eng-fra.qlx")).toStdU16String();
  job.sourceFormat = u"KDic";
  job.encoding = u"UTF-8";
  ASSERT_TRUE(SaveSettings(dir.File("job.cfg"), job));

  QString log;
  WhenDialogRuns([&](QDialog& dialog) {
    // The build runs while the dialog is up, so the check waits for three things before reading
    // the log: the build has ended, the button reads "Quit", and the log has text.
    EXPECT_TRUE(test::WaitFor([&] {
      return !Building(dialog) &&
             dialog.findChild<QPushButton*>(QStringLiteral("2"))->text() ==
                 QStringLiteral("Quit") &&
             !dialog.findChild<QPlainTextEdit*>(QStringLiteral("1013"))->toPlainText().isEmpty();
    }));
    log = dialog.findChild<QPlainTextEdit*>(QStringLiteral("1013"))->toPlainText();
    // The dialog is still showing after the build ends; only the Quit click closes it.
    EXPECT_TRUE(dialog.isVisible());
  });
  EXPECT_EQ(CQlxConvertApp().Run(
                {QStringLiteral("qlxconvert"), QString::fromStdString(dir.File("job.cfg"))}),
            0);
  EXPECT_TRUE(log.endsWith(QStringLiteral("Conversion succeed!\n"))) << log.toStdString();
  EXPECT_FALSE(test::ReadAllBytes(dir.File("eng-fra.qlx")).empty());
  SettingsValues saved;  // quitting writes back to the named file
  ASSERT_TRUE(LoadSettings(dir.File("job.cfg"), saved));
  // The file was written with "KDic" but comes back as "KDic text (No phonetic)". Quitting
  // therefore saves the dialog's own name for the format, not the text it read.
  EXPECT_EQ(saved.sourceFormat, u"KDic text (No phonetic)");
}

TEST(QlxConvertApp, RelativeSettingsPathIsReadAndWrittenInTheCurrentFolder) {
  test::TempDir dir;
  SettingsValues job;
  job.title = u"From the relative file";
  job.inputFile = u"missing.txt";  // the build starts and fails in the log, without a box
  job.outputFile = u"out.qlx";
  ASSERT_TRUE(SaveSettings(dir.File("job.cfg"), job));
  const QString before = QDir::currentPath();
  // The settings path "job.cfg" is given relative to the current folder, so the current folder is
  // moved to the temporary folder for the run.
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.path())));

  QString title;
  WhenDialogRuns([&](QDialog& dialog) {
    // The title is read as soon as the dialog is up, which shows that the relative file was
    // loaded.
    title = dialog.findChild<QLineEdit*>(QStringLiteral("1016"))->text();
    EXPECT_TRUE(test::WaitFor([&] { return !Building(dialog); }));
    // The title is changed only after the build has ended, so the save on Quit writes "Changed"
    // back to the same relative file.
    dialog.findChild<QLineEdit*>(QStringLiteral("1016"))->setText(QStringLiteral("Changed"));
  });
  EXPECT_EQ(CQlxConvertApp().Run({QStringLiteral("qlxconvert"), QStringLiteral("job.cfg")}), 0);
  // Restored before any ASSERT can return early, so later tests run in the original folder.
  QDir::setCurrent(before);
  EXPECT_EQ(title, QStringLiteral("From the relative file"));
  SettingsValues saved;
  ASSERT_TRUE(LoadSettings(dir.File("job.cfg"), saved));
  EXPECT_EQ(saved.title, u"Changed");
}

// With buildDataOnly set and a data folder given, only the resource archive is built: res.qld,
// named after the output res.qlx. No source-loading line appears in the log, and no bytes are read
// from res.qlx.
TEST(QlxConvertApp, DataOnlySettingsBuildJustTheArchive) {
  test::TempDir dir;
  SettingsValues job;
  job.outputFile = QString::fromStdString(dir.File("res.qlx")).toStdU16String();
  job.dataDir = QStringLiteral(QLX_TEST_DATA_DIR "/resources").toStdU16String();
  job.buildDataOnly = 1;
  ASSERT_TRUE(SaveSettings(dir.File("job.cfg"), job));

  QString log;
  WhenDialogRuns([&](QDialog& dialog) {
    auto* logBox = dialog.findChild<QPlainTextEdit*>(QStringLiteral("1013"));
    EXPECT_TRUE(
        test::WaitFor([&] { return !Building(dialog) && !logBox->toPlainText().isEmpty(); }));
    log = logBox->toPlainText();
  });
  EXPECT_EQ(CQlxConvertApp().Run(
                {QStringLiteral("qlxconvert"), QString::fromStdString(dir.File("job.cfg"))}),
            0);
  EXPECT_FALSE(log.contains(QStringLiteral("Begining loading source file")));
  EXPECT_TRUE(log.endsWith(QStringLiteral("Conversion succeed!\n"))) << log.toStdString();
  EXPECT_FALSE(test::ReadAllBytes(dir.File("res.qld")).empty());
  EXPECT_TRUE(test::ReadAllBytes(dir.File("res.qlx")).empty());
}

TEST(PreviewArguments, OpenTheFileWithTheWordSelectedOrSayWhatIsWrong) {
  test::TempDir dir;
  const QString path = QString::fromStdString(test::BuildPreviewDictionary(dir));
  ASSERT_FALSE(path.isEmpty());
  const QString program = QStringLiteral("qlxconvert");
  const QString option = QStringLiteral("--preview");
  // Only an argument list whose second entry is "--preview" asks for a preview; a settings path or
  // no arguments at all do not.
  EXPECT_TRUE(AsksForPreview({program, option, path}));
  EXPECT_FALSE(AsksForPreview({program, QStringLiteral("jobs/a.cfg")}));
  EXPECT_FALSE(AsksForPreview({program}));

  test::FakePrompts prompts;
  QString usage;
  std::unique_ptr<CPreviewWindow> preview =
      PreviewFromArguments({program, option, path, QStringLiteral("apricot")}, prompts, usage);
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(usage.isEmpty());
  EXPECT_EQ(preview->CurrentWord(), QStringLiteral("apricot"));
  const auto* keys = preview->findChild<QListView*>(QStringLiteral("keys"));
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(keys->currentIndex().data().toString(), QStringLiteral("apricot"));

  // Without a file, nothing opens and `usage` is filled instead.
  EXPECT_EQ(PreviewFromArguments({program, option}, prompts, usage), nullptr);
  EXPECT_FALSE(usage.isEmpty());
  usage.clear();
  // A path that does not exist also gives nullptr, but reports through the prompts rather than
  // `usage`: one message and an empty usage text.
  EXPECT_EQ(PreviewFromArguments({program, option, path + QStringLiteral(".none")}, prompts, usage),
            nullptr);
  EXPECT_TRUE(usage.isEmpty());
  EXPECT_EQ(prompts.messages.size(), 1u);
}

}  // namespace
}  // namespace qlx
