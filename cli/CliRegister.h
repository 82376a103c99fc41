// The unit register as the command line uses it: every run records what it did, a register that fails is
// reported once on standard error and never stops the work, and the history prints as text, JSON or CSV.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "device/uQB.UnitRecord.h"
#include "register/uQB.Register.h"

namespace tidewren {

class TCliRegister {
 public:
  TCliRegister();

  // Stores the record; a failure is said once and the run goes on.
  void Add(const TUnitRecord& ARecord);
  // The unit other than ASerial that holds AMMSI now. AChecked is false when the register could not be
  // asked; the caller then says the check was skipped.
  std::optional<TUnitRecord> OtherHolderOf(std::int32_t AMMSI, const std::string& ASerial, bool& AChecked);

  TRegister& Register() { return FRegister; }

 private:
  void Report();

  TRegister FRegister;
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

}  // namespace tidewren
