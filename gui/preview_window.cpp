// The preview window: keys by prefix a page at a time, entries rendered with their styles,
// entry links and archive images, and the header's own page for ":About".
#include "gui/preview_window.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <utility>
#include <vector>

#include "gui/program_info.h"

namespace qlx {
namespace {

constexpr int kPageSize = 200;        // keys read into the list at a time
constexpr size_t kEntriesShown = 50;  // entries of one word shown at most
constexpr int kFetchMargin = 20;      // rows from the list's end that read the next page
const QString kEntryScheme = QStringLiteral("entry");
const QString kImageScheme = QStringLiteral("qlximage");

QString Escape(const QString& text) { return text.toHtmlEscaped(); }

// The five named references and numeric ones, as they stand in attribute values.
QString DecodeEntities(QString text) {
  static const QRegularExpression numeric(QStringLiteral("&#([xX]?)([0-9A-Fa-f]{1,6});"));
  QString out;
  qsizetype from = 0;
  for (auto it = numeric.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    bool ok = false;
    const uint code = m.captured(2).toUInt(&ok, m.captured(1).isEmpty() ? 10 : 16);
    out += text.mid(from, m.capturedStart() - from);
    const char32_t character = code;
    out += ok && code > 0 && code <= 0x10FFFF ? QString::fromUcs4(&character, 1) : m.captured();
    from = m.capturedEnd();
  }
  out += text.mid(from);
  out.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
  out.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
  out.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
  out.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
  out.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  return out;
}

// A link to another page on the web or in the same entry: not a resource of the archive.
bool IsOutsideLink(const QString& value) {
  static const QRegularExpression outside(QStringLiteral("^(#|https?:|mailto:)"),
                                          QRegularExpression::CaseInsensitiveOption);
  return value.isEmpty() || outside.match(value).hasMatch();
}

// A content's bytes as UTF-8 without its terminating NUL unit.
std::string ContentText(const QlxReader& reader, const std::vector<uint8_t>& bytes) {
  const unsigned unit = reader.header().unitSize;
  KeyUnits units;
  for (size_t i = 0; i + unit <= bytes.size(); i += unit)
    units.push_back(unit == 2 ? char16_t(bytes[i] | (bytes[i + 1] << 8)) : char16_t{bytes[i]});
  if (!units.empty() && units.back() == 0) units.pop_back();
  return reader.ToUtf8(units);
}

QString FaultText(const ReadFault& fault) { return QString::fromStdString(fault.Describe()); }

QString FaultHtml(const QString& text) {
  return QStringLiteral("<p style=\"color:#b00000\">%1</p>").arg(Escape(text));
}

}  // namespace

// The entry view: images come from the window's data archive, nothing from the disk.
class EntryBrowser final : public QTextBrowser {
 public:
  EntryBrowser(CPreviewWindow* window) : QTextBrowser(window), window_(window) {}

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

std::unique_ptr<CPreviewWindow> CPreviewWindow::Open(const QString& path, UserPrompts& prompts,
                                                     QWidget* parent) {
  ReadFault fault;
  std::unique_ptr<QlxReader> dictionary = OpenQlxFile(QFile::encodeName(path).toStdString(), fault);
  if (!dictionary) {
    prompts.ShowMessage(parent, kProgramName, QStringLiteral("%1\n%2").arg(path, FaultText(fault)));
    return nullptr;
  }
  if (dictionary->header().isDataArchive) {
    prompts.ShowMessage(parent, kProgramName,
                        QStringLiteral("%1\nis a data archive, not a dictionary").arg(path));
    return nullptr;
  }
  const QString archivePath = DataArchivePath(path);
  std::unique_ptr<QlxReader> archive;
  QString note;
  if (QFileInfo(archivePath).isFile()) {
    archive = OpenQlxFile(QFile::encodeName(archivePath).toStdString(), fault);
    if (!archive) {
      note = QStringLiteral("Data archive not used: %1").arg(FaultText(fault));
    } else if (!archive->header().isDataArchive) {
      note = QStringLiteral("Data archive not used: %1 is no data archive").arg(archivePath);
      archive.reset();
    }
  }
  return std::unique_ptr<CPreviewWindow>(
      new CPreviewWindow(path, std::move(dictionary), std::move(archive), note, parent));
}

CPreviewWindow::CPreviewWindow(QString path, std::unique_ptr<QlxReader> dictionary,
                               std::unique_ptr<QlxReader> archive, QString archiveNote,
                               QWidget* parent)
    : QWidget(parent, Qt::Window),
      path_(std::move(path)),
      dictionary_(std::move(dictionary)),
      archive_(std::move(archive)),
      archiveNote_(std::move(archiveNote)) {
  const HeaderInfo& header = dictionary_->header();
  if (header.compact) styles_ = ParseStyleSheet(header.styleSheet);
  const QString title = QString::fromStdU16String(header.title);
  setWindowTitle(
      QStringLiteral("Preview - %1").arg(title.isEmpty() ? QFileInfo(path_).fileName() : title));
  setWindowIcon(ProgramIcon());
  resize(820, 560);
  CreateControls();
  OnSearchChanged(QString());
}

CPreviewWindow::~CPreviewWindow() = default;

void CPreviewWindow::CreateControls() {
  back_ = new QPushButton(QStringLiteral("Back"), this);
  back_->setObjectName(QStringLiteral("back"));
  forward_ = new QPushButton(QStringLiteral("Forward"), this);
  forward_->setObjectName(QStringLiteral("forward"));
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("search"));
  search_->setPlaceholderText(
      QStringLiteral("Search (%1 shows the title and description)").arg(QLatin1String(kAboutWord)));
  search_->setClearButtonEnabled(true);
  keys_ = new QListWidget(this);
  keys_->setObjectName(QStringLiteral("keys"));
  keys_->setUniformItemSizes(true);  // no measuring of every row of a long list
  content_ = new EntryBrowser(this);
  content_->setObjectName(QStringLiteral("content"));
  content_->setOpenLinks(false);
  if (dictionary_->header().rightToLeft) content_->setLayoutDirection(Qt::RightToLeft);
  status_ = new QLabel(archiveNote_, this);
  status_->setObjectName(QStringLiteral("status"));
  status_->setWordWrap(true);

