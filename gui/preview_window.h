// The preview of a built dictionary: a search field with the matching keys below it, read a
// page at a time, and the chosen entry shown as a reader shows it (styles expanded, entry
// links followed with Back and Forward, images from the data archive beside the file).
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "gui/user_prompts.h"
#include "reader/qlx_reader.h"
#include "reader/style_expand.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTextBrowser;
class QUrl;

namespace qlx {

// The word that shows the header's title and description instead of an entry.
inline constexpr char kAboutWord[] = ":About";

// The data archive beside a dictionary: the path up to the last ".qlx" (or the whole path
// when there is none) followed by ".qld", as the build names it.
[[nodiscard]] QString DataArchivePath(const QString& dictionaryPath);

// The archive key an `src` or link value names: "/" written as "\\" and a leading "\\",
// since keys are paths below the archive's root. A "scheme://" in front (as in a sound
// link) is left out.
[[nodiscard]] QString ArchiveKeyOf(const QString& reference);

// Controls are named "search", "keys", "content", "back", "forward" and "status".
class CPreviewWindow final : public QWidget {
  Q_OBJECT

 public:
  // Opens the dictionary at `path` and the data archive beside it, if there is one. When the
  // dictionary cannot be read (not a dictionary, damaged) shows the reader's message through
  // `prompts` and returns null. With a parent the window is still a window of its own.
  [[nodiscard]] static std::unique_ptr<CPreviewWindow> Open(const QString& path,
                                                            UserPrompts& prompts,
                                                            QWidget* parent = nullptr);
  ~CPreviewWindow() override;

  // Types `word` into the search field, selects its first key when one matches, and shows it.
  void Find(const QString& word);
  // Shows the entries of `word` (kAboutWord: the header's title and description) and makes
  // it the newest page of the history.
  void ShowWord(const QString& word);
  void GoBack();
  void GoForward();

  // The word of the page on show; empty before the first.
  [[nodiscard]] QString CurrentWord() const;
  // The image shown in place of a resource the archive does not hold.
  [[nodiscard]] static QImage MissingImage();

 private:
  friend class EntryBrowser;

  CPreviewWindow(QString path, std::unique_ptr<QlxReader> dictionary,
                 std::unique_ptr<QlxReader> archive, QString archiveNote, QWidget* parent);
  void CreateControls();
  void OnSearchChanged(const QString& text);
  void FetchPage();
  void OnKeyChosen();
  void OnLink(const QUrl& url);
  void Render(const QString& word);
  void UpdateButtons();
  [[nodiscard]] QString AboutHtml() const;
  [[nodiscard]] QString EntriesHtml(const QString& word, QStringList& references);
  [[nodiscard]] QString PrepareContent(const std::vector<uint8_t>& bytes, QStringList& references);
  [[nodiscard]] QString ResourceListHtml(const QStringList& references);
  [[nodiscard]] bool ReadResource(const QString& reference, std::vector<uint8_t>& bytes);
  [[nodiscard]] QImage ImageFor(int reference);

  QString path_;
  std::unique_ptr<QlxReader> dictionary_;
  std::unique_ptr<QlxReader> archive_;
  QString archiveNote_;  // why the archive is not used, when it is not
  StyleSheet styles_;

  std::string prefix_;        // UTF-8 text of the listed matches
  uint64_t nextEntry_ = 0;    // where the next page of matches starts
  bool moreMatches_ = false;  // the list is not complete yet

  QStringList history_;
  int historyAt_ = -1;
  bool navigating_ = false;  // the list follows a page shown from the history or a link
  QStringList sources_;      // image sources of the page on show, by number
  int pageNumber_ = 0;       // counts the pages shown

  QLineEdit* search_ = nullptr;
  QListWidget* keys_ = nullptr;
  QTextBrowser* content_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* forward_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace qlx
