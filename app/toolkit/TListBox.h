#pragma once
// An unsorted list of texts, one per row of fixed height: the user list.
// While it has the focus its frame is drawn in the highlight colour.

#include <QListWidget>

namespace nb {

class TListBox : public QListWidget {
  Q_OBJECT

 public:
  static constexpr int ItemHeight = 13;

  // UI thread only.
  explicit TListBox(QWidget* parent = nullptr);

  // Appends an item. UI thread only.
  void Add(const QString& text);
  // Replaces the text at index; the selection stays as it was. Throws
  // std::out_of_range for an index outside 0..Count()-1. UI thread only.
  void SetItem(int index, const QString& text);
  // Throws std::out_of_range for an index outside 0..Count()-1. UI thread only.
  QString Item(int index) const;
  // The first index whose text equals text ignoring letter case (Unicode
  // case folding, so "Ä" matches "ä"), else -1. UI thread only.
  int IndexOf(const QString& text) const;
  // Removes the item at index; -1, what IndexOf gives for a text not found,
  // does nothing. Throws std::out_of_range for any other index outside
  // 0..Count()-1. UI thread only.
  void Delete(int index);
  // UI thread only.
  int Count() const;

 private:
  QListWidgetItem* At(int index) const;
};

}  // namespace nb
