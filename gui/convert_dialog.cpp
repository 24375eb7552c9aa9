// The main dialog: layout in dialog units, field exchange with its checks, Start, Quit and
// Cancel, the browse buttons, the format rule, and the log and bar fed by the build thread.
#include "gui/convert_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextDocument>
#include <algorithm>
#include <vector>

#include "gui/about_dialog.h"
#include "gui/preview_offer.h"
#include "gui/preview_window.h"
#include "gui/program_info.h"
#include "gui/titled_frame.h"
#include "gui/wrapped_label.h"
#include "qlx/builder.h"
#include "qlx/settings.h"

namespace qlx {
namespace {

constexpr int kNoItem = -1;  // a list whose text names none of its items
constexpr int kGbkItem = static_cast<int>(Encoding::Gbk);
constexpr int kUtf8Item = static_cast<int>(Encoding::Utf8);

// Whether the format list's item code names a format of the library.
bool KnownFormat(int code) { return NameOf(static_cast<SourceFormat>(code))[0] != 0; }
SourceFormatTraits FormatTraits(int code) { return TraitsOf(static_cast<SourceFormat>(code)); }

// Filters of the browse buttons, as "description|pattern||".
const QString kAnyFilter = QStringLiteral("Dictionary Directory(*.*)|*.*||");
const QString kTargetFilter = QStringLiteral("Quolla format(*.qlx)|*.qlx||");
const QString kStyleFilter = QStringLiteral("Quolla Format File(*.txt)|*.txt||");
const QString kPreviewFilter = QStringLiteral("Dictionary files|*.qlx||");

QString FromU16(const std::u16string& text) { return QString::fromStdU16String(text); }
std::u16string ToU16(const QString& text) { return text.toStdU16String(); }
std::string ToPath(const QString& text) { return text.toStdString(); }  // UTF-8

// Fills a list with items given in its display order.
void FillList(QComboBox* list, const ListItem* items, size_t count) {
  for (size_t i = 0; i < count; ++i) list->addItem(FromU16(items[i].text), items[i].code);
}

// Selects the item with `code` without a change notice (activated is for the user alone).
void SelectCode(QComboBox* list, int code) {
  const int index = list->findData(code);
  if (index >= 0) list->setCurrentIndex(index);
}

// The item the list's text names: the current item when the text is still its text, else
// any item of that text (case ignored), else none.
int SelectedIndex(const QComboBox* list) {
  const QString text = list->currentText();
  const int current = list->currentIndex();
  if (current >= 0 && list->itemText(current).compare(text, Qt::CaseInsensitive) == 0)
    return current;
  return list->findText(text, Qt::MatchFixedString);
}

int SelectedCode(const QComboBox* list) {
  const int index = SelectedIndex(list);
  return index >= 0 ? list->itemData(index).toInt() : kNoItem;
}

// The text stored for a list: its named item, or the last item chosen while the user's
// text names none, so that the file always holds one of the list's own texts.
QString SelectedText(const QComboBox* list) {
  const int index = SelectedIndex(list);
  return list->itemText(index >= 0 ? index : list->currentIndex());
}

void SelectMatching(QComboBox* list, const ListItem* items, size_t count,
                    const std::u16string& value) {
  if (const ListItem* item = MatchListItem(items, count, value)) SelectCode(list, item->code);
}

// A check box shows 1 and 2 as checked, anything else as cleared; it reads back as 1 or 0.
void ShowCheck(QCheckBox* box, int32_t value) { box->setChecked(ShownCheckState(value) != 0); }
int32_t ReadCheck(const QCheckBox* box) { return box->isChecked() ? 1 : 0; }

// The multi-line box's text as typed, with CR LF line breaks as the settings file and the
// header keep them. The raw text, because the plain-text form turns no-break spaces into
// blanks.
QString DescriptionText(const QPlainTextEdit* box) {
  QString text = box->document()->toRawText();
  text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
  text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
  return text;
}

// The log box: read-only, yet it shows the focus the way the edit boxes do, with a highlighted
// frame around the text as well as its caret.
class LogBox final : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;

