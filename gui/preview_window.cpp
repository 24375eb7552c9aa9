// The preview window: the whole word list read on demand, the article following the search,
// one current word for the field, the list, the title and the history, entries rendered with
// their styles, links, archive images and sounds, and the header's own pages.
#include "gui/preview_window.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMediaPlayer>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <functional>
#include <utility>
#include <vector>

#include "gui/key_list_model.h"
#include "gui/program_info.h"

namespace qlx {
namespace {

// Caps the entries rendered for one word: EntriesHtml cuts the looked-up index list to this length
// before reading any entry.
constexpr size_t kEntriesShown = 50;  // entries of one word shown at most
constexpr int kWelcomeKeys = 10;      // first keys on the welcome page
constexpr int kNearbyKeys = 5;        // keys on each side of a word that is not there
// Entry links are rewritten to 'entry:word' URLs with the word percent-encoded; OnLink recognises
// them by this scheme and takes the word back from the decoded path.
const QString kEntryScheme = QStringLiteral("entry");
// Image sources become 'qlximage:<page>-<n>' URLs; EntryBrowser::loadResource takes the part after
// the dash as an index into sources_.
const QString kImageScheme = QStringLiteral("qlximage");

QString Escape(const QString& text) { return text.toHtmlEscaped(); }

// The five named references and numeric ones, as they stand in attribute values.
QString DecodeEntities(QString text) {
  // Numeric references go first in one pass, and the named ones follow. '&amp;' is replaced last,
  // so '&amp;lt;' yields the text '&lt;' and is not decoded a second time.
  static const QRegularExpression numeric(QStringLiteral("&#([xX]?)([0-9A-Fa-f]{1,6});"));
  QString out;
  qsizetype from = 0;
  for (auto it = numeric.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    bool ok = false;
    // Base 16 when an x or X stands before the digits, else base 10: '&#x41;' and '&#65;' both
    // give 65, 'A'. Hex letters in a decimal reference fail the parse, as in '&#4a;'.
    const uint code = m.captured(2).toUInt(&ok, m.captured(1).isEmpty() ? 10 : 16);
    out += text.mid(from, m.capturedStart() - from);
    const char32_t character = code;
    // A failed parse, a zero, or a value past the last Unicode code point leaves the reference
    // exactly as written.
    out += ok && code > 0 && code <= 0x10FFFF ? QString::fromUcs4(&character, 1) : m.captured();
    from = m.capturedEnd();
  }
  out += text.mid(from);
  out.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
  out.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
  out.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
  out.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
  // Kept last so that an escaped ampersand cannot form a new reference for the replacements above.
  out.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  return out;
}

// A link to another page on the web or in the same entry: not a resource of the archive.
bool IsOutsideLink(const QString& value) {
  static const QRegularExpression outside(QStringLiteral("^(#|https?:|mailto:)"),
                                          QRegularExpression::CaseInsensitiveOption);
  // An empty value also counts as outside, so an empty href or src never reaches the resource
  // list. Matching ignores case, so 'HTTP:' and 'MailTo:' qualify.
  return value.isEmpty() || outside.match(value).hasMatch();
}

QString FaultText(const Error& error) { return QString::fromStdString(error.message); }

// The text is escaped, so a fault message holding markup shows literally, in red.
QString FaultHtml(const QString& text) {
  return QStringLiteral("<p style=\"color:#b00000\">%1</p>").arg(Escape(text));
}

// Sound files by their name's ending; they play instead of being listed as not opened.
bool IsSound(const QString& reference) {
  static const QRegularExpression sound(
      QStringLiteral("^sound://|\\.(wav|mp3|ogg|oga|opus|spx|flac|m4a|aac)$"),
      QRegularExpression::CaseInsensitiveOption);
  return sound.match(reference).hasMatch();
}

// Only these three schemes are handed to the desktop by OnLink; the scheme is lowercased before
// comparing.
bool IsWebLink(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
         scheme == QLatin1String("mailto");
}

// The href carries the word percent-encoded, so spaces, quotes or ':' survive as the URL's path,
// while the visible text is HTML-escaped; 'a b' gives href 'entry:a%20b'.
QString EntryLink(const QString& word) {
  return QStringLiteral("<a href=\"%1:%2\">%3</a>")
      .arg(kEntryScheme, QString::fromLatin1(QUrl::toPercentEncoding(word)), Escape(word));
}

// Builds the comma-separated link lists of the 'did you mean' and first-keys lines; an empty list
// yields an empty string.
QString EntryLinks(const QStringList& words) {
  QStringList links;
  for (const QString& word : words) links << EntryLink(word);
  return links.join(QStringLiteral(", "));
}

}  // namespace

// The entry view: images come from the window's data archive, nothing from the disk.
class EntryBrowser final : public QTextBrowser {
 public:
  // The window is both the Qt parent and the image source, so the browser is destroyed with the
  // window it asks for images.
  EntryBrowser(CPreviewWindow* window) : QTextBrowser(window), window_(window) {}

  // Only image requests under the image scheme are answered. The path 'N-M' is split at '-' and M
  // indexes the window's sources_; 'qlximage:3-1' asks for the second image of page 3.
  QVariant loadResource(int type, const QUrl& name) override {
    if (type == QTextDocument::ImageResource && name.scheme() == kImageScheme) {
      const QStringList parts = name.path().split(QLatin1Char('-'));
      return QVariant::fromValue(window_->ImageFor(parts.value(1).toInt()));
    }
    return {};  // style sheets, other schemes and local files are not read
  }

