// A complete read job through the real serial link against tidewren-sim pacing its line at 19200 baud.
// The wire alone needs (bytes both ways x 10 bit times) / 19200 s; the ratio of the job's time to that
// shows what the tool, the pseudo-terminal and the simulator add on top. The same job without pacing
// gives the round trips through the pseudo-terminal and the simulator alone.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <chrono>

#include "tests/e2e/SimHarness.h"

namespace tidewren {
namespace {

void ReadJob(benchmark::State& State, const QStringList& SimOptions) {
  test::TSimProcess Sim;
  if (!Sim.Start(SimOptions)) {
    State.SkipWithError("tidewren-sim did not come up");
    return;
  }
  test::TEngineRig Rig;
  if (!Rig.Link.Open(Sim.PtyPath())) {
    State.SkipWithError(Rig.Link.OpenError().toStdString().c_str());
    return;
  }
  double JobSeconds = 0;
  double WireSeconds = 0;
  double Bytes = 0;
  for (auto _ : State) {
    Rig.Link.ResetCounters();
    Rig.Events.clear();
    const auto Start = std::chrono::steady_clock::now();
    if (!Rig.RunJob(true, 20000) || Rig.Events.back() != "Finish true") {
      State.SkipWithError("the read job failed");
      return;
    }
    const double Job = std::chrono::duration<double>(Rig.FinishedAt - Start).count();
    const double JobBytes = static_cast<double>(Rig.Link.BytesWritten() + Rig.Link.BytesRead());
    State.SetIterationTime(Job);
    JobSeconds += Job;
    WireSeconds += JobBytes * 10.0 / TSerialLink::BaudRate;
    Bytes += JobBytes;
  }
  const double Runs = static_cast<double>(State.iterations());
  State.counters["job_ms"] = JobSeconds * 1000.0 / Runs;
  State.counters["wire_ms"] = WireSeconds * 1000.0 / Runs;
  State.counters["job_per_wire"] = JobSeconds / WireSeconds;
  State.counters["bytes"] = Bytes / Runs;
}
void BM_ReadJobAt19200Baud(benchmark::State& State) {
  ReadJob(State, {"--baud", "19200"});
}
void BM_ReadJobUnpaced(benchmark::State& State) {
  ReadJob(State, {"--no-pacing"});
}

BENCHMARK(BM_ReadJobAt19200Baud)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ReadJobUnpaced)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
}  // namespace tidewren
