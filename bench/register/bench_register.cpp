// The unit register at 100,000 records (2,000 units, 50 records each, as a busy service shop might gather
// over years): adding one record with its full sync, listing the units, one unit's history, the holder
// of an MMSI (the guard before every write), the slot plan's records (Save's slot question) and the fleet
// view's summary of every record, and opening the file up to its first answer, which includes
// the check of every page (also timed alone). The file is built once through AddAll and is in the page cache
// when measured.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimeZone>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "records/uQB.Fleet.h"
#include "register/uQB.Register.h"

namespace {

using tidewren::TRegister;
using tidewren::TStaticValues;
using tidewren::TUnitRecord;

// TIDEWREN_BENCH_RECORDS sets another size (a team's years: a million).
int kRecords = 100000;
constexpr int kUnits = 2000;

QString g_Path;

std::string SerialOf(int AUnit) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "QB-%05d", AUnit);
  return Text;
}

std::string Uuid(int ANumber) {
  char Text[40];
  std::snprintf(Text, sizeof Text, "5e1f0c3a-7d2b-4f6e-9a80-%012d", ANumber);
  return Text;
}

// The record of operation ANumber: units take turns, ten minutes apart; a unit is read, written (now and
// then to a new MMSI), updated and reset in a fixed round.
TUnitRecord RecordNumber(int ANumber) {
  static const QDateTime Start(QDate(2022, 1, 3), QTime(7, 0), QTimeZone::utc());
  const int Unit = ANumber % kUnits;
  const int Round = ANumber / kUnits;
  TUnitRecord Record;
  Record.Uuid = Uuid(ANumber);
  Record.TimeUtc = Start.addSecs(static_cast<qint64>(ANumber) * 600)
                       .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
                       .toStdString();
  Record.Technician = Round % 2 ? "ann" : "bob";
  Record.Host = "bench-laptop";
  Record.Port = "/dev/ttyUSB0";
  Record.Serial = SerialOf(Unit);
  Record.PartNo = "AT-100";
  Record.HW_Version = "1.2";
  Record.SW_Version = "3." + std::to_string(Round / 10);
  Record.Success = Round % 9 != 8;
  if (!Record.Success) Record.Reason = "no answer from the device";
  const std::int32_t MMSI = 992000000 + Unit * 100 + Round / 20;
  const TStaticValues Held{MMSI, "BUOY " + std::to_string(Unit), 5, 1, 240, 3, 31, 1740, 3};
  switch (Round % 5) {
    case 0:
    case 3:
      Record.Action = tidewren::uaRead;
      Record.Before = Held;
      Record.AccuVoltage = 12.0 + (Unit % 10) / 10.0;
      Record.AccuLevel = 50 + Unit % 50;
      break;
    case 1:
      Record.Action = tidewren::uaWrite;
      Record.Before = Held;
      Record.After = Held;
      Record.After->MMSI = 992000000 + Unit * 100 + (Round + 1) / 20;
      break;
    case 2:
      Record.Action = tidewren::uaFirmwareUpdate;
      Record.UpdateFile = "aton-3." + std::to_string(Round / 10 + 1) + ".qbc";
      Record.UpdateVersion = "3." + std::to_string(Round / 10 + 1);
      Record.UpdateSha256 = std::string(64, 'a');
      break;
    default:
      Record.Action = tidewren::uaFactoryReset;
      break;
  }
  return Record;
}

bool BuildFile() {
  TRegister Register(g_Path);
  std::vector<TUnitRecord> Batch;
  for (int i = 0; i < kRecords; ++i) {
    Batch.push_back(RecordNumber(i));
    if (Batch.size() == 10000) {
      if (!Register.AddAll(Batch)) {
        std::fprintf(stderr, "%s\n", qPrintable(Register.LastError()));
        return false;
      }
      Batch.clear();
    }
  }
  return true;
}

void Describe(benchmark::State& AState) {
  AState.counters["records"] = kRecords;
  AState.counters["units"] = kUnits;
  AState.counters["file_mib"] = static_cast<double>(QFileInfo(g_Path).size()) / (1024.0 * 1024.0);
}

void BM_RegisterOpenFirstQuery(benchmark::State& AState) {
  tidewren::THistoryFilter Filter;
  Filter.Serial = SerialOf(1234);
  Filter.Limit = 1;
  for (auto _ : AState) {
    TRegister Register(g_Path);
    const std::vector<TUnitRecord> Newest = Register.History(Filter);
    if (Newest.size() != 1) AState.SkipWithError("no record of the unit");
  }
  Describe(AState);
}