  auto* bar = new QHBoxLayout;
  bar->addWidget(back_);
  bar->addWidget(forward_);
  bar->addWidget(search_, 1);
  auto* split = new QSplitter(this);
  split->addWidget(keys_);
  split->addWidget(content_);
  split->setStretchFactor(1, 3);
  split->setSizes({200, 600});
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(split, 1);
  layout->addWidget(status_);
  setTabOrder(search_, keys_);
  setTabOrder(keys_, content_);

  connect(search_, &QLineEdit::textChanged, this, &CPreviewWindow::OnSearchChanged);
  connect(search_, &QLineEdit::returnPressed, this, [this] {
    if (keys_->currentItem() == nullptr) ShowWord(search_->text());
  });
  connect(keys_, &QListWidget::currentItemChanged, this, &CPreviewWindow::OnKeyChosen);
  connect(keys_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (value >= keys_->verticalScrollBar()->maximum() - kFetchMargin) FetchPage();
  });
  connect(keys_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= keys_->count() - kFetchMargin) FetchPage();
  });
  connect(content_, &QTextBrowser::anchorClicked, this, &CPreviewWindow::OnLink);
  connect(back_, &QPushButton::clicked, this, &CPreviewWindow::GoBack);
  connect(forward_, &QPushButton::clicked, this, &CPreviewWindow::GoForward);
  auto* backKey = new QShortcut(QKeySequence::Back, this);
  connect(backKey, &QShortcut::activated, this, &CPreviewWindow::GoBack);
  auto* forwardKey = new QShortcut(QKeySequence::Forward, this);
  connect(forwardKey, &QShortcut::activated, this, &CPreviewWindow::GoForward);
  UpdateButtons();
}

void CPreviewWindow::OnSearchChanged(const QString& text) {
  moreMatches_ = false;  // emptying the list asks for no page of the old matches
  navigating_ = true;    // and is no choice of a key
  keys_->clear();
  navigating_ = false;
  prefix_ = text.toStdString();
  nextEntry_ = 0;
  moreMatches_ = true;
  status_->setText(archiveNote_);
  FetchPage();
  if (text.compare(QLatin1String(kAboutWord), Qt::CaseInsensitive) == 0)
    ShowWord(QLatin1String(kAboutWord));
}

