// A complete firmware update through the bootloader exchange, the serial link and the Qt tick timer, as
// the window and the command-line tool drive them, against tidewren-sim pacing its line at 19200 baud
// with an instant flash. The transfer runs from the bootloader's "Initialized" to its "Restarting"; the
// wire alone needs (bytes both ways in that span x 10 bit times) / 19200 s. The bootloader asks for each
// block, so the line carries one direction at a time and the two add up.
//
// Run one size at a time: the 512 KiB file takes about 4.6 minutes of wire time.
//   tidewren_bench_fw --benchmark_filter=BM_Update/64
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <optional>
#include <string>

#include "firmware/uQB.BootL_Exchange.h"
#include "link/uQB.BootL_QtTimer.h"
#include "link/uQB.SerialLink.h"
#include "tests/e2e/SimHarness.h"

namespace tidewren {
namespace {

using Clock = std::chrono::steady_clock;

std::optional<std::string> MakeUpdate(const QString& Path, qint64 Size) {
  QProcess Make;
  Make.start(QStringLiteral(TIDEWREN_SIM_PATH),
             {"--make-update", Path, "--size", QString::number(Size), "--version", "9.9.9"});
  if (!Make.waitForFinished(60000) || Make.exitCode() != 0) return std::nullopt;
  QFile File(Path);
  if (!File.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray Bytes = File.readAll();
  return std::string(Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
}

void BM_Update(benchmark::State& State) {
  const qint64 Size = State.range(0) * 1024;
  QTemporaryDir Dir;
  const QString Path = Dir.filePath("update.qbc");
  const std::optional<std::string> File = MakeUpdate(Path, Size);
  if (!File) {
    State.SkipWithError("tidewren-sim could not write the update file");
    return;
  }
  test::TSimProcess Sim;
  if (!Sim.Start({"--baud", "19200"})) {
    State.SkipWithError("tidewren-sim did not come up");
    return;
  }
  TSerialLink Link;
  if (!Link.Open(Sim.PtyPath())) {
    State.SkipWithError(Link.OpenError().toStdString().c_str());
    return;
  }
  TBootL_QtTimer Timer;
  TBootL_Exchange Exchange(Timer);
  Timer.SetOnTick([&] { Exchange.Timer_BootLTimer(); });
  Exchange.Attach(&Link);
  Exchange.SetCOM_PortIsOpen(true);
  Link.FirmwareUpdate(true);
  Link.SetOnFirmwareLine([&](const std::string& Line) { Exchange.Eval_BootL_Comm(Line); });

  Clock::time_point Begun, Initialized, Ended;
  std::size_t Blocks = 0;
  std::optional<TBootL_Outcome> Outcome;
  Exchange.SetOnLog([&](const std::string& Line) {
    if (Line == "Got init sequence.") {
      Initialized = Clock::now();
      Link.ResetCounters();
    } else if (Line == "--> send data block") {
      ++Blocks;
    }
  });
  Exchange.SetOnOutcome([&](TBootL_Outcome AOutcome) {
    if (AOutcome == TBootL_Outcome::TransmissionFinished) return;
    Ended = Clock::now();
    Outcome = AOutcome;
  });

  double Transfer = 0, Wire = 0, Opening = 0, Bytes = 0;
  for (auto _ : State) {
    Outcome.reset();
    Blocks = 0;
    Begun = Clock::now();
    if (!Exchange.StartUpdate(Path.toStdString(), *File)) {
      State.SkipWithError("the update did not start");
      return;
    }
    // Wire time plus the two 1000 ms opening steps, with room to spare.
    const int Limit = static_cast<int>(static_cast<double>(Size) * 10.0 / 19200.0 * 1500.0) + 10000;
    test::WaitUntil([&] { return Outcome.has_value(); }, Limit);
    if (Outcome != TBootL_Outcome::UpdateSucceeded) {
      State.SkipWithError("the update did not succeed");
      return;
    }
    const double Seconds = std::chrono::duration<double>(Ended - Initialized).count();
    const double Moved = static_cast<double>(Link.BytesWritten() + Link.BytesRead());
    State.SetIterationTime(Seconds);
    Transfer += Seconds;
    Wire += Moved * 10.0 / TSerialLink::BaudRate;
    Opening += std::chrono::duration<double>(Initialized - Begun).count();
    Bytes += Moved;
    // The device restarts into its application; the next iteration starts it over.
    Exchange.status_reset();
  }
  const double Runs = static_cast<double>(State.iterations());
  State.counters["transfer_s"] = Transfer / Runs;
  State.counters["wire_s"] = Wire / Runs;
  State.counters["wire_per_actual"] = Wire / Transfer;
  State.counters["opening_s"] = Opening / Runs;
  State.counters["bytes"] = Bytes / Runs;
  State.counters["blocks"] = static_cast<double>(Blocks);
  State.counters["per_block_overhead_ms"] =
      (Transfer - Wire) * 1000.0 / Runs / static_cast<double>(Blocks + 1);
}

BENCHMARK(BM_Update)->Arg(64)->Arg(512)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace tidewren
