#pragma once
// The relays found on the LAN, as a list model for the address dialog: one
// row per relay, "Natterbox on HOST — ADDRESS:PORT", with its address and
// port under HostRole and PortRole. The browsing runs on Avahi's thread;
// each change reaches the model on the UI thread, posted, never waited for.

#include <QObject>
#include <QStandardItemModel>

#include "discovery/RelayBrowser.h"

namespace nb {

class FoundRelays : public QObject {
  Q_OBJECT

 public:
  static constexpr int HostRole = Qt::UserRole;
  static constexpr int PortRole = Qt::UserRole + 1;
  static constexpr int NameRole = Qt::UserRole + 2;  // as announced

  // UI thread only.
  explicit FoundRelays(QObject* parent);
  // Stops browsing; nothing posted by it runs afterwards.
  ~FoundRelays() override;

  // Starts browsing and returns at once; without Avahi the list stays
  // empty. UI thread only.
  void Start();

  // The rows, kept in order of name, address and port. UI thread only.
  QStandardItemModel* Model() { return &model_; }

  static QString EntryText(const discovery::FoundRelay& relay);

 private:
  void Apply(discovery::RelayBrowser::Change change, const discovery::FoundRelay& relay);

  QStandardItemModel model_;
  discovery::RelayBrowser browser_;  // stopped by the destructor, before model_ goes
};

}  // namespace nb
