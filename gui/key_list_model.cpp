// Rows of the word list read through the dictionary's key block index.
#include "gui/key_list_model.h"

#include <QHelpEvent>
#include <QListView>
#include <QStyle>
#include <QToolTip>
#include <climits>

namespace qlx {

KeyListModel::KeyListModel(Reader& reader, QObject* parent)
    : QAbstractListModel(parent), reader_(reader) {}

KeyListModel::~KeyListModel() = default;

// Resetting the model around the reopen makes views drop every row they hold, and the cache is
// cleared so that keys from the previous list are not served. When Open yields no list, the count
// is zero and Open's error is returned.
Error KeyListModel::Load() {
  beginResetModel();
  cache_.clear();
  Error error;
  rows_ = KeyList::Open(reader_, error);
  // A list view counts rows in int.
  count_ = rows_ ? static_cast<int>(std::min<uint64_t>(rows_->size(), INT_MAX)) : 0;
  endResetModel();
  return error;
}

// A flat list: only the invisible root has rows.
int KeyListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : count_;
}

QVariant KeyListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count_) return {};
  if (role == Qt::DisplayRole || role == Qt::EditRole) return KeyAt(index.row());
  return {};
}

void KeyListModel::Note(const Error& error) const {
  if (error) lastFault_ = QString::fromStdString(error.message);
}

// Keys are read on demand and kept per row in the cache. A failed read is noted, returns an empty
// string and is not cached, so the next request tries again.
QString KeyListModel::KeyAt(int row) const {
  if (row < 0 || row >= count_) return {};
  if (const QString* cached = cache_.object(row)) return *cached;
  std::string key;
  const Error error = rows_->KeyAt(static_cast<uint64_t>(row), key);
  Note(error);
  if (error) return {};
  const QString text = QString::fromStdString(key);
  cache_.insert(row, new QString(text));
  return text;
}

// This gives the row at which `word` would stand. With no list, or on error, the answer is count_.
// A place beyond the rows the view counts is clamped to count_, so the result is always between 0
// and count_.
int KeyListModel::PlaceOf(const QString& word) const {
  if (!rows_) return count_;
  uint64_t place = 0;
  const Error error = rows_->PlaceOf(word.toStdString(), place);
  Note(error);
  return error ? count_ : static_cast<int>(std::min<uint64_t>(place, count_));
}

// The place of `text` is a match only if the key there begins with `text`. Otherwise, and when the
// place is past the last row, the result is -1.
int KeyListModel::FirstMatch(const QString& text) const {
  const int place = PlaceOf(text);
  if (!rows_) return -1;
  bool starts = false;
  const Error error = rows_->StartsWith(static_cast<uint64_t>(place), text.toStdString(), starts);
  Note(error);
  return place < count_ && starts ? place : -1;
}

// A prefix match is confirmed as the same key by the reader's own comparison.
int KeyListModel::RowOf(const QString& word) const {
  const int row = FirstMatch(word);
  if (row < 0) return -1;
  return reader_.SameKey(word.toStdString(), KeyAt(row).toStdString()) ? row : -1;
}

// Negative arguments are treated as zero.
QStringList KeyListModel::KeysAround(int row, int before, int after) const {
  QStringList texts;
  if (!rows_) return texts;
  std::vector<std::string> keys;
  const Error error = rows_->KeysAround(static_cast<uint64_t>(std::max(row, 0)),
                                        static_cast<uint64_t>(std::max(before, 0)),
                                        static_cast<uint64_t>(std::max(after, 0)), keys);
  Note(error);
  for (const std::string& key : keys) texts << QString::fromStdString(key);
  return texts;
}

// The full text is returned only when it is wider than its row. For example, with a viewport 200
// pixels wide and a margin of 3, a text wider than 194 pixels gets a tooltip.
QString KeyToolTip(const QListView& list, const QModelIndex& index) {
  const QString text = index.data().toString();
  // The room a row's text has: the viewport less the item's margins on both sides.
  const int margin = list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1;
  const int room = list.viewport()->width() - 2 * margin;
  return list.fontMetrics().horizontalAdvance(text) > room ? text : QString();
}

// Tooltip events on a list view are handled here. True is returned even when the tip is hidden, so
// the base class shows no tooltip of its own.
bool KeyDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                            const QStyleOptionViewItem& option, const QModelIndex& index) {
  auto* list = qobject_cast<QListView*>(view);
  if (event->type() != QEvent::ToolTip || list == nullptr)
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  const QString tip = KeyToolTip(*list, index);
  if (tip.isEmpty()) {
    QToolTip::hideText();
  } else {
    QToolTip::showText(event->globalPos(), tip, view);
  }
  return true;
}

}  // namespace qlx
