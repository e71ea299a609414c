/*
 * Wraps QListWidget so that reaching an item by index goes through At, which throws
 * std::out_of_range naming the bad index. Rows are drawn at one fixed height, and the list's edge
 * is framed while it has the focus.
 */
#include "app/toolkit/TListBox.h"

#include <stdexcept>

#include "app/toolkit/FixedHeightItemDelegate.h"
#include "app/toolkit/FocusFrame.h"
#include "app/toolkit/UiTexts.h"
#include "app/toolkit/WireText.h"

namespace nb {

TListBox::TListBox(QWidget* parent) : QListWidget(parent) {
  setSortingEnabled(false);
  setItemDelegate(new FixedHeightItemDelegate(ItemHeight, this));
  // Every row has the same height, so the view need not measure each one.
  setUniformItemSizes(true);
  new FocusFrame(this);
}

void TListBox::Add(const QString& text) { addItem(text); }

void TListBox::SetItem(int index, const QString& text) { At(index)->setText(text); }

QString TListBox::Item(int index) const { return At(index)->text(); }

int TListBox::IndexOf(const QString& text) const {
  for (int i = 0; i < count(); ++i) {
    if (item(i)->text().compare(text, Qt::CaseInsensitive) == 0) {
      return i;
    }
  }
  return -1;
}

void TListBox::Delete(int index) {
  if (index == -1) {
    return;
  }
  // Deleting a QListWidgetItem also removes its row from the list.
  delete At(index);
}

int TListBox::Count() const { return count(); }

QListWidgetItem* TListBox::At(int index) const {
  if (index < 0 || index >= count()) {
    // For index 5, the message is the localized text followed by " (5)".
    const QString message = QStringLiteral("%1 (%2)").arg(uitext::ListIndexOutOfBounds).arg(index);
    throw std::out_of_range(ToWire(message));
  }
  return item(index);
}

}  // namespace nb