 protected:
  bool event(QEvent* event) override {
    const bool handled = QPlainTextEdit::event(event);
    if (event->type() == QEvent::Paint && hasFocus()) {
      QPainter painter(this);
      QStyleOptionFrame frame;
      frame.initFrom(this);
      frame.lineWidth = frameWidth();
      frame.state |= QStyle::State_HasFocus | QStyle::State_Sunken;
      style()->drawPrimitive(QStyle::PE_FrameLineEdit, &frame, &painter, this);
    }
    return handled;
  }
  void focusInEvent(QFocusEvent* event) override {
    QPlainTextEdit::focusInEvent(event);
    update();
  }
  void focusOutEvent(QFocusEvent* event) override {
    QPlainTextEdit::focusOutEvent(event);
    update();
  }
};

}  // namespace

CQlxConvertDlg::CQlxConvertDlg(DialogOptions options, std::shared_ptr<UserPrompts> prompts,
                               BuildWorker::BuildFn build, QWidget* parent)
    : QDialog(parent),
      options_(std::move(options)),
      prompts_(std::move(prompts)),
      du_(DialogUnits::FromFont(font())),
      lastEncodingItem_(kGbkItem),
      worker_(
          ReportTargets{[this](const QString& text) { AppendLog(text); },
                        [this](uint32_t percent) {
                          progress_->setValue(static_cast<int>(std::min(percent, 100u)));
                        },
                        [this](const QString& text) { Message(text); }},
          [this](const Outcome& outcome) { OnBuildEnded(outcome); }, std::move(build)) {
  const SettingsValues initial;
  fields_.title = FromU16(initial.title);
  fields_.description = FromU16(initial.description);

  setWindowTitle(kMainCaption);
  setWindowIcon(ProgramIcon());
  // A title bar with the close button, no minimise or maximise box.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(du_.X(393), du_.Y(370));

  CreateFrames();  // first, so the controls lie above them
  CreateLabels();
  CreateControls();
  ConnectHandlers();
  InitDialog();
}

CQlxConvertDlg::~CQlxConvertDlg() { worker_.Stop(); }

void CQlxConvertDlg::CreateFrames() {
  struct Frame {
    const char* text;
    int x, y, w, h;
  };
  static constexpr Frame kFrames[] = {
      {"Options", 18, 81, 358, 94}, {"Advance", 18, 177, 358, 29}, {"Status", 18, 208, 358, 132}};
  for (const Frame& f : kFrames) {
    auto* frame = new TitledFrame(QString::fromLatin1(f.text), this);
    frame->setGeometry(du_.Rect(f.x, f.y, f.w, f.h));
  }
}

void CQlxConvertDlg::CreateLabels() {
  struct Label {
    const char* text;
    int x, y;
  };
  static constexpr Label kLabels[] = {{"Source", 22, 14},
                                      {"Target", 22, 31},
                                      {"Style", 22, 50},
                                      {"Data", 22, 68},
                                      {"Original format", 27, 94},
                                      {"Encoding", 218, 95},
                                      {"Title", 27, 124},
                                      {"Index block size(K)", 151, 188},
                                      {"Record block size(K)", 273, 188}};
  for (const Label& l : kLabels) {
    auto* label = new QLabel(QString::fromLatin1(l.text), this);
    label->move(du_.X(l.x), du_.Y(l.y));
    label->adjustSize();
  }
  // It may widen into the free room before the description box, so that it needs no more
  // lines than its height holds.
  auto* description = new WrappedLabel(
      QStringLiteral("Description\n( Can be viewed in Quolla by lookup ':About' )"), this);
  description->PlaceWithin(du_.Rect(27, 141, 82, 31), du_.X(113));
}

