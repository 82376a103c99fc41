#include "register/uQB.RegisterSyncWorker.h"

#include <QMetaObject>
#include <utility>

#include "register/uQB.Register.h"

namespace tidewren {

// Lives on the sync thread: everything it owns is made and used there.
class TRegisterSyncWorker::TWorker : public QObject {
  Q_OBJECT

 public:
  TWorker(QString APath, QString AServer) : FPath(std::move(APath)), FServer(std::move(AServer)) {}

  void Run() {
    if (!FRegister) {
      FRegister = std::make_unique<TRegister>(FPath);
      FSync = std::make_unique<TRegisterSync>(*FRegister, FServer);
    }
    TSyncOutcome Outcome;
    Outcome.Report = FSync->Sync();
    Outcome.ToTell = FSync->TakeError();
    emit Done(Outcome);
  }

  void Stop() {
    FSync.reset();
    FRegister.reset();
  }

 signals:
  void Done(const tidewren::TSyncOutcome& AOutcome);

 private:
  QString FPath;
  QString FServer;
  std::unique_ptr<TRegister> FRegister;
  std::unique_ptr<TRegisterSync> FSync;
};

TRegisterSyncWorker::TRegisterSyncWorker(const QString& ARegisterPath, const QString& AServerAddress,
                                         QObject* AOwner)
    : QObject(AOwner), FServer(AServerAddress), FThread(new QThread) {
  qRegisterMetaType<TSyncOutcome>("tidewren::TSyncOutcome");
  FThread->setObjectName(QStringLiteral("register-sync"));
  FWorker = new TWorker(ARegisterPath, AServerAddress);
  FWorker->moveToThread(FThread);
  connect(FThread, &QThread::finished, FWorker, &QObject::deleteLater);
  connect(FWorker, &TWorker::Done, this, [this](const TSyncOutcome& AOutcome) {
    FBusy = false;
    emit Finished(AOutcome);
    if (std::exchange(FAgain, false)) Request();
  });
  FThread->start();
}

TRegisterSyncWorker::~TRegisterSyncWorker() {
  disconnect(FWorker, nullptr, this, nullptr);
  QMetaObject::invokeMethod(FWorker, [Worker = FWorker] { Worker->Stop(); });
  FThread->quit();
  // A sync stuck on a dead network would keep the window from closing for its time-outs. Nothing is
  // lost by ending the program under it: each side commits before the other notes it.
  if (FThread->wait(5000)) delete FThread;
}

void TRegisterSyncWorker::Request() {
  if (FBusy) {
    FAgain = true;
    return;
  }
  FBusy = true;
  QMetaObject::invokeMethod(FWorker, [Worker = FWorker] { Worker->Run(); });
}

}  // namespace tidewren

#include "uQB.RegisterSyncWorker.moc"