 private:
  CPreviewWindow* window_;
};

// Cuts at the last '.qlx' in the path and appends '.qld': 'dict.qlx' gives 'dict.qld', and 'dict'
// gives 'dict.qld'. The match is case-sensitive, so 'DICT.QLX' gives 'DICT.QLX.qld'.
QString DataArchivePath(const QString& dictionaryPath) {
  const qsizetype at = dictionaryPath.lastIndexOf(QStringLiteral(".qlx"));
  return (at >= 0 ? dictionaryPath.left(at) : dictionaryPath) + QStringLiteral(".qld");
}

QString ArchiveKeyOf(const QString& reference) {
  QString path = reference;
  if (const qsizetype scheme = path.indexOf(QStringLiteral("://")); scheme >= 0)
    path = path.mid(scheme + 3);
  path.replace(QLatin1Char('/'), QLatin1Char('\\'));
  if (!path.startsWith(QLatin1Char('\\'))) path.prepend(QLatin1Char('\\'));
  return path;
}

// The short text depends on the error code: Io and Damaged have their own wording, and every other
// code reads as a non-dictionary file. The details hold the full path and the reader's message on
// two lines.
OpenFailure DescribeOpenFailure(const QString& path, const Error& error) {
  const QString name = QFileInfo(path).fileName();
  QString text;
  if (error.code == ErrorCode::Io) {
    text = QStringLiteral("%1 cannot be opened.").arg(name);
  } else if (error.code == ErrorCode::Damaged) {
    text = QStringLiteral("%1 is damaged and cannot be previewed.").arg(name);
  } else {
    // Not of this family, or a kind of it that cannot be read (an encrypted file).
    text = QStringLiteral("%1 is not a dictionary file (.qlx).").arg(name);
  }
  return {text, QStringLiteral("%1\n%2").arg(path, FaultText(error))};
}

// A file that fails to open, or a data archive given in place of a dictionary, is reported through
// prompts and yields null. The matching archive is optional: when it is absent nothing is said,
// while one that fails or is not an archive leaves archive null and sets a note.
std::unique_ptr<CPreviewWindow> CPreviewWindow::Open(const QString& path, UserPrompts& prompts,
                                                     QWidget* parent) {
  Error error;
  // The path goes through the platform's file name encoding because the reader takes a byte
  // string.
  std::unique_ptr<Reader> dictionary = Reader::Open(QFile::encodeName(path).toStdString(), error);
  if (!dictionary) {
    const OpenFailure failure = DescribeOpenFailure(path, error);
    prompts.ShowDetailedMessage(parent, kProgramName, failure.text, failure.details);
    return nullptr;
  }
  if (dictionary->header().isDataArchive) {
    prompts.ShowDetailedMessage(
        parent, kProgramName,
        QStringLiteral("%1 is a data archive (.qld), not a dictionary file (.qlx).")
            .arg(QFileInfo(path).fileName()),
        path);
    return nullptr;
  }
  const QString archivePath = DataArchivePath(path);
  std::unique_ptr<Reader> archive;
  QString note;
  // Only an existing regular file is tried; with no archive file there is no note, and
  // ResourceListHtml then reports its files as missing.
  if (QFileInfo(archivePath).isFile()) {
    archive = Reader::Open(QFile::encodeName(archivePath).toStdString(), error);
    if (!archive) {
      note = FaultText(error);
    } else if (!archive->header().isDataArchive) {
      // An archive file that opens but holds a dictionary is dropped, so ReadResource never looks
      // keys up in it.
      note = QStringLiteral("it is no data archive");
      archive.reset();
    }
  }
  return std::unique_ptr<CPreviewWindow>(
      new CPreviewWindow(path, std::move(dictionary), std::move(archive), note, parent));
}

// check_'s initialiser reads the dictionary_ and archive_ members. Members initialise in
// declaration order, so they must stay declared ahead of check_.
CPreviewWindow::CPreviewWindow(QString path, std::unique_ptr<Reader> dictionary,
                               std::unique_ptr<Reader> archive, QString archiveNote,
                               QWidget* parent)
    : QWidget(parent, Qt::Window),
      path_(std::move(path)),
      dictionary_(std::move(dictionary)),
      archive_(std::move(archive)),
      check_(std::make_unique<EntryCheck>(*dictionary_, archive_.get())),
      archiveNote_(std::move(archiveNote)) {
  // A dictionary with an empty title is named by its file name in window captions and on the
  // welcome page.
  title_ = QString::fromStdU16String(dictionary_->Utf16Title());
  if (title_.isEmpty()) title_ = QFileInfo(path_).fileName();
  setWindowIcon(ProgramIcon());
  resize(820, 560);
  // The rows are counted before the controls exist, so the list view receives a model whose row
  // count is known. A counting fault does not stop the window; it appears in the status line.
  model_ = new KeyListModel(*dictionary_, this);
  const Error counted = model_->Load();
  CreateControls();
  CreateShortcuts();
  Render(QString(), 0);  // the welcome page
  // With an empty word Reflect empties the field and the selection and sets the 'Preview - title'
  // caption.
  Reflect(QString(), false);
  // This comes after Render, which clears status_; earlier, the fault text would be wiped.
  if (counted) status_->setText(FaultText(counted));
}

CPreviewWindow::~CPreviewWindow() = default;

void CPreviewWindow::CreateControls() {
  back_ = new QPushButton(QStringLiteral("Back"), this);
  back_->setObjectName(QStringLiteral("back"));
  // The tooltips show the platform's key names for Back and Forward, the same standard keys
  // CreateShortcuts binds.
  back_->setToolTip(QKeySequence(QKeySequence::Back).toString(QKeySequence::NativeText));
  forward_ = new QPushButton(QStringLiteral("Forward"), this);
  forward_->setObjectName(QStringLiteral("forward"));
  forward_->setToolTip(QKeySequence(QKeySequence::Forward).toString(QKeySequence::NativeText));
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("search"));
  search_->setPlaceholderText(
      QStringLiteral("Search (%1 shows the title and description)").arg(QLatin1String(kAboutWord)));
  search_->setClearButtonEnabled(true);
  // The window filters key presses of the search field, the list and the find field; eventFilter
  // decides which ones it takes.
  search_->installEventFilter(this);
  keys_ = new QListView(this);
  keys_->setObjectName(QStringLiteral("keys"));
  keys_->setUniformItemSizes(true);  // no measuring of every row of a long list
  keys_->setModel(model_);
  keys_->setItemDelegate(new KeyDelegate(keys_));
  keys_->setMinimumWidth(60);
  keys_->installEventFilter(this);
  content_ = new EntryBrowser(this);
  content_->setObjectName(QStringLiteral("content"));
  // The browser follows no link itself; each click goes to OnLink, which chooses between entries,
  // web links, anchors and sounds.
  content_->setOpenLinks(false);
  if (dictionary_->header().rightToLeft) content_->setLayoutDirection(Qt::RightToLeft);
  archiveLabel_ = new QLabel(this);
  archiveLabel_->setObjectName(QStringLiteral("archiveNote"));
  archiveLabel_->setWordWrap(true);
  archiveLabel_->setStyleSheet(QStringLiteral("color:#b00000"));
  archiveLabel_->hide();
  // The fault known when the archive was opened shows at once. NoteArchiveFault fills the label
  // only while it is hidden, so later faults keep this text.
  if (!archiveNote_.isEmpty()) NoteArchiveFault(archiveNote_);
  find_ = new QLineEdit(this);
  find_->setObjectName(QStringLiteral("find"));
  find_->setPlaceholderText(QStringLiteral("Find in the article (Enter: next, Shift+Enter: back)"));
  find_->installEventFilter(this);
  find_->hide();
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  // Plain text, so link targets and fault messages containing markup show as written.
  status_->setTextFormat(Qt::PlainText);
  status_->setMinimumWidth(1);  // a long link target never widens the window