void CQlxConvertDlg::CreateControls() {
  const auto place = [this](QWidget* w, int id, int x, int y, int width, int height) {
    w->setObjectName(QString::number(id));
    w->setGeometry(du_.Rect(x, y, width, height));
  };
  const auto edit = [&](int id, int x, int y, int width, int height) {
    auto* e = new QLineEdit(this);
    place(e, id, x, y, width, height);
    return e;
  };
  const auto button = [&](int id, const char* text, int x, int y, int width, int height) {
    auto* b = new QPushButton(QString::fromLatin1(text), this);  // Return presses it when focused
    place(b, id, x, y, width, height);
    return b;
  };
  const auto list = [&](int id, int x, int y, int width, int height) {
    auto* c = new QComboBox(this);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);  // typed texts never become items
    place(c, id, x, y, width, height);
    c->resize(c->width(), c->sizeHint().height());  // the du height is the drop-down's
    return c;
  };
  const auto check = [&](int id, const char* text, int x, int y, int width, int height) {
    auto* c = new QCheckBox(QString::fromLatin1(text), this);
    place(c, id, x, y, width, height);
    // The box and its text may need more room than the layout gives; there is free space
    // to the right of every check box.
    c->resize(std::max(c->width(), c->sizeHint().width()), c->height());
    return c;
  };
  const auto digits = [&](int id, int x, int y, int width, int height) {
    QLineEdit* e = edit(id, x, y, width, height);
    e->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    return e;
  };

  // In tab order.
  source_ = edit(1000, 58, 11, 266, 14);
  browseSource_ = button(1002, "...", 336, 12, 40, 14);
  target_ = edit(1001, 58, 29, 266, 14);
  browseTarget_ = button(1003, "...", 336, 30, 40, 14);
  style_ = edit(1004, 58, 47, 266, 14);
  browseStyle_ = button(1005, "...", 336, 47, 40, 14);
  dataDir_ = edit(1006, 58, 65, 266, 14);
  browseDataDir_ = button(1010, "...", 336, 65, 40, 14);
  format_ = list(1007, 81, 93, 100, 49);
  encoding_ = list(1008, 253, 93, 94, 42);
  keyCase_ = check(1009, "Key case sensitive", 28, 108, 72, 10);
  rightToLeft_ = check(1012, "Right to left text", 224, 108, 71, 10);
  stripKey_ = check(1021, "Strip Key", 312, 108, 51, 10);
  title_ = edit(1016, 49, 123, 317, 12);

  description_ = new QPlainTextEdit(this);
  place(description_, 1015, 115, 138, 252, 30);
  // Lines wrap at the box's width, so the description reads without scrolling sideways.
  description_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  description_->setTabChangesFocus(true);
  description_->installEventFilter(this);  // Enter presses Start

  dataOnly_ = check(1017, "Build Data archive only", 26, 189, 83, 10);
  indexBlock_ = digits(1019, 216, 186, 18, 12);
  recordBlock_ = digits(1020, 344, 186, 17, 12);

  log_ = new LogBox(this);
  place(log_, 1013, 27, 220, 337, 99);
  log_->setReadOnly(true);
  // Read-only, yet reached by Tab: it shows a caret, and the keys move through the text
  // (Ctrl+Home, Ctrl+End, arrows, selection to copy).
  log_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  log_->setTabChangesFocus(true);

  progress_ = new QProgressBar(this);
  place(progress_, 1011, 86, 324, 229, 12);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);

  // The default button: Return in a single-line field presses it (see keyPressEvent for the
  // lists), and so does Return in the description (see eventFilter).
  start_ = button(1, "Start", 88, 347, 50, 16);
  start_->setDefault(true);
  quit_ = button(2, "Quit", 174, 347, 50, 16);
  about_ = button(1014, "About", 262, 347, 50, 16);

  QWidget* chain[] = {source_,      browseSource_, target_,        browseTarget_, style_,
                      browseStyle_, dataDir_,      browseDataDir_, format_,       encoding_,
                      keyCase_,     rightToLeft_,  stripKey_,      title_,        description_,
                      dataOnly_,    indexBlock_,   recordBlock_,   log_,          start_,
                      quit_,        about_};  // the progress bar takes no focus
  for (size_t i = 0; i + 1 < std::size(chain); ++i) setTabOrder(chain[i], chain[i + 1]);
}

void CQlxConvertDlg::ConnectHandlers() {
  connect(start_, &QPushButton::clicked, this, &CQlxConvertDlg::StartConversion);
  connect(quit_, &QPushButton::clicked, this, &CQlxConvertDlg::OnQuit);
  connect(about_, &QPushButton::clicked, this, &CQlxConvertDlg::ShowAbout);
  connect(browseSource_, &QPushButton::clicked, this, &CQlxConvertDlg::BrowseSource);
  connect(browseTarget_, &QPushButton::clicked, this, &CQlxConvertDlg::BrowseTarget);
  connect(browseStyle_, &QPushButton::clicked, this, &CQlxConvertDlg::BrowseStyle);
  connect(browseDataDir_, &QPushButton::clicked, this, &CQlxConvertDlg::BrowseDataDir);
  // activated: the user's choice only, never a selection made by the program.
  connect(format_, &QComboBox::activated, this,
          [this](int index) { OnFormatChanged(format_->itemData(index).toInt()); });

  // The about command of the window's menu, here the dialog's context menu.
  auto* aboutCommand = new QAction(QStringLiteral("&About QlxConvert..."), this);
  aboutCommand->setObjectName(QStringLiteral("aboutCommand"));
  connect(aboutCommand, &QAction::triggered, this, &CQlxConvertDlg::ShowAbout);
  addAction(aboutCommand);
  auto* previewCommand = new QAction(QStringLiteral("Preview dictionary..."), this);
  previewCommand->setObjectName(QStringLiteral("previewCommand"));
  connect(previewCommand, &QAction::triggered, this, &CQlxConvertDlg::PreviewDictionary);
  addAction(previewCommand);
  setContextMenuPolicy(Qt::ActionsContextMenu);
}

