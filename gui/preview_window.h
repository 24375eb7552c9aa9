// The preview of a built dictionary as a dictionary reader shows it: a search field over the
// whole word list (each distinct key once, read on demand), the article of the current word
// with its styles, images and sounds from the data archive beside the file, entry links with
// Back and Forward, a welcome page, finding in the article and zoom.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "gui/user_prompts.h"
#include "qlx/check.h"
#include "qlx/reader.h"

class QBuffer;
class QLabel;
class QLineEdit;
class QListView;
class QMediaPlayer;
class QPushButton;
class QTextBrowser;
class QUrl;

namespace qlx {

class KeyListModel;

// The word that shows the header's title and description instead of an entry.
inline constexpr char kAboutWord[] = ":About";

// The data archive beside a dictionary: the path up to the last ".qlx" (or the whole path
// when there is none) followed by ".qld", as the build names it.
[[nodiscard]] QString DataArchivePath(const QString& dictionaryPath);

// The archive key an `src` or link value names: "/" written as "\\" and a leading "\\",
// since keys are paths below the archive's root. A "scheme://" in front (as in a sound
// link) is left out.
[[nodiscard]] QString ArchiveKeyOf(const QString& reference);

// What the user reads when a file cannot be previewed, and the reader's own account of it.
struct OpenFailure {
  QString text, details;
};
[[nodiscard]] OpenFailure DescribeOpenFailure(const QString& path, const Error& error);

// Controls are named "search", "keys", "content", "back", "forward", "status",
// "archiveNote" (above the article) and "find" (the find bar, hidden until Ctrl+F).
class CPreviewWindow final : public QWidget {
  Q_OBJECT

 public:
  // Opens the dictionary at `path` and the data archive beside it, if there is one. When the
  // dictionary cannot be read (not a dictionary, damaged) says so through `prompts` and
  // returns null. With a parent the window is still a window of its own.
  [[nodiscard]] static std::unique_ptr<CPreviewWindow> Open(const QString& path,
                                                            UserPrompts& prompts,
                                                            QWidget* parent = nullptr);
  ~CPreviewWindow() override;

  // Types `word` into the search field as the user would; the list and the article follow.
  void Find(const QString& word);
  // Shows the entries of `word` (kAboutWord: the header's title and description), makes it
  // the current word and, unless it is the current page already, the newest in the history.
  void ShowWord(const QString& word);
  void GoBack();
  void GoForward();

  // The word of the page on show; empty on the welcome page.
  [[nodiscard]] QString CurrentWord() const;
  // The words of the history, oldest first.
  [[nodiscard]] QStringList History() const;
  [[nodiscard]] KeyListModel& Keys() const { return *model_; }
  // The image shown in place of a resource the archive does not hold.
  [[nodiscard]] static QImage MissingImage();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class EntryBrowser;
  struct Page {
    QString word;
    int scroll = 0;  // the article's scroll position when it was left
  };
  enum class Via { Typing, Choice };

  CPreviewWindow(QString path, std::unique_ptr<Reader> dictionary, std::unique_ptr<Reader> archive,
                 QString archiveNote, QWidget* parent);
  void CreateControls();
  void CreateShortcuts();
  void OnSearchEdited(const QString& text);
  void OnSearchEntered();
  void OnRowChosen();
  void ShowPage(const QString& word, Via via);
  void ShowNotFound(const QString& word);
  void Reflect(const QString& word, bool keepSearch);
  void SelectRow(int row);
  void KeepScroll();
  void OnLink(const QUrl& url);
  void OnHover(const QUrl& url);
  void PlaySound(const QString& reference);
  void FindInArticle(bool backwards);
  void Zoom(int steps);
  void Render(const QString& word, int scroll);
  void UpdateButtons();
  void NoteArchiveFault(const QString& why);
  [[nodiscard]] QString WelcomeHtml(QStringList& references);
  [[nodiscard]] QString AboutHtml(QStringList& references);
  [[nodiscard]] QString EntriesHtml(const QString& word, QStringList& references);
  // What the check finds wrong in one content: entry links that name no entry ("entry://W")
  // and files the data archive does not hold, as the check decodes their references.
  struct ContentMarks {
    std::unordered_set<std::string> brokenLinks, missingFiles;
  };
  [[nodiscard]] ContentMarks MarksOf(uint64_t entry);
  [[nodiscard]] QString DisplayHtml(const QString& content, QStringList& references,
                                    const ContentMarks* marks = nullptr);
  [[nodiscard]] QString ResourceListHtml(const QStringList& references);
  [[nodiscard]] bool ReadResource(const QString& reference, std::string& bytes);
  [[nodiscard]] QImage ImageFor(int reference);

  QString path_;
  QString title_;  // the header's title, or the file's name without one
  std::unique_ptr<Reader> dictionary_;
  std::unique_ptr<Reader> archive_;
  std::unique_ptr<EntryCheck> check_;  // reads the archive's keys at the first article
  QString archiveNote_;  // why the archive is not used, when it is there and cannot be
  KeyListModel* model_ = nullptr;

  std::vector<Page> history_;
  int historyAt_ = -1;
  bool typedPage_ = false;   // the newest page came from typing: the next typed one replaces it
  bool offHistory_ = false;  // a "did you mean" page is on show, not a page of the history
  bool syncing_ = false;     // the program, not the user, is moving the list or the field
  QStringList sources_;      // image sources of the page on show, by number
  int pageNumber_ = 0;       // counts the pages shown
  int zoom_ = 0;             // steps zoomed in (negative: out)

  QByteArray soundBytes_;  // the sound playing, read from the archive
  QBuffer* soundBuffer_ = nullptr;
  QMediaPlayer* player_ = nullptr;

  QLineEdit* search_ = nullptr;
  QListView* keys_ = nullptr;
  QTextBrowser* content_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* forward_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* archiveLabel_ = nullptr;
  QLineEdit* find_ = nullptr;
};

}  // namespace qlx