void CPreviewWindow::FetchPage() {
  if (!moreMatches_) return;
  moreMatches_ = false;
  QStringList page;
  const ReadFault fault = dictionary_->Prefix(prefix_, nextEntry_, [&](const EntryRef& e) {
    if (page.size() == kPageSize) {
      moreMatches_ = true;  // one more match: the next page starts here
      return false;
    }
    page << QString::fromStdString(dictionary_->ToUtf8(*e.key));
    nextEntry_ = e.index + 1;
    return true;
  });
  navigating_ = true;
  keys_->addItems(page);
  navigating_ = false;
  if (!fault.ok()) status_->setText(FaultText(fault));
}

void CPreviewWindow::OnKeyChosen() {
  const QListWidgetItem* item = keys_->currentItem();
  if (navigating_ || item == nullptr) return;
  ShowWord(item->text());
}

void CPreviewWindow::Find(const QString& word) {
  search_->setText(word);
  KeyUnits wanted, first;
  if (keys_->count() > 0 && dictionary_->UnitsOf(word.toStdString(), wanted) &&
      dictionary_->UnitsOf(keys_->item(0)->text().toStdString(), first) &&
      dictionary_->SortKeyOf(wanted) == dictionary_->SortKeyOf(first)) {
    keys_->setCurrentRow(0);  // shows it
  } else if (CurrentWord() != word) {
    ShowWord(word);
  }
}

void CPreviewWindow::ShowWord(const QString& word) {
  history_ = history_.mid(0, historyAt_ + 1);
  history_ << word;
  historyAt_ = static_cast<int>(history_.size()) - 1;
  Render(word);
}

void CPreviewWindow::GoBack() {
  if (historyAt_ <= 0) return;
  Render(history_.at(--historyAt_));
}

void CPreviewWindow::GoForward() {
  if (historyAt_ + 1 >= history_.size()) return;
  Render(history_.at(++historyAt_));
}

QString CPreviewWindow::CurrentWord() const {
  return historyAt_ >= 0 ? history_.at(historyAt_) : QString();
}

void CPreviewWindow::UpdateButtons() {
  back_->setEnabled(historyAt_ > 0);
  forward_->setEnabled(historyAt_ + 1 < history_.size());
}

void CPreviewWindow::OnLink(const QUrl& url) {
  if (url.scheme() == kEntryScheme) {
    const QString word = url.path(QUrl::FullyDecoded);
    if (!word.isEmpty()) ShowWord(word);
    return;
  }
  // Sounds and other files are listed below the entry; nothing is played or opened.
  status_->setText(QStringLiteral("Not opened: %1").arg(url.toString()));
}

void CPreviewWindow::Render(const QString& word) {
  ++pageNumber_;  // keeps the image names of two pages apart in the view's cache
  sources_.clear();
  QStringList references;
  QString html = word == QLatin1String(kAboutWord) ? AboutHtml() : EntriesHtml(word, references);
  html += ResourceListHtml(references);
  content_->document()->clear();
  content_->setHtml(html);
  UpdateButtons();
}

QString CPreviewWindow::AboutHtml() const {
  const HeaderInfo& header = dictionary_->header();
  QString description = QString::fromStdU16String(header.description);
  description.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
  return QStringLiteral("<h2>%1</h2><div>%2</div>")
      .arg(Escape(QString::fromStdU16String(header.title)), description);
}

QString CPreviewWindow::EntriesHtml(const QString& word, QStringList& references) {
  struct Found {
    uint64_t offset, size;
  };
  std::vector<Found> found;
  const ReadFault fault = dictionary_->Lookup(word.toStdString(), [&](const EntryRef& e) {
    found.push_back({e.recordOffset, e.contentSize});
    return found.size() < kEntriesShown;
  });
  QStringList parts;
  for (const Found& entry : found) {
    std::vector<uint8_t> bytes;
    const ReadFault read = dictionary_->ReadContent(entry.offset, entry.size, bytes);
    parts << (read.ok() ? PrepareContent(bytes, references) : FaultHtml(FaultText(read)));
  }
  if (!fault.ok()) parts << FaultHtml(FaultText(fault));
  if (parts.isEmpty())
    parts << QStringLiteral("<p>%1 is not in this dictionary.</p>").arg(Escape(word));
  return parts.join(QStringLiteral("<hr>"));
}