void CQlxConvertDlg::InitDialog() {
  const SettingsValues initial;
  size_t count = 0;
  const ListItem* encodings = EncodingItems(count);
  FillList(encoding_, encodings, count);
  SelectMatching(encoding_, encodings, count, initial.encoding);
  const ListItem* formats = SourceFormatItems(count);
  FillList(format_, formats, count);
  SelectMatching(format_, formats, count, initial.sourceFormat);

  (void)LoadSettings();
  ShowFields();
  if (options_.startAtOnce)
    QMetaObject::invokeMethod(start_, &QPushButton::click, Qt::QueuedConnection);
  source_->setFocus();
}

bool CQlxConvertDlg::LoadSettings() {
  SettingsValues values;
  if (!qlx::LoadSettings(options_.settingsPath, values)) return false;
  fields_.sourcePath = FromU16(values.inputFile);
  fields_.targetPath = FromU16(values.outputFile);
  fields_.dataDir = FromU16(values.dataDir);
  fields_.styleFile = FromU16(values.styleFile);
  size_t count = 0;
  const ListItem* formats = SourceFormatItems(count);
  SelectMatching(format_, formats, count, values.sourceFormat);
  const ListItem* encodings = EncodingItems(count);
  SelectMatching(encoding_, encodings, count, values.encoding);
  fields_.keyCaseSensitive = values.keyCaseSensitive;
  fields_.rightToLeft = values.rightToLeftText;
  fields_.stripKey = values.stripKey;
  fields_.title = FromU16(values.title);
  fields_.description = FromU16(values.description);
  fields_.buildDataOnly = values.buildDataOnly != 0;
  fields_.indexBlockK = static_cast<uint32_t>(values.indexBlockSize);
  fields_.recordBlockK = static_cast<uint32_t>(values.recordBlockSize);
  return true;
}

SettingsValues CQlxConvertDlg::FieldValues() const {
  SettingsValues values;
  values.inputFile = ToU16(fields_.sourcePath);
  values.outputFile = ToU16(fields_.targetPath);
  values.dataDir = ToU16(fields_.dataDir);
  values.styleFile = ToU16(fields_.styleFile);
  values.sourceFormat = ToU16(SelectedText(format_));
  values.encoding = ToU16(SelectedText(encoding_));
  values.keyCaseSensitive = fields_.keyCaseSensitive;
  values.rightToLeftText = fields_.rightToLeft;
  values.stripKey = fields_.stripKey;
  values.title = ToU16(fields_.title);
  values.description = ToU16(fields_.description);
  values.buildDataOnly = fields_.buildDataOnly ? 1 : 0;
  values.indexBlockSize = static_cast<int32_t>(fields_.indexBlockK);
  values.recordBlockSize = static_cast<int32_t>(fields_.recordBlockK);
  return values;
}

bool CQlxConvertDlg::SaveSettings() {
  return qlx::SaveSettings(options_.settingsPath, FieldValues());
}

void CQlxConvertDlg::ShowFields() {
  ShowCheck(keyCase_, fields_.keyCaseSensitive);
  ShowCheck(rightToLeft_, fields_.rightToLeft);
  ShowCheck(stripKey_, fields_.stripKey);
  source_->setText(fields_.sourcePath);
  target_->setText(fields_.targetPath);
  style_->setText(fields_.styleFile);
  description_->setPlainText(fields_.description);
  title_->setText(fields_.title);
  dataDir_->setText(fields_.dataDir);
  dataOnly_->setChecked(fields_.buildDataOnly);
  indexBlock_->setText(QString::number(fields_.indexBlockK));
  recordBlock_->setText(QString::number(fields_.recordBlockK));
}