  auto* bar = new QHBoxLayout;
  bar->addWidget(back_);
  bar->addWidget(forward_);
  bar->addWidget(search_, 1);
  auto* article = new QWidget(this);
  auto* articleLayout = new QVBoxLayout(article);
  articleLayout->setContentsMargins(0, 0, 0, 0);
  articleLayout->addWidget(archiveLabel_);
  articleLayout->addWidget(content_, 1);
  articleLayout->addWidget(find_);
  // Both panes give up room in proportion as the window narrows.
  auto* split = new QSplitter(this);
  split->addWidget(keys_);
  split->addWidget(article);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 3);
  split->setCollapsible(0, false);
  split->setCollapsible(1, false);
  // The opening 1:3 split matches the stretch factors.
  split->setSizes({200, 600});
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(split, 1);
  layout->addWidget(status_);
  setTabOrder(search_, keys_);
  setTabOrder(keys_, content_);

  connect(search_, &QLineEdit::textChanged, this, &CPreviewWindow::OnSearchEdited);
  connect(search_, &QLineEdit::returnPressed, this, &CPreviewWindow::OnSearchEntered);
  // Both a change of current row and activation lead to OnRowChosen; its syncing_ check keeps
  // selection changes made by the window from calling back into it.
  connect(keys_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &CPreviewWindow::OnRowChosen);
  connect(keys_, &QListView::activated, this, &CPreviewWindow::OnRowChosen);
  connect(content_, &QTextBrowser::anchorClicked, this, &CPreviewWindow::OnLink);
  connect(content_, qOverload<const QUrl&>(&QTextBrowser::highlighted), this,
          &CPreviewWindow::OnHover);
  connect(back_, &QPushButton::clicked, this, &CPreviewWindow::GoBack);
  connect(forward_, &QPushButton::clicked, this, &CPreviewWindow::GoForward);
  // Plain Enter searches forward. Shift+Enter is consumed by eventFilter first and never reaches
  // this signal.
  connect(find_, &QLineEdit::returnPressed, this, [this] { FindInArticle(false); });
  UpdateButtons();
}

void CPreviewWindow::CreateShortcuts() {
  // Each shortcut is a child of the window and lives as long as it; the action runs in the
  // window's context.
  const auto on = [this](const QKeySequence& keys, auto action) {
    auto* shortcut = new QShortcut(keys, this);
    connect(shortcut, &QShortcut::activated, this, action);
  };
  on(QKeySequence::Back, [this] { GoBack(); });
  on(QKeySequence::Forward, [this] { GoForward(); });
  // Ctrl+L selects the whole search text, so the next key typed replaces it.
  on(QKeySequence(Qt::CTRL | Qt::Key_L), [this] {
    search_->setFocus();
    search_->selectAll();
  });
  // The find field starts hidden; Escape in it hides it again and returns focus to the article.
  on(QKeySequence::Find, [this] {
    find_->show();
    find_->setFocus();
    find_->selectAll();
  });
  on(QKeySequence::FindNext, [this] { FindInArticle(false); });
  on(QKeySequence::FindPrevious, [this] { FindInArticle(true); });
  on(QKeySequence::ZoomIn, [this] { Zoom(1); });
  on(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { Zoom(1); });  // "+" without Shift
  on(QKeySequence::ZoomOut, [this] { Zoom(-1); });
  // Zooms back by the net number of steps taken: after three zoom-ins zoom_ is 3 and this calls
  // Zoom(-3), leaving zoom_ at 0.
  on(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { Zoom(-zoom_); });
}

