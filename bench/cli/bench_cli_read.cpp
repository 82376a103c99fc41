// "tidewren-cli read" as a whole command, from the spawn to the reaped exit, against one tidewren-sim
// pacing its line at 19200 baud: what a script waits for, start-up and exit included. Its wire time
// comes from the simulator's transcript of that very run (every line plus CR LF, both ways, 10 bit
// times a byte), so a command that sent or got more would be charged for it. "tidewren-cli --help"
// timed the same way is the process's own start-up and exit; the read against an unpaced simulator is
// everything a read costs besides the line.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "register/uQB.Register.h"
#include "tests/e2e/SimHarness.h"

extern char** environ;

namespace tidewren {
namespace {

// The command line used to wait this long after the last reply before it closed the port and ended; a
// read's last byte is a reply, so a read now ends without it.
constexpr double kOldCloseMarginMs = 100;

// Seconds from the spawn to the reaped exit; negative when the program could not be started or did not
// end with exit code 0. Its output goes nowhere, so a terminal's speed does not count.
double RunSeconds(const std::vector<std::string>& Arguments) {
  std::vector<char*> Argv;
  for (const std::string& Argument : Arguments) Argv.push_back(const_cast<char*>(Argument.c_str()));
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
  const auto Start = std::chrono::steady_clock::now();
  pid_t Pid = 0;
  const int Error = posix_spawn(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  if (Error != 0) return -1;
  int Status = 0;
  while (waitpid(Pid, &Status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  const auto End = std::chrono::steady_clock::now();
  if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) return -1;
  return std::chrono::duration<double>(End - Start).count();
}

// One run's lines as the simulator logged them ("<ms> <- line" received, "<ms> -> line" sent).
struct TDialogue {
  std::int64_t Bytes = 0;
  // The simulator's own clock: the first query has fully arrived; the last reply starts out.
  std::int64_t FirstInMs = -1;
  std::int64_t LastOutMs = -1;
  std::int64_t FirstInBytes = 0;
  std::int64_t LastOutBytes = 0;
};

// The transcript from AOffset on, which moves past what was read. Only whole lines count: the
// simulator logs a reply before it writes it, so by the time the command has ended its run is complete.
TDialogue ReadDialogue(const std::string& APath, std::size_t& AOffset) {
  std::ifstream File(APath, std::ios::binary);
  const std::string Text((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
  TDialogue Dialogue;
  while (AOffset < Text.size()) {
    const std::size_t End = Text.find('\n', AOffset);
    if (End == std::string::npos) break;
    const std::string Entry = Text.substr(AOffset, End - AOffset);
    AOffset = End + 1;
    const std::size_t Mark = Entry.find(' ');
    if (Mark == std::string::npos || Entry.size() < Mark + 4) continue;
    const std::int64_t Ms = std::stoll(Entry.substr(0, Mark));
    const std::string Direction = Entry.substr(Mark + 1, 2);
    // The entry drops the CR LF that framed the line on the wire.
    const auto Bytes = static_cast<std::int64_t>(Entry.size() - (Mark + 4) + 2);
    Dialogue.Bytes += Bytes;
    if (Direction == "<-" && Dialogue.FirstInMs < 0) {
      Dialogue.FirstInMs = Ms;
      Dialogue.FirstInBytes = Bytes;
    } else if (Direction == "->") {
      Dialogue.LastOutMs = Ms;
      Dialogue.LastOutBytes = Bytes;
    }
  }
  return Dialogue;
}

double WireMs(std::int64_t ABytes) {
  return static_cast<double>(ABytes) * 10.0 * 1000.0 / TSerialLink::BaudRate;
}

// A register of ARecords records of 2,000 units, as years of a team's history leave it, in the data folder
// under AHome.
bool FillRegister(const QString& AHome, long ARecords) {
  TRegister Register(AHome + QStringLiteral("/data/Tidewren/register.sqlite"));
  std::vector<TUnitRecord> Batch;
  for (long n = 0; n < ARecords; ++n) {
    TUnitRecord R;
    R.Uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    R.TimeUtc = QDateTime::fromSecsSinceEpoch(1546844400 + n * 180, Qt::UTC)
                    .toString(Qt::ISODateWithMs)
                    .toStdString();
    R.Technician = "tech-" + std::to_string(n % 8);
    R.Host = "laptop-" + std::to_string(n % 8);
    R.Port = "/dev/ttyUSB0";
    R.Serial = "SN" + std::to_string(100000 + n % 2000);
    R.PartNo = "AT-100";
    R.HW_Version = "1.2";
    R.SW_Version = "3.1";
    R.Action = n % 5 == 1 ? uaWrite : uaRead;
    R.Success = true;
    R.Before =
        TStaticValues{static_cast<std::int32_t>(992000000 + n % 2000), "BUOY", 5, 1, 240, 3, 31, 1740, 3};
    if (R.Action == uaWrite) R.After = R.Before;
    R.AccuVoltage = 12.5;
    R.AccuLevel = 80;
    Batch.push_back(std::move(R));
    if (Batch.size() == 10000 || n + 1 == ARecords) {
      if (!Register.AddAll(Batch)) return false;
      Batch.clear();
    }
  }
  return true;
}

void CliRead(benchmark::State& State, bool Paced, long ARegisterRecords = 0) {
  QTemporaryDir Dir;
  // Settings and register of the benchmark's own, never the user's.
  const QString Home = Dir.filePath(QStringLiteral("home"));
  if (!Dir.isValid() || !FillRegister(Home, ARegisterRecords)) {
    State.SkipWithError("cannot prepare the register");
    return;
  }
  const QByteArray OldData = qgetenv("XDG_DATA_HOME");
  const QByteArray OldConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_DATA_HOME", (Home + QStringLiteral("/data")).toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (Home + QStringLiteral("/config")).toLocal8Bit());
  struct TRestore {
    QByteArray Data, Config;
    ~TRestore() {
      qputenv("XDG_DATA_HOME", Data);
      qputenv("XDG_CONFIG_HOME", Config);
    }
  } Restore{OldData, OldConfig};
  const std::string Transcript = Dir.filePath(QStringLiteral("transcript.txt")).toStdString();
  QStringList Options = {"--transcript", QString::fromStdString(Transcript)};
  Options << (Paced ? QStringList{"--baud", QString::number(TSerialLink::BaudRate)}
                    : QStringList{"--no-pacing"});
  test::TSimProcess Sim;
  if (!Dir.isValid() || !Sim.Start(Options)) {
    State.SkipWithError("tidewren-sim did not come up");
    return;
  }
  const std::vector<std::string> Command = {TIDEWREN_CLI_PATH, "read", "--port", Sim.PtyPath().toStdString()};
  std::size_t Offset = 0;
  double CommandMs = 0;
  double MinMs = 0;
  double MaxMs = 0;
  double WireTotalMs = 0;
  double DialogueMs = 0;
  double Bytes = 0;
  std::vector<double> Times;
  for (auto _ : State) {
    const double Seconds = RunSeconds(Command);
    if (Seconds < 0) {
      State.SkipWithError("tidewren-cli read failed");
      return;
    }
    Times.push_back(Seconds * 1000.0);
    const TDialogue Dialogue = ReadDialogue(Transcript, Offset);
    if (Dialogue.FirstInMs < 0 || Dialogue.LastOutMs < 0) {
      State.SkipWithError("the transcript holds no dialogue");
      return;
    }
    State.SetIterationTime(Seconds);
    const double Ms = Seconds * 1000.0;
    MinMs = CommandMs == 0 ? Ms : std::min(MinMs, Ms);
    MaxMs = std::max(MaxMs, Ms);
    CommandMs += Ms;
    WireTotalMs += WireMs(Dialogue.Bytes);
    Bytes += static_cast<double>(Dialogue.Bytes);
    // From the first query's first byte on the wire to the last reply's last byte: the part of the
    // command the line saw. Unpaced, the lines take no time on the wire.
    const double Span = static_cast<double>(Dialogue.LastOutMs - Dialogue.FirstInMs);
    DialogueMs += Paced ? Span + WireMs(Dialogue.FirstInBytes) + WireMs(Dialogue.LastOutBytes) : Span;
  }
  const double Runs = static_cast<double>(State.iterations());
  State.counters["command_ms"] = CommandMs / Runs;
  State.counters["command_min_ms"] = MinMs;
  State.counters["command_max_ms"] = MaxMs;
  std::sort(Times.begin(), Times.end());
  State.counters["command_median_ms"] = Times.empty() ? 0 : Times[Times.size() / 2];
  State.counters["dialogue_ms"] = DialogueMs / Runs;
  State.counters["outside_ms"] = (CommandMs - DialogueMs) / Runs;
  State.counters["bytes"] = Bytes / Runs;
  if (Paced) {
    State.counters["wire_ms"] = WireTotalMs / Runs;
    State.counters["command_per_wire"] = CommandMs / WireTotalMs;
    State.counters["old_ms"] = CommandMs / Runs + kOldCloseMarginMs;
    State.counters["old_per_wire"] = (CommandMs + kOldCloseMarginMs * Runs) / WireTotalMs;
  }
}
void BM_CliReadAt19200Baud(benchmark::State& State) {
  CliRead(State, true);
}
void BM_CliReadUnpaced(benchmark::State& State) {
  CliRead(State, false);
}

// The same paced read with a register of the given size: a command pays nothing that grows with the
// register but the record it adds.
void BM_CliReadWithRegister(benchmark::State& State) {
  CliRead(State, true, static_cast<long>(State.range(0)));
}

void BM_CliHelp(benchmark::State& State) {
  const std::vector<std::string> Command = {TIDEWREN_CLI_PATH, "--help"};
  double TotalMs = 0;
  double MinMs = 0;
  double MaxMs = 0;
  for (auto _ : State) {
    const double Seconds = RunSeconds(Command);
    if (Seconds < 0) {
      State.SkipWithError("tidewren-cli --help failed");
      return;
    }
    State.SetIterationTime(Seconds);
    const double Ms = Seconds * 1000.0;
    MinMs = TotalMs == 0 ? Ms : std::min(MinMs, Ms);
    MaxMs = std::max(MaxMs, Ms);
    TotalMs += Ms;
  }
  State.counters["command_ms"] = TotalMs / static_cast<double>(State.iterations());
  State.counters["command_min_ms"] = MinMs;
  State.counters["command_max_ms"] = MaxMs;
}

BENCHMARK(BM_CliReadAt19200Baud)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_CliReadUnpaced)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_CliReadWithRegister)
    ->Arg(0)
    ->Arg(200000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(21);
BENCHMARK(BM_CliHelp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
}  // namespace tidewren