bool CQlxConvertDlg::ReadBackFields() {
  fields_.keyCaseSensitive = ReadCheck(keyCase_);
  fields_.rightToLeft = ReadCheck(rightToLeft_);
  fields_.stripKey = ReadCheck(stripKey_);
  fields_.sourcePath = source_->text();
  fields_.targetPath = target_->text();
  fields_.styleFile = style_->text();
  fields_.description = DescriptionText(description_);
  fields_.title = title_->text();
  fields_.dataDir = dataDir_->text();
  fields_.buildDataOnly = dataOnly_->isChecked();
  return ReadBlockSize(indexBlock_, fields_.indexBlockK, kIndexBlockMinK, kIndexBlockMaxK) &&
         ReadBlockSize(recordBlock_, fields_.recordBlockK, kRecordBlockMinK, kRecordBlockMaxK);
}

bool CQlxConvertDlg::ReadBlockSize(QLineEdit* edit, uint32_t& field, uint32_t low, uint32_t high) {
  // The number is stored before its range is checked: an out-of-range number stays.
  const std::string message = qlx::ReadBlockSize(ToU16(edit->text()), low, high, field);
  if (message.empty()) return true;
  FailField(edit, QString::fromStdString(message));
  return false;
}

void CQlxConvertDlg::FailField(QLineEdit* edit, const QString& message) {
  Message(message);
  edit->setFocus();
  edit->selectAll();
}

void CQlxConvertDlg::Message(const QString& text) {
  prompts_->ShowMessage(this, kProgramName, text);
}

void CQlxConvertDlg::StartConversion() {
  if (worker_.Busy()) return;  // one build at a time
  if (!ReadBackFields()) return;
  // The message alone: the dialog leaves the focus where it is for these checks.
  if (const StartCheck check = CheckStart(FieldValues()); !check.message.empty()) {
    Message(QString::fromStdString(check.message));
    return;
  }
  const Request request = MakeRequest();
  quit_->setText(QStringLiteral("Cancel"));
  (void)worker_.Start(request);  // cannot refuse: no thread is left from an earlier build
}

Request CQlxConvertDlg::MakeRequest() {
  const int encoding = SelectedCode(encoding_);
  if (encoding != kNoItem) lastEncodingItem_ = encoding;
  // A format list naming no item gives a code outside the table ("Text"), which the build
  // reports in its log (FormatCheck::InLog).
  Request request = RequestOf(FieldValues(), static_cast<SourceFormat>(SelectedCode(format_)),
                              static_cast<Encoding>(lastEncodingItem_), 0);  // every core
  // Paths through Qt's own UTF-8 conversion, as the dialog has always passed them.
  request.source = ToPath(fields_.sourcePath);
  request.target = ToPath(fields_.targetPath);
  request.dataFolder = ToPath(fields_.dataDir);
  request.styleFile = ToPath(fields_.styleFile);
  return request;
}

