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

namespace tidewren {

// What a sync found, in Qt's terms for the trip between threads.
struct TSyncOutcome {
  bool Reached = false;
  bool Completed = false;
  std::size_t Pushed = 0;
  std::size_t Pulled = 0;
  std::size_t Waiting = 0;
  QString WaitingSince;  // the oldest waiting record's time, UTC
  QString LastSyncUtc;   // empty: never
  QString Error;         // the failure, every time
  QString ToTell;        // the failure when it is news, once
  QString Notice;        // what the user should know although the sync went on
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
