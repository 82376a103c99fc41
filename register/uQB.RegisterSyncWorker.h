// The sync with the team's server for the window: it runs on a thread of its own, so a slow or silent
// network never holds up the window, with its own connection to the local file (Qt's connections
// belong to the thread that made them). Requests while a sync runs are folded into one more sync
// after it, so work done meanwhile still goes up at once.
#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <cstddef>
#include <memory>

#include "register/uQB.RegisterSync.h"

namespace tidewren {

// What a sync found, and its failure when that is news (once).
struct TSyncOutcome {
  TSyncReport Report;
  QString ToTell;
};

class TRegisterSyncWorker : public QObject {
  Q_OBJECT

 public:
  TRegisterSyncWorker(const QString& ARegisterPath, const QString& AServerAddress, QObject* AOwner = nullptr);
  // Waits a few seconds for a sync in progress; a sync cut off by the program's end loses nothing.
  ~TRegisterSyncWorker() override;

  const QString& Server() const { return FServer; }
  bool Busy() const { return FBusy; }
  // Starts a sync, or one more after the running one.
  void Request();

 signals:
  void Finished(const tidewren::TSyncOutcome& AOutcome);

 private:
  class TWorker;

  QString FServer;
  // On the heap: a thread still stuck in a sync when the window goes is left to the program's end.
  QThread* FThread;
  TWorker* FWorker = nullptr;
  bool FBusy = false;
  bool FAgain = false;
};

}  // namespace tidewren