bool CPreviewWindow::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses are handled here; returning true keeps a key from the watched widget.
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (watched == search_) {
    // Escape first empties a non-empty field; on an empty field it passes on.
    if (key->key() == Qt::Key_Escape && !search_->text().isEmpty()) {
      search_->clear();
      return true;
    }
    if (key->key() == Qt::Key_Down || key->key() == Qt::Key_PageDown) {
      // Into the list, on the first match, or on the row after it with Down there.
      keys_->setFocus();
      // A row is chosen only when the list has none. It is the first key not below the text,
      // clamped to the last row, so text after every key of a 100-row list selects row 99.
      if (!keys_->currentIndex().isValid() && model_->rowCount() > 0)
        SelectRow(std::min(model_->PlaceOf(search_->text()), model_->rowCount() - 1));
      return true;
    }
  } else if (watched == keys_) {
    const QString text = key->text();
    // Printable text without Ctrl or Alt counts as typing; Shift is allowed, so capitals go on in
    // the search too.
    const bool typing = !text.isEmpty() && text.at(0).isPrint() &&
                        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (typing || key->key() == Qt::Key_Backspace) {
      // Typing in the list goes on in the search field.
      search_->setFocus();
      if (typing) {
        search_->insert(text);
      } else {
        search_->backspace();
      }
      return true;
    }
    // Escape in the list clears the search and moves back to the field; clearing also deselects
    // the list through OnSearchEdited.
    if (key->key() == Qt::Key_Escape) {
      search_->clear();
      search_->setFocus();
      return true;
    }
  } else if (watched == find_ && key->key() == Qt::Key_Escape) {
    find_->hide();
    content_->setFocus();
    return true;
  } else if (watched == find_ && key->key() == Qt::Key_Return &&
             (key->modifiers() & Qt::ShiftModifier)) {
    // Shift+Return searches backwards; consuming it keeps the field's own returnPressed from
    // searching forward as well.
    FindInArticle(true);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Runs on every edit, including setText calls from Reflect, which syncing_ screens out. The about
// word matches ignoring case. Clearing the field only deselects the list, leaving article and
// history as they are. Other text shows the first key that begins with it, or a not-found page.
void CPreviewWindow::OnSearchEdited(const QString& text) {
  if (syncing_) return;
  if (text.compare(QLatin1String(kAboutWord), Qt::CaseInsensitive) == 0)
    return ShowPage(QLatin1String(kAboutWord), Via::Typing);
  if (text.isEmpty()) {
    syncing_ = true;
    keys_->setCurrentIndex({});
    keys_->scrollToTop();
    syncing_ = false;
    return;
  }
  const int row = model_->FirstMatch(text);
  // Via::Typing lets successive typed pages replace one history entry.
  if (row >= 0) return ShowPage(model_->KeyAt(row), Via::Typing);
  ShowNotFound(text);
}

// Makes the same choice as typing, but as Via::Choice, so the page keeps its own history entry. If
// the word is already current, only typedPage_ is reset, so the next typed word opens a new page.
void CPreviewWindow::OnSearchEntered() {
  const QString text = search_->text();
  if (text.isEmpty()) return;
  if (text.compare(QLatin1String(kAboutWord), Qt::CaseInsensitive) == 0)
    return ShowPage(QLatin1String(kAboutWord), Via::Choice);
  const int row = model_->FirstMatch(text);
  if (row < 0) return ShowNotFound(text);
  ShowPage(model_->KeyAt(row), Via::Choice);
}

void CPreviewWindow::OnRowChosen() {
  if (syncing_) return;
  const QModelIndex current = keys_->currentIndex();
  if (!current.isValid()) return;
  ShowPage(model_->KeyAt(current.row()), Via::Choice);
}

// Focus goes first; setText then fires textChanged, and OnSearchEdited shows the first match as a
// typed page.
void CPreviewWindow::Find(const QString& word) {
  search_->setFocus();
  search_->setText(word);
}

void CPreviewWindow::ShowWord(const QString& word) { ShowPage(word, Via::Choice); }

// Makes `word` the current word. A page typed after a typed page takes its place in the
// history, so that typing a word letter by letter leaves one page; the same word twice in a
// row is one page.
void CPreviewWindow::ShowPage(const QString& word, Via via) {
  const bool typed = via == Via::Typing;
  // Nothing is rendered when the word is already current and no not-found page shows; Reflect
  // still runs so field, list and caption agree.
  if (offHistory_ || CurrentWord() != word) {
    KeepScroll();
    if (CurrentWord() == word) {
      // back from a "did you mean" page to the current word
    } else if (typed && typedPage_ && historyAt_ >= 0) {
      // Replaces in place. From [dog], typing 'c' adds the first match 'cab' as [dog, cab]; 'ca'
      // finds 'cab' again and changes nothing; 'cat' turns it into [dog, cat].
      history_[historyAt_] = {word, 0};
    } else {
      // Pages ahead of the current one are dropped before the new page is added: at position 1 of
      // [a, b, c], choosing d gives [a, b, d].
      history_.resize(historyAt_ + 1);
      history_.push_back({word, 0});
      historyAt_ = static_cast<int>(history_.size()) - 1;
    }
    offHistory_ = false;
    Render(word, 0);
  }
  // Set after the history step, so the next typed page knows whether this one was typed too.
  typedPage_ = typed;
  Reflect(word, typed);
}

void CPreviewWindow::ShowNotFound(const QString& word) {
  // The not-found page gets no history entry. KeepScroll first saves the scroll of the current
  // page, and offHistory_ marks the page so Back returns to the current word.
  KeepScroll();
  const int place = model_->PlaceOf(word);
  // Up to five keys on each side of where the word would sort; the place itself is the first key
  // not below it.
  const QStringList nearby = model_->KeysAround(place, kNearbyKeys, kNearbyKeys);
  QString html = QStringLiteral("<p><b>%1</b> is not in this dictionary.</p>").arg(Escape(word));
  if (!nearby.isEmpty()) html += QStringLiteral("<p>Did you mean: %1?</p>").arg(EntryLinks(nearby));
  offHistory_ = true;
  // pageNumber_ and sources_ change just as in Render, since this page has no images of its own.
  ++pageNumber_;
  sources_.clear();
  status_->clear();
  content_->document()->clear();
  content_->setHtml(html);
  syncing_ = true;
  keys_->setCurrentIndex({});
  // The list shows where the word would sort, clamped to the last row, with no row selected.
  keys_->scrollTo(model_->index(std::min(place, model_->rowCount() - 1)),
                  QAbstractItemView::PositionAtCenter);
  syncing_ = false;
  setWindowTitle(QStringLiteral("%1 - Preview - %2").arg(word, title_));
  UpdateButtons();
}

// The search field (unless the user is typing in it), the list's row and the window title
// show `word`.
void CPreviewWindow::Reflect(const QString& word, bool keepSearch) {
  // syncing_ keeps the setText and selection changes below from calling back into OnSearchEdited
  // and OnRowChosen.
  syncing_ = true;
  // keepSearch leaves what the user typed: 'ca' stays in the field while 'cab' is shown.
  if (!keepSearch && search_->text() != word) search_->setText(word);
  // The welcome and about pages have no row; for other words RowOf applies the file's rules for
  // matching a key.
  const int row = word.isEmpty() || word == QLatin1String(kAboutWord) ? -1 : model_->RowOf(word);
  if (row >= 0) {
    SelectRow(row);
  } else {
    keys_->setCurrentIndex({});
  }
  syncing_ = false;
  setWindowTitle(word.isEmpty() ? QStringLiteral("Preview - %1").arg(title_)
                                : QStringLiteral("%1 - Preview - %2").arg(word, title_));
  UpdateButtons();
}

// syncing_ goes back to its earlier value rather than to false, so a call from Reflect stays
// silent. Only a call made outside any sync goes on to OnRowChosen and shows the row's page.
void CPreviewWindow::SelectRow(int row) {
  const bool wasSyncing = syncing_;
  syncing_ = true;
  const QModelIndex index = model_->index(row);
  keys_->setCurrentIndex(index);
  keys_->scrollTo(index);
  syncing_ = wasSyncing;
  if (!wasSyncing) OnRowChosen();
}

void CPreviewWindow::KeepScroll() {
  // A not-found page has no history entry, so its scroll is not kept; otherwise the current page's
  // position is stored before another page replaces it.
  if (!offHistory_ && historyAt_ >= 0)
    history_[historyAt_].scroll = content_->verticalScrollBar()->value();
}

void CPreviewWindow::GoBack() {
  // Nothing happens with no history, or at the first page when no not-found page is showing. From
  // a not-found page, Back returns to the current word without moving back.
  if (historyAt_ < 0 || (historyAt_ == 0 && !offHistory_)) return;
  KeepScroll();
  if (!offHistory_) --historyAt_;  // from a "did you mean" page back to the current word
  offHistory_ = false;
  typedPage_ = false;
  // The scroll position saved with the page is restored along with it.
  Render(history_[historyAt_].word, history_[historyAt_].scroll);
  Reflect(history_[historyAt_].word, false);
}

void CPreviewWindow::GoForward() {
  // From a not-found page, Forward moves to the page after the current word, as historyAt_ still
  // points at that word.
  if (historyAt_ + 1 >= static_cast<int>(history_.size())) return;
  KeepScroll();
  ++historyAt_;
  offHistory_ = false;
  typedPage_ = false;
  Render(history_[historyAt_].word, history_[historyAt_].scroll);
  Reflect(history_[historyAt_].word, false);
}

QString CPreviewWindow::CurrentWord() const {
  // Empty until a word is chosen; the welcome page has no history entry.
  return historyAt_ >= 0 ? history_[historyAt_].word : QString();
}

QStringList CPreviewWindow::History() const {
  QStringList words;
  // Lists every page, including those ahead of historyAt_.
  for (const Page& page : history_) words << page.word;
  return words;
}

void CPreviewWindow::UpdateButtons() {
  // Back is enabled past the first page, or on a not-found page once there is a current word to
  // return to, matching GoBack's own checks.
  back_->setEnabled(historyAt_ > 0 || (offHistory_ && historyAt_ >= 0));
  forward_->setEnabled(historyAt_ + 1 < static_cast<int>(history_.size()));
}

// Entry links yield the decoded word from the URL path, and an empty word is ignored. Web and mail
// links go to the desktop, '#name' scrolls within the page, and sound references play from the
// archive. Anything else is named in the status line.
void CPreviewWindow::OnLink(const QUrl& url) {
  if (url.scheme() == kEntryScheme) {
    const QString word = url.path(QUrl::FullyDecoded);
    if (!word.isEmpty()) ShowWord(word);
    return;
  }
  if (IsWebLink(url)) {
    QDesktopServices::openUrl(url);  // the desktop's browser or mail program
    return;
  }
  const QString reference = url.toString();
  if (reference.startsWith(QLatin1Char('#'))) return content_->scrollToAnchor(reference.mid(1));
  if (IsSound(reference)) return PlaySound(reference);
  status_->setText(QStringLiteral("Not opened: %1").arg(reference));
}

void CPreviewWindow::OnHover(const QUrl& url) {
  if (url.isEmpty()) return status_->clear();
  if (url.scheme() == kEntryScheme) {
    status_->setText(QStringLiteral("entry://%1").arg(url.path(QUrl::FullyDecoded)));
  } else {
    status_->setText(url.toString());
  }
}

// Plays a sound of the archive from memory: the bytes go to the player through a buffer, so
// no file is written.
void CPreviewWindow::PlaySound(const QString& reference) {
  std::string bytes;
  if (!ReadResource(reference, bytes)) {
    status_->setText(QStringLiteral("Not in the data archive: %1").arg(reference));
    return;
  }
  // The player and its audio output are created at the first sound and reused afterwards.
  if (player_ == nullptr) {
    player_ = new QMediaPlayer(this);
    player_->setObjectName(QStringLiteral("player"));
    player_->setAudioOutput(new QAudioOutput(player_));
    connect(player_, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& text) {
              status_->setText(QStringLiteral("Cannot play the sound: %1").arg(text));
            });
  }
  player_->stop();
  // The player is stopped and let go of its device before the old buffer is deleted, so it holds
  // no pointer to a deleted buffer.
  player_->setSourceDevice(nullptr);
  delete soundBuffer_;
  // The buffer reads from soundBytes_, which stays alive until the next sound replaces it.
  soundBytes_ = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
  soundBuffer_ = new QBuffer(&soundBytes_, this);
  soundBuffer_->open(QIODevice::ReadOnly);
  // The name tells the player the kind of file.
  player_->setSourceDevice(soundBuffer_, QUrl(ArchiveKeyOf(reference).replace('\\', '/')));
  player_->play();
  status_->setText(QStringLiteral("Playing %1").arg(reference));
}

