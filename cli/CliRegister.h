// The unit register as the command line uses it: every run records what it did, a register that fails is
// reported once on standard error and never stops the work, and the history prints as text, JSON or CSV.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "device/uQB.UnitRecord.h"
#include "register/uQB.Register.h"
#include "register/uQB.RegisterSync.h"

namespace tidewren {

// The team's register server for this run: --register-server when given, else the setting.
void SetRegisterServerOption(const QString& AUri);
QString RegisterServerForRun();

class TCliRegister {
 public:
  TCliRegister();
  ~TCliRegister();

  // Stores the record, then syncs with the team's server when there is one; a failure is said once and
  // the run goes on.
  void Add(const TUnitRecord& ARecord);
  // The unit other than ASerial that holds AMMSI now, after fetching the team's latest records when
  // there is a server. AChecked is false when the register could not be asked; the caller then says the
  // check was skipped.
  std::optional<TUnitRecord> OtherHolderOf(std::int32_t AMMSI, const std::string& ASerial, bool& AChecked);
  // Brings the local register level with the server, when there is one; absent without one.
  std::optional<TSyncReport> Sync();

  TRegister& Register() { return FRegister; }
  TRegisterSync* Server() { return FSync.get(); }

 private:
  void Report();

  TRegister FRegister;
  std::unique_ptr<TRegisterSync> FSync;
};

struct THistoryArgs {
  std::string Serial;
  std::optional<std::int32_t> MMSI;
  std::string Since;
  bool Json = false;
  bool Csv = false;
};

int RunHistory(const THistoryArgs& AArgs);
int RunSetTechnician(const QString& AName);
int RunSetRegisterServer(const QString& AUri);
int RunRegisterStatus();
int RunRegisterSync();

}  // namespace tidewren
