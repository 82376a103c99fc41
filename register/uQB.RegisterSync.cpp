#include "register/uQB.RegisterSync.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tidewren {

namespace {

constexpr qint64 kHoldMs = 3000;

QString NowUtc() {
  return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// Fetches the server's batches on a thread and connection of its own while the caller stores the one
// before: a long pull then takes about as long as storing alone. It stays at most two batches ahead, so
// that memory does not grow with the server's records.
class TPullAhead {
 public:
  TPullAhead(const TServerAddress& AAddress, const QString& ARegisterId, std::int64_t AAfter,
             std::size_t ALimit)
      : FThread([=, this] { Fetch(AAddress, ARegisterId, AAfter, ALimit); }) {}

  ~TPullAhead() {
    {
      const std::lock_guard Lock(FMutex);
      FStop = true;
    }
    FChanged.notify_all();
    FThread.join();
  }

  TPullAhead(const TPullAhead&) = delete;
  TPullAhead& operator=(const TPullAhead&) = delete;

  // Whether Next() answers without waiting for the server.
  bool Ready() {
    const std::lock_guard Lock(FMutex);
    return !FReady.empty() || FEnded;
  }

  // The next batch, empty when the server has no more; nullopt when fetching failed, with why.
  std::optional<TPulledBatch> Next(TServerFailure& AFailure, QString& AError) {
    std::unique_lock Lock(FMutex);
    FChanged.wait(Lock, [this] { return !FReady.empty() || FEnded; });
    if (FReady.empty()) {
      AFailure = FFailure;
      AError = FError;
      return std::nullopt;
    }
    TPulledBatch Batch = std::move(FReady.front());
    FReady.pop_front();
    FChanged.notify_all();
    return Batch;
  }

 private:
  void Fetch(const TServerAddress& AAddress, const QString& ARegisterId, std::int64_t AAfter,
             std::size_t ALimit) {
    TRegisterServer Server(AAddress);
    const auto Failed = [&](TServerFailure AFailure, const QString& AError) {
      const std::lock_guard Lock(FMutex);
      FFailure = AFailure;
      FError = AError;
      FEnded = true;
      FChanged.notify_all();
    };
    if (!Server.Connect()) return Failed(Server.Failure(), Server.Error());
    if (Server.RegisterId() != ARegisterId)
      return Failed(srvOther,
                    QStringLiteral("The register server %1 was replaced by another during the sync. "
                                   "The records wait on this computer.")
                        .arg(AAddress.Shown));
    for (;;) {
      {
        std::unique_lock Lock(FMutex);
        FChanged.wait(Lock, [this] { return FReady.size() < 2 || FStop; });
        if (FStop) return;
      }
      std::optional<TPulledBatch> Batch = Server.Pull(AAfter, ALimit);
      if (!Batch) return Failed(Server.Failure(), Server.Error());
      const bool Last = Batch->Count == 0;
      AAfter = Batch->LastSeq;
      const std::lock_guard Lock(FMutex);
      FReady.push_back(std::move(*Batch));
      FChanged.notify_all();
      if (Last) return;
    }
  }

  std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<TPulledBatch> FReady;
  bool FStop = false;
  bool FEnded = false;
  TServerFailure FFailure = srvNone;
  QString FError;
  // Last: the thread starts once everything it uses is there.
  std::thread FThread;
};

}  // namespace

TRegisterSync::TRegisterSync(TRegister& ALocal, const QString& AServerAddress, TSyncBatches ABatches)
    : FLocal(ALocal),
      FServer(std::make_unique<TRegisterServer>(ParseServerAddress(AServerAddress))),
      FBatches(ABatches) {}

TRegisterSync::~TRegisterSync() = default;

const QString& TRegisterSync::Server() const {
  return FServer->Address().Shown;
}

void TRegisterSync::Finish(TSyncReport& AReport) {
  // Each sync connects afresh: a connection kept for minutes would hide a server that went away, and
  // the layout is checked every time.
  FServer->Close();
  if (std::optional<TWaiting> Waiting = FLocal.Waiting(Server())) AReport.Waiting = *Waiting;
  AReport.LastSyncUtc = FLocal.LastSyncUtc(Server());
  if (AReport.Completed) {
    FTold.reset();
    FToTell.clear();
    return;
  }
  if (AReport.Error.isEmpty()) {
    AReport.Error = FLocal.LastError();
    if (AReport.Error.isEmpty()) AReport.Error = QStringLiteral("The sync with the register server stopped.");
  }
  // The same kind of failure again is no news, whatever detail the network gave this time; a local
  // failure or an unforeseen refusal is told whenever its words change.
  const bool ByKind = AReport.Failure != srvNone && AReport.Failure != srvOther;
  const QString Key = ByKind ? QString::number(AReport.Failure) : AReport.Error;
  if (FTold != Key) {
    FToTell = AReport.Error;
    FTold = Key;
  }
}

TSyncReport TRegisterSync::Sync(const TSyncStep& AStep) {
  TSyncReport Report;
  const auto Step = [&](std::string_view AName) {
    if (AStep) AStep(AName, Report);
  };
  const auto Failed = [&](TServerFailure AFailure, const QString& AError) {
    Report.Failure = AFailure;
    Report.Error = AError;
    Finish(Report);
    return Report;
  };
  const auto ServerFailed = [&] { return Failed(FServer->Failure(), FServer->Error()); };
  const auto LocalFailed = [&] {
    Finish(Report);
    return Report;
  };

  if (!FServer->Connect()) return ServerFailed();
  Report.Reached = true;
  const QString Id = FServer->RegisterId();
  std::optional<TSyncMarks> Marks = FLocal.SyncMarks(Id);
  if (!Marks) return LocalFailed();

  // A server restored from a backup keeps its identity but has lost what came after the backup, and
  // numbers new records with numbers this computer has already passed. The last record pulled tells:
  // if its number now names another record or none, the marks mean nothing on this server any more.
  if (Marks->PulledSeq > 0 && !Marks->PulledUuid.empty()) {
    const std::optional<bool> Same = FServer->Holds(Marks->PulledSeq, Marks->PulledUuid);
    if (!Same) return ServerFailed();
    if (!*Same) {
      if (!FLocal.ResetSyncMarks(Id, Server())) return LocalFailed();
      *Marks = TSyncMarks{};
      Report.Notice =
          QStringLiteral(
              "The register server %1 no longer holds records this computer fetched from it (restored from a "
              "backup?): this computer sends its own records again and fetches the server's anew; each is "
              "kept "
              "once.")
              .arg(Server());
      Step("reset");
    }
  }

  for (;;) {
    std::int64_t Last = 0;
    const std::optional<std::vector<TNumberedRecord>> Batch =
        FLocal.Unsent(Marks->PushedSeq, FBatches.Push, Last);
    if (!Batch) return LocalFailed();
    if (Last == Marks->PushedSeq) break;
    if (!FServer->Push(*Batch)) return ServerFailed();
    Step("pushed");
    if (!FLocal.MarkPushed(Id, Server(), Last)) return LocalFailed();
    Marks->PushedSeq = Last;
    Report.Pushed += Batch->size();
    Step("marked");
  }

  // A local transaction spans several fetches, but holds the file's write lock for a few seconds at most:
  // the window may want to add a record meanwhile.
  std::size_t Uncommitted = 0;
  QElapsedTimer Held;
  // A sync with little to fetch is done with the first; only a full one goes on with a second connection,
  // which fetches ahead. This one then closes, so that a laptop holds one connection to the server.
  std::unique_ptr<TPullAhead> Ahead;
  for (;;) {
    TServerFailure Failure = srvNone;
    QString Error;
    std::optional<TPulledBatch> Batch;
    // Never wait for the network holding the file's write lock: on a slow link a fetch takes as long as
    // it likes, and the window could add no record meanwhile.
    if (Uncommitted > 0 && !(Ahead && Ahead->Ready())) {
      if (!FLocal.CommitPulled()) return LocalFailed();
      Uncommitted = 0;
    }
    if (Ahead) {
      Batch = Ahead->Next(Failure, Error);
    } else {
      Batch = FServer->Pull(Marks->PulledSeq, FBatches.Pull);
      Failure = FServer->Failure();
      Error = FServer->Error();
      if (Batch && Batch->Count > 0 && Batch->Count >= FBatches.Pull) {
        FServer->Close();
        Ahead = std::make_unique<TPullAhead>(FServer->Address(), Id, Batch->LastSeq, FBatches.Pull);
      }
    }
    if (!Batch) {
      // What was fetched before is sound and stays.
      FLocal.FinishPull();
      return Failed(Failure, Error);
    }
    if (Batch->Count == 0) break;
    if (Uncommitted == 0) Held.start();
    Uncommitted += Batch->Count;
    const bool Commit = Uncommitted >= FBatches.PullCommit || Held.elapsed() >= kHoldMs;
    const std::optional<std::size_t> Added = FLocal.StorePulled(Id, Server(), *Batch, Commit);
    if (!Added) return LocalFailed();
    if (Commit) Uncommitted = 0;
    Marks->PulledSeq = Batch->LastSeq;
    Report.Pulled += *Added;
    Step("pulled");
  }
  if (!FLocal.FinishPull()) return LocalFailed();

  if (!FLocal.MarkSynced(Id, Server(), NowUtc())) return LocalFailed();
  Report.Completed = true;
  Finish(Report);
  return Report;
}

TSyncReport TRegisterSync::Status(bool AAskServer) {
  TSyncReport Report;
  if (AAskServer) {
    Report.Reached = FServer->Connect();
    Report.Failure = FServer->Failure();
    Report.Error = FServer->Error();
    FServer->Close();
  }
  if (std::optional<TWaiting> Waiting = FLocal.Waiting(Server())) Report.Waiting = *Waiting;
  Report.LastSyncUtc = FLocal.LastSyncUtc(Server());
  return Report;
}

QString TRegisterSync::TakeError() {
  return std::exchange(FToTell, QString());
}

}  // namespace tidewren
