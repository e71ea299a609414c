/*
 * Sizes each item as the styled delegate does, except for its height.
 */
#include "app/toolkit/FixedHeightItemDelegate.h"

namespace nb {

FixedHeightItemDelegate::FixedHeightItemDelegate(int height, QObject* parent)
    : QStyledItemDelegate(parent), height_(height) {}

QSize FixedHeightItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // Every row gets height_, whatever its text or font would ask for.
  size.setHeight(height_);
  return size;
}

}  // namespace nb