// Searches from the cursor. When nothing is found, the cursor moves to the start, or to the end
// going backwards, and the search runs once more, so it wraps round exactly once. A second miss is
// only reported in the status line.
void CPreviewWindow::FindInArticle(bool backwards) {
  const QString text = find_->text();
  if (text.isEmpty()) return;
  const QTextDocument::FindFlags flags =
      backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
  if (content_->find(text, flags)) return;
  // Round the end of the article once.
  QTextCursor cursor = content_->textCursor();
  cursor.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
  content_->setTextCursor(cursor);
  if (!content_->find(text, flags)) status_->setText(QStringLiteral("Not found: %1").arg(text));
}

// zoom_ keeps the net number of steps so Ctrl+0 can undo them; zero steps changes nothing.
void CPreviewWindow::Zoom(int steps) {
  if (steps > 0) content_->zoomIn(steps);
  if (steps < 0) content_->zoomOut(-steps);
  zoom_ += steps;
}

void CPreviewWindow::Render(const QString& word, int scroll) {
  ++pageNumber_;  // keeps the image names of two pages apart in the view's cache
  sources_.clear();
  status_->clear();
  QStringList references;
  QString html;
  // The empty word gives the welcome page and the about word the description page; any other word
  // gives its entries. All three then get the list of other files their content refers to.
  if (word.isEmpty()) {
    html = WelcomeHtml(references);
  } else if (word == QLatin1String(kAboutWord)) {
    html = AboutHtml(references);
  } else {
    html = EntriesHtml(word, references);
  }
  html += ResourceListHtml(references);
  content_->document()->clear();
  content_->setHtml(html);
  // Applied after setHtml: 0 for a new page, or the value saved in the history for a revisited
  // one.
  content_->verticalScrollBar()->setValue(scroll);
  UpdateButtons();
}