void CQlxConvertDlg::AppendLog(const QString& text) {
  log_->moveCursor(QTextCursor::End);
  log_->insertPlainText(text);
  log_->moveCursor(QTextCursor::End);
  log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

void CQlxConvertDlg::reject() { OnQuit(); }

void CQlxConvertDlg::OnQuit() {
  if (!worker_.Busy()) {
    (void)ReadBackFields();  // a failed check has shown its message; quitting goes on
    (void)SaveSettings();
    QDialog::done(QDialog::Rejected);
    return;
  }
  if (!prompts_->AskYesNo(this, kProgramName, QStringLiteral("Cancel converstion?"))) return;
  if (!worker_.Busy()) return;  // the build ended while the question was open
  worker_.Cancel();             // the build logs its interruption notice when it sees the request
  quit_->setEnabled(false);
}

void CQlxConvertDlg::OnBuildEnded(const Outcome& outcome) {
  quit_->setText(QStringLiteral("Quit"));
  quit_->setEnabled(true);
  OfferPreview(outcome);
}

void CQlxConvertDlg::OnFormatChanged(int code) {
  // A code naming no format leaves the style on and the data folder off.
  const SourceFormatTraits traits = FormatTraits(code);
  const bool styleUsed = !KnownFormat(code) || traits.usesStyle;
  style_->setEnabled(styleUsed);
  browseStyle_->setEnabled(styleUsed);
  dataDir_->setEnabled(traits.usesData);
  browseDataDir_->setEnabled(traits.usesData);
  // The converted formats are built in UTF-8 or UTF-16 only.
  if (traits.converted && !IsUnicode(static_cast<Encoding>(SelectedCode(encoding_))))
    SelectCode(encoding_, kUtf8Item);
}

void CQlxConvertDlg::ShowAbout() {
  CAboutDlg about(this);
  (void)prompts_->RunModal(about);
}

void CQlxConvertDlg::keyPressEvent(QKeyEvent* event) {
  // Return in a list's text field chooses the typed item, which the list has done by now; it
  // does not start a build as well.
  const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  QWidget* focused = focusWidget();
  if (returnKey && focused != nullptr &&
      (focused == format_ || focused == encoding_ || format_->isAncestorOf(focused) ||
       encoding_->isAncestorOf(focused))) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool CQlxConvertDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == description_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      if (key->modifiers() & Qt::ControlModifier) {
        description_->insertPlainText(QStringLiteral("\n"));  // a line break of its own
      } else {
        start_->click();
      }
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void CQlxConvertDlg::BrowseSource() {
  const int code = SelectedCode(format_);
  if (!KnownFormat(code)) return BrowseFile(kAnyFilter, false, fields_.sourcePath, source_);
  const SourceFormatTraits traits = FormatTraits(code);
  const QString before = fields_.sourcePath;
  BrowseFile(QString::fromUtf8(traits.sourceFilter), traits.sourceMustExist, fields_.sourcePath,
             source_);
  // A file whose name says its format chooses that format, as qlxbuild does.
  if (fields_.sourcePath == before) return;
  if (SourceFormat named{}; SourceFormatOfPath(ToPath(fields_.sourcePath), named)) {
    SelectCode(format_, static_cast<int>(named));
    OnFormatChanged(static_cast<int>(named));
  }
}

void CQlxConvertDlg::BrowseTarget() {
  BrowseFile(kTargetFilter, false, fields_.targetPath, target_);
}

void CQlxConvertDlg::BrowseStyle() { BrowseFile(kStyleFilter, false, fields_.styleFile, style_); }

void CQlxConvertDlg::BrowseFile(const QString& pairs, bool mustExist, QString& field,
                                QLineEdit* edit) {
  // The name box starts with the field, i.e. the last exchanged or chosen value.
  const std::optional<QString> chosen =
      prompts_->ChooseFile(this, QtFileFilter(pairs), field, mustExist);
  if (!chosen) return;
  field = *chosen;
  edit->setText(field);
}

void CQlxConvertDlg::BrowseDataDir() {
  // A format whose media come in one file (a DSL dictionary's .files.zip) chooses a file.
  const SourceFormatTraits traits = FormatTraits(SelectedCode(format_));
  std::optional<QString> place;
  if (traits.dataFilter != nullptr) {
    place = prompts_->ChooseFile(this, QtFileFilter(QString::fromUtf8(traits.dataFilter)),
                                 dataDir_->text(), true);
  } else {
    place = prompts_->ChooseFolder(this, QStringLiteral("Please select the data directory:"));
  }
  if (place) dataDir_->setText(*place);  // the field takes it at the next read-back
}

void CQlxConvertDlg::PreviewDictionary() {
  const std::optional<QString> chosen =
      prompts_->ChooseFile(this, QtFileFilter(kPreviewFilter), fields_.targetPath, true);
  if (chosen) OpenPreview(*chosen);
}

void CQlxConvertDlg::OpenPreview(const QString& path) {
  std::unique_ptr<CPreviewWindow> preview = CPreviewWindow::Open(path, *prompts_, this);
  if (!preview) return;  // the reader's message has been shown
  preview->setAttribute(Qt::WA_DeleteOnClose);
  preview->show();
  (void)preview.release();  // owned by the dialog, deleted when closed
}

void CQlxConvertDlg::OfferPreview(const Outcome& outcome) {
  // Only a dictionary that the build has just written.
  if (outcome.verdict != BuildVerdict::Succeeded || fields_.buildDataOnly ||
      !QFileInfo(fields_.targetPath).isFile())
    return;
  if (previewOffer_ == nullptr) {
    previewOffer_ = new PreviewOffer(this);
    connect(previewOffer_, &PreviewOffer::previewRequested, this, &CQlxConvertDlg::OpenPreview);
  }
  previewOffer_->Offer(QFileInfo(fields_.targetPath).absoluteFilePath());
}

}  // namespace qlx
