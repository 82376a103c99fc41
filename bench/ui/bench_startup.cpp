// The window's start-up with an empty unit register and with one of 100,000 records: the five application
// objects made and the main window shown and painted. The register is opened on first use, so the two
// should not differ; the first use itself (the duplicate guard before a Save) is timed as well.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>
#include <chrono>
#include <string>
#include <vector>

#include "register/uQB.Register.h"
#include "settings/uQB.Settings.h"
#include "ui/UnitMain.h"

namespace tidewren {
namespace {

QTemporaryDir* g_Empty = nullptr;
QTemporaryDir* g_Large = nullptr;

// 100,000 records of 2,000 units, written once through one transaction per 10,000.
bool BuildLarge(const QString& APath) {
  TRegister Register(APath);
  std::vector<TUnitRecord> Batch;
  const QDateTime Start(QDate(2022, 1, 3), QTime(7, 0), QTimeZone::utc());
  for (int i = 0; i < 100000; ++i) {
    TUnitRecord Record;
    Record.Uuid = "0b5e3c7a-1d2f-4e6a-8b90-" + std::to_string(100000000000LL + i);
    Record.TimeUtc = Start.addSecs(static_cast<qint64>(i) * 600).toString(Qt::ISODateWithMs).toStdString();
    Record.Technician = "bench";
    Record.Serial = "SN" + std::to_string(i % 2000);
    Record.Action = i % 2 ? uaWrite : uaRead;
    Record.Success = true;
    const TStaticValues Held{992000000 + i % 2000, "BUOY", 5, 1, 240, 9000, 3, 240, 9000};
    Record.After = Held;
    if (i % 2) Record.Before = Held;
    Record.AccuVoltage = 12.3;
    Record.AccuLevel = 70;
    Batch.push_back(Record);
    if (Batch.size() == 10000) {
      if (!Register.AddAll(Batch)) return false;
      Batch.clear();
    }
  }
  return Register.History({}).size() == 100000;
}

void StartUp(benchmark::State& State, QTemporaryDir* AHome, bool ATouchRegister) {
  qputenv("TIDEWREN_HOME", AHome->path().toLocal8Bit());
  for (auto _ : State) {
    const auto Begin = std::chrono::steady_clock::now();
    CreateApplicationObjects();
    FormMain->show();
    QApplication::processEvents();
    if (ATouchRegister) benchmark::DoNotOptimize(FormMain->Register().CurrentHolderOf(992000001));
    const auto End = std::chrono::steady_clock::now();
    State.SetIterationTime(std::chrono::duration<double>(End - Begin).count());
    DestroyApplicationObjects();
  }
}

void BM_WindowStartEmptyRegister(benchmark::State& State) {
  StartUp(State, g_Empty, false);
}
void BM_WindowStartLargeRegister(benchmark::State& State) {
  StartUp(State, g_Large, false);
}
void BM_WindowStartLargeRegisterFirstUse(benchmark::State& State) {
  StartUp(State, g_Large, true);
}

BENCHMARK(BM_WindowStartEmptyRegister)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_WindowStartLargeRegister)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_WindowStartLargeRegisterFirstUse)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace
}  // namespace tidewren

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir Empty;
  QTemporaryDir Large;
  qputenv("TIDEWREN_HOME", Large.path().toLocal8Bit());
  QApplication App(argc, argv);
  // Built before the window ever runs, through the path the window itself will use.
  if (!tidewren::BuildLarge(tidewren::RegisterPath())) {
    std::fprintf(stderr, "the large register could not be built\n");
    return 1;
  }
  tidewren::g_Empty = &Empty;
  tidewren::g_Large = &Large;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