void CPreviewWindow::NoteArchiveFault(const QString& why) {
  // The first fault's text stays; later calls change nothing while the label shows. A showing
  // label also keeps ResourceListHtml from marking single files as missing.
  if (!archiveLabel_->isHidden()) return;  // said once
  archiveLabel_->setText(
      QStringLiteral("The data archive %1 is damaged; its images and sounds are not shown (%2).")
          .arg(QFileInfo(DataArchivePath(path_)).fileName(), why));
  archiveLabel_->show();
}

// The description's CR LF breaks become <br>, and it passes through DisplayHtml, so its images and
// links work like an entry's. Counts use the locale's digit grouping. ', ...' follows the first
// keys when there are more rows, as with ten keys shown of 25.
QString CPreviewWindow::WelcomeHtml(QStringList& references) {
  QString html = QStringLiteral("<h2>%1</h2>").arg(Escape(title_));
  QString description = QString::fromStdU16String(dictionary_->Utf16Description());
  description.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
  if (!description.isEmpty())
    html += QStringLiteral("<div>%1</div>").arg(DisplayHtml(description, references));
  html += QStringLiteral("<p>%1 entries, %2 keys.</p>")
              .arg(QLocale().toString(static_cast<qulonglong>(dictionary_->size())),
                   QLocale().toString(model_->rowCount()));
  const QStringList first = model_->KeysAround(0, 0, kWelcomeKeys);
  if (!first.isEmpty())
    html += QStringLiteral("<p>First keys: %1%2</p>")
                .arg(EntryLinks(first),
                     model_->rowCount() > first.size() ? QStringLiteral(", ...") : QString());
  return html;
}

