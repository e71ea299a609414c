#pragma once
// Draws items as Qt's styled delegate does, each in a row of fixed height.

#include <QStyledItemDelegate>

namespace nb {

class FixedHeightItemDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  // UI thread only.
  FixedHeightItemDelegate(int height, QObject* parent);

  // UI thread only.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  int height_;
};

}  // namespace nb
