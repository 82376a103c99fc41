// A verified write through the real serial link against tidewren-sim pacing its line at 19200 baud: the
// write job with its delete step, then the read-back that decides whether the write counts. Each phase's
// time stands next to the wire time of its own bytes, so a slow verdict shows which half costs it. The
// same write without pacing gives the round trips through the pseudo-terminal and the simulator alone.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "device/uQB.AtoN_WriteCheck.h"
#include "device/uQB.StaticData.h"
#include "tests/e2e/SimHarness.h"

namespace tidewren {
namespace {

using TClock = std::chrono::steady_clock;

// The simulator's own MMSI, which the first write deletes.
constexpr std::int32_t SIM_MMSI = 992111111;

// Every field differs between the two, and from the simulator's start values, so each write changes the
// whole station and the read-back cannot pass on what was already there. The second name is as long as
// a name may be.
const std::array<TStaticDataGUI, 2> VALUE_SETS = {{
    {"992111222", "TIDEWREN BENCH NORTH", 9, 0, 0, "1200"},
    {"992111333", "TIDEWREN BENCH SOUTH CARDINAL BUOY", 11, 1, 2, "2249"},
}};

class TAtoNHold {
 public:
  TAtoNHold() : FAtoN(*TAtoN::GetInstance()) {}
  ~TAtoNHold() { TAtoN::Release(); }
  TAtoNHold(const TAtoNHold&) = delete;
  TAtoNHold& operator=(const TAtoNHold&) = delete;
  TAtoN& AtoN() { return FAtoN; }

 private:
  TAtoN& FAtoN;
};

double WireSeconds(std::uint64_t ABytes) {
  return static_cast<double>(ABytes) * 10.0 / TSerialLink::BaudRate;
}

double Seconds(TClock::time_point AFrom, TClock::time_point ATo) {
  return std::chrono::duration<double>(ATo - AFrom).count();
}

void WriteVerify(benchmark::State& State, const QStringList& SimOptions) {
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
  TAtoNHold Model;
  TAtoN& AtoN = Model.AtoN();
  TAtoN_WriteCheck Check(Rig.Engine, AtoN);

  // The write phase ends at the check's first Finish of a run, which starts the read-back from inside
  // the report: time and counters are taken before it is handed on, so the read-back's first query
  // counts as its own.
  bool InWrite = false;
  TClock::time_point WriteDone;
  std::uint64_t WriteBytes = 0;
  std::optional<TWriteResult> Result;
  TClock::time_point ResultAt;
  Rig.Engine.SetOnFinish([&](TAtoN_DevScan*, bool ASuccess) {
    if (InWrite) {
      InWrite = false;
      WriteDone = TClock::now();
      WriteBytes = Rig.Link.BytesWritten() + Rig.Link.BytesRead();
    }
    Check.Finish(ASuccess);
  });
  Rig.Engine.SetOnResAID([&](TAtoN_DevScan*, std::int32_t MMSI) { Check.ResAID(MMSI); });
  Rig.Engine.SetOnResACF([&](TAtoN_DevScan*, std::int32_t Type) { Check.ResACF(Type); });
  Rig.Engine.SetOnResACG([&](TAtoN_DevScan*, const std::string& Name) { Check.ResACG(Name); });
  Rig.Engine.SetOnResCBR([&](TAtoN_DevScan*, std::int32_t AMin, std::int32_t ASlot, std::int32_t AInt,
                             std::int32_t BMin, std::int32_t BSlot,
                             std::int32_t BInt) { Check.ResCBR(AMin, ASlot, AInt, BMin, BSlot, BInt); });
  Rig.Link.SetOnPortLost([&](const QString&) { Check.LinkLost(); });
  Check.SetOnResult([&](const TWriteResult& AResult) {
    ResultAt = TClock::now();
    Result = AResult;
  });

  // As a write with a named MMSI to delete leaves the model: each Save then deletes what the station
  // was last seen to hold, which the check makes the model's MMSI when it concludes.
  AtoN.SetMMSI(SIM_MMSI);
  double WriteTotal = 0;
  double WriteWire = 0;
  double ReadBackTotal = 0;
  double ReadBackWire = 0;
  double Bytes = 0;
  std::size_t Next = 0;
  for (auto _ : State) {
    if (!SetGUItoAtoN(VALUE_SETS[Next], AtoN, sdSave)) {
      State.SkipWithError("a value set was refused by the panel's rules");
      return;
    }
    Next = 1 - Next;
    const std::int32_t Deleting = AtoN.MMSI_Delete();
    Rig.Link.ResetCounters();
    Result.reset();
    InWrite = true;
    const TClock::time_point Start = TClock::now();
    Check.Start();
    if (!test::WaitUntil([&] { return Result.has_value(); }, 30000)) {
      State.SkipWithError("the verified write did not conclude");
      return;
    }
    if (!Result->Verified()) {
      State.SkipWithError("the write was not verified");
      return;
    }
    // Without the delete the job is a sentence shorter and the figures would not be a Save's.
    if (Result->DeletedMMSI != Deleting) {
      State.SkipWithError("the delete step was not acknowledged");
      return;
    }
    const std::uint64_t AllBytes = Rig.Link.BytesWritten() + Rig.Link.BytesRead();
    const double Total = Seconds(Start, ResultAt);
    State.SetIterationTime(Total);
    WriteTotal += Seconds(Start, WriteDone);
    ReadBackTotal += Seconds(WriteDone, ResultAt);
    WriteWire += WireSeconds(WriteBytes);
    ReadBackWire += WireSeconds(AllBytes - WriteBytes);
    Bytes += static_cast<double>(AllBytes);
  }
  const double Runs = static_cast<double>(State.iterations());
  State.counters["write_ms"] = WriteTotal * 1000.0 / Runs;
  State.counters["write_wire_ms"] = WriteWire * 1000.0 / Runs;
  State.counters["readback_ms"] = ReadBackTotal * 1000.0 / Runs;
  State.counters["readback_wire_ms"] = ReadBackWire * 1000.0 / Runs;
  State.counters["total_ms"] = (WriteTotal + ReadBackTotal) * 1000.0 / Runs;
  State.counters["wire_ms"] = (WriteWire + ReadBackWire) * 1000.0 / Runs;
  State.counters["total_per_wire"] = (WriteTotal + ReadBackTotal) / (WriteWire + ReadBackWire);
  State.counters["bytes"] = Bytes / Runs;
}
void BM_VerifiedWriteAt19200Baud(benchmark::State& State) {
  WriteVerify(State, {"--baud", "19200"});
}
void BM_VerifiedWriteUnpaced(benchmark::State& State) {
  WriteVerify(State, {"--no-pacing"});
}

BENCHMARK(BM_VerifiedWriteAt19200Baud)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_VerifiedWriteUnpaced)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
}  // namespace tidewren