// Unlike the welcome page, this uses the stored title even when it is empty, and no counts or keys
// follow.
QString CPreviewWindow::AboutHtml(QStringList& references) {
  QString description = QString::fromStdU16String(dictionary_->Utf16Description());
  description.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
  return QStringLiteral("<h2>%1</h2><div>%2</div>")
      .arg(Escape(QString::fromStdU16String(dictionary_->Utf16Title())),
           DisplayHtml(description, references));
}

// Looks up every entry index of the word, reads at most kEntriesShown of them and renders each
// with its styles expanded, separated by rules. A read fault shows in red in that entry's place
// while the rest still render; another lookup fault follows them.
QString CPreviewWindow::EntriesHtml(const QString& word, QStringList& references) {
  std::vector<uint64_t> found;
  Error error = dictionary_->LookupIndexes(word.toStdString(), found);
  // A word the file cannot hold is not in it, as a word it holds no entry for.
  if (error.code == ErrorCode::NotFound || error.code == ErrorCode::Unencodable) error = {};
  if (found.size() > kEntriesShown) found.resize(kEntriesShown);
  QStringList parts;
  for (const uint64_t index : found) {
    Entry entry;
    if (const Error read = dictionary_->EntryAt(index, entry)) {
      parts << FaultHtml(FaultText(read));
      continue;
    }
    const ContentMarks marks = MarksOf(index);
    parts << DisplayHtml(QString::fromStdString(dictionary_->ExpandStyles(entry.content)),
                         references, &marks);
  }
  if (error) parts << FaultHtml(FaultText(error));
  // With no entries and no fault, a plain not-found line stands alone.
  if (parts.isEmpty())
    parts << QStringLiteral("<p>%1 is not in this dictionary.</p>").arg(Escape(word));
  return parts.join(QStringLiteral("<hr>"));
}

// What the check finds wrong in entry `entry`. Without an archive every file is missing; with
// a damaged one no file is marked, since the damage is said once above the article.
CPreviewWindow::ContentMarks CPreviewWindow::MarksOf(uint64_t entry) {
  std::vector<Finding> findings;
  // A fault met in the archive while checking is shown once above the article; if the check itself
  // fails, no marks are returned.
  const Error error = check_->Check(entry, findings);
  if (check_->ArchiveError()) NoteArchiveFault(FaultText(check_->ArchiveError()));
  ContentMarks marks;
  if (error) return marks;
  for (const Finding& f : findings) {
    (f.kind == FindingKind::BrokenLink ? marks.brokenLinks : marks.missingFiles)
        .insert(f.reference);
  }
  return marks;
}

namespace {

// A reference value as the check names it: white space trimmed, the fragment cut, %XX decoded.
std::string CheckedName(const QString& value) {
  return ReferenceName(value.trimmed().toStdString());
}

}  // namespace