// The content as HTML for the view: styles expanded in a compact dictionary, entry links made
// into URLs that keep the word as written, images named by their number on the page, and
// other files the content refers to added to `references`.
QString CPreviewWindow::PrepareContent(const std::vector<uint8_t>& bytes, QStringList& references) {
  std::string text = ContentText(*dictionary_, bytes);
  if (dictionary_->header().compact) text = ExpandStyles(text, styles_);
  const QString html = QString::fromStdString(text);

  static const QRegularExpression tag(QStringLiteral("<([A-Za-z][A-Za-z0-9]*)(\\s[^>]*)>"));
  static const QRegularExpression attribute(
      QStringLiteral("(\\s(?:src|href)\\s*=\\s*)(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'>]+))"),
      QRegularExpression::CaseInsensitiveOption);
  QString out;
  qsizetype from = 0;
  for (auto tags = tag.globalMatch(html); tags.hasNext();) {
    const QRegularExpressionMatch t = tags.next();
    const bool image = t.captured(1).compare(QStringLiteral("img"), Qt::CaseInsensitive) == 0;
    const QString attributes = t.captured(2);
    QString rewritten;
    qsizetype at = 0;
    for (auto values = attribute.globalMatch(attributes); values.hasNext();) {
      const QRegularExpressionMatch a = values.next();
      const bool isSource = a.captured(1).contains(QStringLiteral("src"), Qt::CaseInsensitive);
      const QString value = DecodeEntities(a.captured(2) + a.captured(3) + a.captured(4));
      QString replacement;
      if (!isSource && value.startsWith(QStringLiteral("entry://"), Qt::CaseInsensitive)) {
        replacement = QStringLiteral("%1:%2").arg(
            kEntryScheme, QString::fromLatin1(QUrl::toPercentEncoding(value.mid(8))));
      } else if (isSource && image) {
        replacement =
            QStringLiteral("%1:%2-%3").arg(kImageScheme).arg(pageNumber_).arg(sources_.size());
        sources_ << value;
      } else {
        if (!IsOutsideLink(value) && !references.contains(value)) references << value;
        continue;
      }
      rewritten += attributes.mid(at, a.capturedStart() - at) + a.captured(1) + QLatin1Char('"') +
                   replacement.toHtmlEscaped() + QLatin1Char('"');
      at = a.capturedEnd();
    }
    rewritten += attributes.mid(at);
    out += html.mid(from, t.capturedStart(2) - from) + rewritten;
    from = t.capturedEnd(2);
  }
  out += html.mid(from);
  return out;
}

QString CPreviewWindow::ResourceListHtml(const QStringList& references) {
  if (references.isEmpty()) return {};
  QString html = QStringLiteral("<hr><p><b>Resources</b> (not played)</p><ul>");
  for (const QString& reference : references) {
    std::vector<uint8_t> unused;
    const bool held = ReadResource(reference, unused);
    html += QStringLiteral("<li>%1 - %2</li>")
                .arg(Escape(reference),
                     held ? QStringLiteral("in the data archive") : QStringLiteral("missing"));
  }
  return html + QStringLiteral("</ul>");
}

// The bytes of the archive entry `reference` names; false when there is no archive or no
// such key. A key that is not found is tried once more percent-decoded, and without its
// leading "\\" (an archive of a data folder given with a trailing separator).
bool CPreviewWindow::ReadResource(const QString& reference, std::vector<uint8_t>& bytes) {
  if (!archive_) return false;
  QStringList tries{ArchiveKeyOf(reference)};
  if (reference.contains(QLatin1Char('%')))
    tries << ArchiveKeyOf(QUrl::fromPercentEncoding(reference.toUtf8()));
  for (qsizetype i = 0, n = tries.size(); i < n; ++i) tries << tries.at(i).mid(1);
  for (const QString& key : tries) {
    uint64_t offset = 0, size = 0;
    bool found = false;
    const ReadFault fault = archive_->Lookup(key.toStdString(), [&](const EntryRef& e) {
      offset = e.recordOffset;
      size = e.contentSize;
      found = true;
      return false;
    });
    if (found && fault.ok()) return archive_->ReadContent(offset, size, bytes).ok();
  }
  return false;
}

QImage CPreviewWindow::ImageFor(int reference) {
  std::vector<uint8_t> bytes;
  if (reference >= 0 && reference < sources_.size() &&
      ReadResource(sources_.at(reference), bytes)) {
    const QImage image = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()));
    if (!image.isNull()) return image;
  }
  return MissingImage();
}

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
