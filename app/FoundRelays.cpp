/*
 * Keeps a sorted list model of the relays that browsing finds. The browser's callback posts each
 * change to this object, and Apply adds or removes a row on the object's own thread. Rows stay
 * ordered by name, address and port, and that triple is a relay's identity, so one linear scan
 * finds its place. Start begins browsing, and the destructor stops it before the model goes.
 */
#include "app/FoundRelays.h"

#include <QMetaObject>
#include <tuple>

namespace nb {

FoundRelays::FoundRelays(QObject* parent)
    : QObject(parent),
      browser_([this](discovery::RelayBrowser::Change change, const discovery::FoundRelay& relay) {
        // Posted with this object as the context: a change still queued
        // when the dialog goes is dropped with it.
        QMetaObject::invokeMethod(
            this, [this, change, relay] { Apply(change, relay); }, Qt::QueuedConnection);
      }) {}

FoundRelays::~FoundRelays() { browser_.Stop(); }

void FoundRelays::Start() { browser_.Start(); }

QString FoundRelays::EntryText(const discovery::FoundRelay& relay) {
  return QStringLiteral("%1 \u2014 %2:%3")
      .arg(QString::fromStdString(relay.name), QString::fromStdString(relay.address))
      .arg(relay.port);
}

void FoundRelays::Apply(discovery::RelayBrowser::Change change,
                        const discovery::FoundRelay& relay) {
  // By name first, so that "Natterbox on pc" comes before "Natterbox on pc #2".
  const auto key = [](const QStandardItem* item) {
    return std::tuple(item->data(NameRole).toString(), item->data(HostRole).toString(),
                      item->data(PortRole).toInt());
  };
  const auto wanted = std::tuple(QString::fromStdString(relay.name),
                                 QString::fromStdString(relay.address), relay.port);
  // The scan stops at the first row not below wanted. For example, with rows (a) and (c), wanted
  // (b) stops at row 1, is not present there, and is inserted at 1.
  int row = 0;
  while (row < model_.rowCount() && key(model_.item(row)) < wanted) ++row;
  const bool present = row < model_.rowCount() && key(model_.item(row)) == wanted;
  if (change == discovery::RelayBrowser::Change::Removed) {
    if (present) model_.removeRow(row);
    return;
  }
  // A repeated Added leaves the single row as it is.
  if (present) return;
  auto* item = new QStandardItem(EntryText(relay));
  item->setData(std::get<0>(wanted), NameRole);
  item->setEditable(false);
  item->setData(QString::fromStdString(relay.address), HostRole);
  item->setData(relay.port, PortRole);
  model_.insertRow(row, item);
}

}  // namespace nb