// Every article and the description pass through here on their way to the view: entry links
// become URLs that keep the word as written, images are named by their number on the page,
// and other files the content refers to are added to `references`.
QString CPreviewWindow::DisplayHtml(const QString& html, QStringList& references,
                                    const ContentMarks* marks) {
  // Only start tags with white space after the name are matched; the name is compared to 'img',
  // and only the attribute part is rewritten.
  static const QRegularExpression tag(QStringLiteral("<([A-Za-z][A-Za-z0-9]*)(\\s[^>]*)>"));
  // An attribute counts only when src or href follows white space, so 'data-src' is left alone.
  // Its value may be double-quoted, single-quoted or bare; exactly one of the three value captures
  // is filled, which is why they are joined below.
  static const QRegularExpression attribute(
      QStringLiteral("(\\s(?:src|href)\\s*=\\s*)(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'>]+))"),
      QRegularExpression::CaseInsensitiveOption);
  QString out;
  qsizetype from = 0;
  for (auto tags = tag.globalMatch(html); tags.hasNext();) {
    const QRegularExpressionMatch t = tags.next();
    const bool image = t.captured(1).compare(QStringLiteral("img"), Qt::CaseInsensitive) == 0;
    const QString attributes = t.captured(2);
    QString rewritten, mark;
    qsizetype at = 0;
    for (auto values = attribute.globalMatch(attributes); values.hasNext();) {
      const QRegularExpressionMatch a = values.next();
      // True for src, else the attribute is href.
      const bool isSource = a.captured(1).contains(QStringLiteral("src"), Qt::CaseInsensitive);
      const QString value = DecodeEntities(a.captured(2) + a.captured(3) + a.captured(4));
      QString replacement;
      if (!isSource && value.startsWith(QStringLiteral("entry://"), Qt::CaseInsensitive)) {
        replacement = QStringLiteral("%1:%2").arg(
            kEntryScheme, QString::fromLatin1(QUrl::toPercentEncoding(value.mid(8))));
        if (marks && marks->brokenLinks.count("entry://" + CheckedName(value.mid(8))) != 0)
          mark = QStringLiteral(" style=\"text-decoration:line-through\" title=\"No such entry\"");
      } else if (isSource && image) {
        if (marks && marks->missingFiles.count(CheckedName(value)) != 0)
          mark =
              QStringLiteral(" title=\"Not in the data archive: %1\"").arg(value.toHtmlEscaped());
        replacement =
            QStringLiteral("%1:%2-%3").arg(kImageScheme).arg(pageNumber_).arg(sources_.size());
        sources_ << value;
      } else {
        if (!IsOutsideLink(value) && !references.contains(value)) references << value;
        continue;
      }
      // Rewritten values are always double-quoted and escaped, whatever quoting they had; the text
      // between attributes is copied unchanged.
      rewritten += attributes.mid(at, a.capturedStart() - at) + a.captured(1) + QLatin1Char('"') +
                   replacement.toHtmlEscaped() + QLatin1Char('"');
      at = a.capturedEnd();
    }
    // The mark goes after the last attribute, inside the tag; when several attributes set it, the
    // last one wins.
    rewritten += attributes.mid(at) + mark;
    // Copies everything up to the tag's attributes, then the rewritten attributes; the '>' and the
    // text after it are copied with the next tag or at the end.
    out += html.mid(from, t.capturedStart(2) - from) + rewritten;
    from = t.capturedEnd(2);
  }
  out += html.mid(from);
  return out;
}

QString CPreviewWindow::ResourceListHtml(const QStringList& references) {
  if (references.isEmpty()) return {};
  QString html = QStringLiteral("<hr><p><b>Resources</b></p><ul>");
  for (const QString& reference : references) {
    std::string unused;
    // The lookup can itself note an archive fault. The label is checked after it, so a fault found
    // here already suppresses ' - missing'.
    const bool held = ReadResource(reference, unused);
    // A damaged archive is said once above the article, not at every file.
    const QString state = held                         ? QStringLiteral(" - in the data archive")
                          : !archiveLabel_->isHidden() ? QString()
                                                       : QStringLiteral(" - missing");
    // The link keeps the raw reference, so a click goes through OnLink's anchor, sound or 'Not
    // opened' handling.
    html += QStringLiteral("<li><a href=\"%1\">%2</a>%3</li>")
                .arg(reference.toHtmlEscaped(), Escape(reference), state);
  }
  return html + QStringLiteral("</ul>");
}

// The bytes of the archive entry `reference` names; false when there is no archive or no
// such key. A key that is not found is tried once more percent-decoded, and without its
// leading "\\" (an archive of a data folder given with a trailing separator).
bool CPreviewWindow::ReadResource(const QString& reference, std::string& bytes) {
  if (!archive_) return false;
  QStringList tries{ArchiveKeyOf(reference)};
  // The decoded form is tried only when the reference holds a '%': 'a%20b.png' tries '\a%20b.png'
  // and '\a b.png'.
  if (reference.contains(QLatin1Char('%')))
    tries << ArchiveKeyOf(QUrl::fromPercentEncoding(reference.toUtf8()));
  // Each key gets a twin without its first character, the leading backslash, tried after all the
  // full keys: 'x.png' tries '\x.png', then 'x.png'. n is fixed first because the loop appends to
  // tries.
  for (qsizetype i = 0, n = tries.size(); i < n; ++i) tries << tries.at(i).mid(1);
  std::vector<uint64_t> found;
  for (const QString& key : tries) {
    Error error = archive_->LookupIndexes(key.toStdString(), found);
    // A miss or an unencodable key moves on to the next try. Any other lookup fault, or a failed
    // read, is a damaged archive: it is noted and no further key is tried.
    if (error.code == ErrorCode::NotFound || error.code == ErrorCode::Unencodable) continue;
    Entry entry;
    // Only the first entry found for a key is read.
    if (!error) error = archive_->EntryAt(found.front(), entry);
    if (error) {
      NoteArchiveFault(FaultText(error));
      return false;
    }
    bytes = std::move(entry.content);
    return true;
  }
  return false;
}

// Answers the browser by index into the current page's sources. An index out of range, a resource
// not in the archive, or bytes that do not decode as an image each give the placeholder.
QImage CPreviewWindow::ImageFor(int reference) {
  std::string bytes;
  if (reference >= 0 && reference < sources_.size() &&
      ReadResource(sources_.at(reference), bytes)) {
    const QImage image = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                                          static_cast<int>(bytes.size()));
    if (!image.isNull()) return image;
  }
  return MissingImage();
}

// A 24-pixel light grey square with a dark red frame and cross, drawn anew on each call.
QImage CPreviewWindow::MissingImage() {
  QImage image(24, 24, QImage::Format_ARGB32);
  image.fill(QColor(0xee, 0xee, 0xee));
  QPainter painter(&image);
  painter.setPen(QPen(QColor(0xb0, 0, 0), 2));
  painter.drawRect(1, 1, 21, 21);
  painter.drawLine(6, 6, 17, 17);
  painter.drawLine(17, 6, 6, 17);
  return image;
}

}  // namespace qlx