void BM_RegisterUnits(benchmark::State& AState) {
  TRegister Register(g_Path);
  Register.History();
  for (auto _ : AState) {
    const std::vector<tidewren::TUnitSummary> Units = Register.Units();
    if (Units.size() != kUnits) AState.SkipWithError("not every unit listed");
  }
  Describe(AState);
}

void BM_RegisterUnitHistory(benchmark::State& AState) {
  TRegister Register(g_Path);
  Register.History();
  tidewren::THistoryFilter Filter;
  int Unit = 0;
  for (auto _ : AState) {
    Filter.Serial = SerialOf(Unit);
    Unit = (Unit + 7) % kUnits;
    if (Register.History(Filter).size() != static_cast<std::size_t>(kRecords / kUnits))
      AState.SkipWithError("a record missing");
  }
  Describe(AState);
}

// The MMSI a unit holds after its last round: the newest read or write says it; an update and a reset
// leave it as it was.
std::int32_t HeldAtTheEnd(int AUnit) {
  const std::int32_t Base = 992000000 + AUnit * 100;
  for (int Round = (kRecords - 1 - AUnit) / kUnits; Round >= 0; --Round) {
    if (Round % 5 == 0 || Round % 5 == 3) return Base + Round / 20;
    if (Round % 5 == 1) return Base + (Round + 1) / 20;
  }
  return 0;
}

void BM_RegisterHolderOf(benchmark::State& AState) {
  TRegister Register(g_Path);
  Register.History();
  int Unit = 0;
  for (auto _ : AState) {
    const std::int32_t MMSI = HeldAtTheEnd(Unit);
    Unit = (Unit + 7) % kUnits;
    if (!Register.CurrentHolderOf(MMSI)) AState.SkipWithError("no holder found");
  }
  Describe(AState);
}

// Save's slot question: each unit's newest configuration (and place heard), whatever the years behind it.
void BM_RegisterSlotPlanRecords(benchmark::State& AState) {
  TRegister Register(g_Path);
  Register.History();
  for (auto _ : AState)
    if (Register.SlotPlanRecords().size() != kUnits) AState.SkipWithError("not one configuration per unit");
  Describe(AState);
}

// The fleet view: every record read and summed up per unit, which grows with the register.
void BM_FleetSummary(benchmark::State& AState) {
  TRegister Register(g_Path);
  Register.History();
  const QDateTime Now(QDate(2027, 1, 1), QTime(0, 0), QTimeZone::utc());
  for (auto _ : AState) {
    const tidewren::TFleet Fleet = tidewren::FleetSummary(Register.History(), Now, {});
    if (Fleet.Units.size() != kUnits) AState.SkipWithError("not every unit summed up");
  }
  Describe(AState);
}

// The share of the opening that goes to reading every page once, on a connection of its own.
void BM_RegisterQuickCheck(benchmark::State& AState) {
  {
    QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
    Db.setDatabaseName(g_Path);
    if (!Db.open()) AState.SkipWithError("cannot open");
    for (auto _ : AState) {
      QSqlQuery Query(Db);
      if (!Query.exec(QStringLiteral("PRAGMA quick_check")) || !Query.next() ||
          Query.value(0).toString() != "ok")
        AState.SkipWithError("check failed");
    }
    Db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("check"));
  Describe(AState);
}

// Last: it grows the file.
void BM_RegisterAddOne(benchmark::State& AState) {
  TRegister Register(g_Path);
  Register.History();
  int Number = kRecords;
  for (auto _ : AState) {
    TUnitRecord Record = RecordNumber(Number);
    Record.Uuid = Uuid(Number++);
    if (!Register.Add(Record)) AState.SkipWithError("not stored");
  }
  Describe(AState);
}

BENCHMARK(BM_RegisterOpenFirstQuery)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RegisterQuickCheck)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RegisterUnits)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RegisterUnitHistory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RegisterHolderOf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RegisterSlotPlanRecords)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FleetSummary)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RegisterAddOne)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  if (const int Records = qEnvironmentVariableIntValue("TIDEWREN_BENCH_RECORDS"); Records >= kUnits)
    kRecords = Records;
  QTemporaryDir Dir;
  g_Path = Dir.filePath(QStringLiteral("register.sqlite"));
  const auto Start = std::chrono::steady_clock::now();
  if (!BuildFile()) return 1;
  std::fprintf(stderr, "built %d records in %.1f s\n", kRecords,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
