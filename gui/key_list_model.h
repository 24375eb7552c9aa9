// The preview's word list as a model over the whole dictionary: one row per distinct key, in
// the file's order, read on demand by position. Only a bounded number of row texts is kept,
// so scrolling through millions of keys costs no more memory than the first screen.
#pragma once

#include <QAbstractListModel>
#include <QCache>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <memory>

#include "qlx/reader.h"

class QListView;

namespace qlx {

class KeyListModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  static constexpr int kCachedRows = 2000;

  // `reader` must outlive the model.
  explicit KeyListModel(Reader& reader, QObject* parent = nullptr);
  ~KeyListModel() override;
  // Counts the rows; on a fault the model is empty and the fault is returned.
  [[nodiscard]] Error Load();

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

  // The key of `row`; empty (and LastFault set) when its block cannot be read.
  [[nodiscard]] QString KeyAt(int row) const;
  // The place of `word` in key order: the first row not below it (rowCount() past the end).
  [[nodiscard]] int PlaceOf(const QString& word) const;
  // The row whose key `word` names under the file's rules, or -1.
  [[nodiscard]] int RowOf(const QString& word) const;
  // The first row whose key begins with `text`, or -1.
  [[nodiscard]] int FirstMatch(const QString& text) const;
  // Up to `before` keys ahead of `row` and `after` keys from it on.
  [[nodiscard]] QStringList KeysAround(int row, int before, int after) const;

  [[nodiscard]] int CachedRows() const { return static_cast<int>(cache_.size()); }
  // The last fault met while reading rows, as text; empty when none.
  [[nodiscard]] const QString& LastFault() const { return lastFault_; }

 private:
  void Note(const Error& error) const;

  Reader& reader_;
  std::unique_ptr<KeyList> rows_;  // null while not counted, or when counting failed
  int count_ = 0;
  mutable QCache<int, QString> cache_{kCachedRows};
  mutable QString lastFault_;
};

// The list's delegate: a key cut short by the list's width shows whole in a tooltip.
class KeyDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
};

// The tooltip of a row: its whole key when the list shows it cut short, else empty.
[[nodiscard]] QString KeyToolTip(const QListView& list, const QModelIndex& index);

}  // namespace qlx
