// tidewren-cli under faults at random: a read, a write, an update or an air check against tidewren-sim
// with one fault each (late, refused, garbled or dropped replies, a hang-up after some lines, a bootloader
// that fails at some block, Ctrl-C at some moment), judged after each by the promises the tool makes.
// The table comes from a seed printed first: TIDEWREN_FAULT_SEED repeats a run, TIDEWREN_FAULT_CASE
// replays one case of it, TIDEWREN_FAULT_OPS sets how many operations it has.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <random>

#include "tests/cli/CliRun.h"
#include "tests/cli/FaultCampaign.h"
#include "tests/e2e/SimHarness.h"

namespace tidewren {
namespace {

using test::TFaultCase;
using test::TFaultOp;

// A few dozen operations keep the run to a minute or two; more are for a night's run.
constexpr int kDefaultOps = 28;
// Whatever its fault, no operation takes this long: the slowest gives up after three tries of 1 s per
// request, or after the 2 s and 3 s it is given below.
constexpr int kBoundMs = 45000;

std::optional<std::uint64_t> EnvNumber(const char* AName) {
  bool Ok = false;
  const std::uint64_t Value = qEnvironmentVariable(AName).toULongLong(&Ok, 10);
  return Ok ? std::optional(Value) : std::nullopt;
}

struct TRun {
  bool Ended = false;
  bool CtrlC = false;     // sent while the tool still ran
  bool LineGone = false;  // the unit hung up
  int Exit = -1;          // -1: crashed or killed
  QString Out;
  QString Err;
  qint64 Ms = 0;
  std::vector<std::string> Received;
  QJsonObject State;
  QJsonArray Records;
};

TRun RunCase(const TFaultCase& ACase, const QString& AUpdateFile) {
  TRun Run;
  QTemporaryDir Dir;
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  Env.insert("XDG_DATA_HOME", Dir.filePath("data"));
  Env.insert("XDG_CONFIG_HOME", Dir.filePath("config"));
  const QString StatePath = Dir.filePath("state.json");
  const QString Transcript = Dir.filePath("transcript.txt");

  test::TSimProcess Sim;
  if (!Sim.Start(QStringList(test::kCampaignStation)
                 << ACase.Sim << "--state" << StatePath << "--transcript" << Transcript)) {
    ADD_FAILURE() << "tidewren-sim did not come up";
    return Run;
  }
  QStringList Args = {QLatin1String(test::OpName(ACase.Op)), "--port", Sim.PtyPath()};
  switch (ACase.Op) {
    case TFaultOp::Read:
      Args << "--json";
      break;
    case TFaultOp::Write:
      Args << test::kWriteFields;
      if (ACase.NamedDelete) Args << "--delete-mmsi" << QString::number(test::kCampaignMMSI);
      break;
    case TFaultOp::Update:
      Args << AUpdateFile << "--timeout"
           << "2";
      break;
    case TFaultOp::AirCheck:
      Args << "--timeout"
           << "3";
      break;
  }

  QProcess Tool;
  Tool.setProcessEnvironment(Env);
  QElapsedTimer Clock;
  Clock.start();
  Tool.start(QStringLiteral(TIDEWREN_CLI_PATH), Args);
  if (!Tool.waitForStarted(10000)) {
    ADD_FAILURE() << "tidewren-cli did not start";
    return Run;
  }
  const auto Ended = [&] { return Tool.state() == QProcess::NotRunning; };
  if (ACase.CtrlCAfterLines > 0) {
    const auto Lines = static_cast<std::size_t>(ACase.CtrlCAfterLines);
    test::WaitUntil([&] { return Ended() || test::ReceivedLines(Transcript).size() >= Lines; }, kBoundMs);
    // The moment itself, not a wait for something: bounded, and cut short if the tool ends first.
    if (!Ended()) test::WaitUntil(Ended, ACase.CtrlCDelayMs);
    if (!Ended()) {
      ::kill(static_cast<pid_t>(Tool.processId()), SIGINT);
      Run.CtrlC = true;
    }
  }
  // waitForFinished says false of a process that has ended already.
  Run.Ended =
      Ended() || Tool.waitForFinished(static_cast<int>(std::max<qint64>(1, kBoundMs - Clock.elapsed())));
  Run.Ms = Clock.elapsed();
  if (!Run.Ended) {
    Tool.kill();
    Tool.waitForFinished(5000);
  }
  Run.Exit = Run.Ended && Tool.exitStatus() == QProcess::NormalExit ? Tool.exitCode() : -1;
  Run.Out = QString::fromUtf8(Tool.readAllStandardOutput());
  Run.Err = QString::fromUtf8(Tool.readAllStandardError());
  // A unit that hangs up ends its simulator; give it a moment to have ended.
  const bool MayHangUp = ACase.Kind == "hang-up" || ACase.Sim.contains("--boot-hangup");
  Run.LineGone = MayHangUp && test::WaitUntil([&] { return !Sim.Running(); }, 2000);
  // Its transcript is whole once it has ended.
  Sim.Stop();
  Run.Received = test::ReceivedLines(Transcript);
  Run.State = test::ReadJsonFile(StatePath);
  Run.Records = QJsonDocument::fromJson(test::RunCli({"history", "--json"}, Env).Out.toUtf8()).array();
  return Run;
}

// Whether the unit holds what the operation, ending in exit 0, said it did.
bool Done(const TFaultCase& ACase, const TRun& ARun) {
  const QJsonObject& S = ARun.State;
  switch (ACase.Op) {
    case TFaultOp::Read: {
      const QJsonObject Shown = QJsonDocument::fromJson(ARun.Out.toUtf8()).object();
      return Shown["mmsi"] == S["mmsi"] && Shown["name"] == S["name"] && Shown["type"] == S["type"] &&
             Shown["slot"] == S["slot_a"];
    }
    case TFaultOp::Write:
      return std::all_of(std::begin(test::kWritten), std::end(test::kWritten),
                         [&](const test::TStoredField& F) { return S[F.Key] == F.Value; });
    case TFaultOp::Update:
      return S["update_ok"].toInt() == 1 && S["sw_version"].toString() == test::kImageVersion;
    case TFaultOp::AirCheck:
      return ARun.Out.startsWith(QStringLiteral("On the air: 21 AtoN %1 ").arg(S["mmsi"].toInt()));
  }
  return false;
}

const char* SuccessText(TFaultOp AOp) {
  switch (AOp) {
    case TFaultOp::Read:
      return "AtoN reading OK !";
    case TFaultOp::Write:
      return "AtoN successfully programmed !";
    case TFaultOp::Update:
      return "Update successfully finished.";
    case TFaultOp::AirCheck:
      return "The unit broadcasts what it stores.";
  }
  return "";
}

const char* RecordAction(TFaultOp AOp) {
  return AOp == TFaultOp::Update ? "firmware-update" : test::OpName(AOp);
}

// The promises the run broke, in words.
QStringList Broken(const TFaultCase& ACase, const TRun& ARun) {
  QStringList Broken;
  const auto Promise = [&](bool AHeld, const QString& AWhat) {
    if (!AHeld) Broken << AWhat;
  };
  Promise(ARun.Ended, "it ends within its bound");
  if (!ARun.Ended) return Broken;
  Promise(QList<int>{0, 1, 3, 5}.contains(ARun.Exit), "exit code 0, 1, 3 or 5");
  Promise(ARun.Exit != 5 || ARun.CtrlC, "exit 5 only after Ctrl-C");
  Promise(ARun.Exit != 3 || ARun.LineGone, "exit 3 only when the line went");
  Promise(ARun.Exit != 0 || Done(ACase, ARun), "exit 0 only when the unit holds what was asked");
  if (ARun.Exit != 0) {
    Promise(!ARun.Err.contains(QLatin1String(SuccessText(ACase.Op))),
            QStringLiteral("no \"%1\" on failure").arg(QLatin1String(SuccessText(ACase.Op))));
  }

  QJsonObject Record;
  const bool Reached = !ARun.Received.empty();
  if (Reached)
    Promise(ARun.Records.size() == 1, QStringLiteral("one record, not %1").arg(ARun.Records.size()));
  else
    Promise(ARun.Records.size() <= 1,
            QStringLiteral("no more than one record, not %1").arg(ARun.Records.size()));
  if (ARun.Records.size() == 1) {
    Record = ARun.Records[0].toObject();
    Promise(Record["action"].toString() == QLatin1String(RecordAction(ACase.Op)),
            "the record is of the operation, not " + Record["action"].toString());
    Promise(Record["success"].toBool() == (ARun.Exit == 0), "the record's result is the run's");
  }

  if (ACase.Op == TFaultOp::Write) {
    static const QRegularExpression Named(
        QStringLiteral("The entry of MMSI (\\d+) (was|may have been) deleted"));
    const QRegularExpressionMatch Said = Named.match(ARun.Err);
    const QString Old = QString::number(test::kCampaignMMSI);
    if (ARun.State["mmsi"].toInt() == 0) {
      Promise(Said.hasMatch(), "the unit holds no MMSI: the deleted one is named");
      Promise(Record["reason"].toString().contains("MMSI " + Old), "the record names the deleted MMSI");
    }
    if (Said.hasMatch()) Promise(Said.captured(1) == Old, "the MMSI named as deleted is the one read");
    // A read-back that got all four groups names every value the unit holds otherwise.
    if (ARun.Exit == 1 && ARun.Err.contains("AtoN programming failed !") &&
        !ARun.Err.contains("The device did not confirm the new values.")) {
      for (const test::TStoredField& F : test::kWritten) {
        if (ARun.State[F.Key] != F.Value)
          Promise(ARun.Err.contains(QLatin1String(F.Name) + ": written "),
                  QStringLiteral("the field that differs is named: %1").arg(QLatin1String(F.Name)));
      }
    }
  }

  for (const std::string& Line : ARun.Received) {
    if (Line.rfind("[unfinished", 0) == 0)
      Promise(false, "whole sentences only: " + QString::fromStdString(Line));
    else if (!test::MaySend(ACase.Op, Line))
      Promise(false, QStringLiteral("only what a %1 sends: %2")
                         .arg(QLatin1String(test::OpName(ACase.Op)), QString::fromStdString(Line)));
  }
  return Broken;
}

TEST(FaultCampaign, EveryOperationKeepsItsPromisesWhateverItsFault) {
  std::random_device Entropy;
  const std::uint64_t Seed =
      EnvNumber("TIDEWREN_FAULT_SEED").value_or((std::uint64_t{Entropy()} << 32) | Entropy());
  const int Ops = static_cast<int>(EnvNumber("TIDEWREN_FAULT_OPS").value_or(kDefaultOps));
  const std::optional<std::uint64_t> Only = EnvNumber("TIDEWREN_FAULT_CASE");
  std::printf(
      "Fault campaign: seed %llu, %d operations. TIDEWREN_FAULT_SEED=%llu repeats it, with "
      "TIDEWREN_FAULT_CASE=N only its case N.\n",
      static_cast<unsigned long long>(Seed), Ops, static_cast<unsigned long long>(Seed));
  std::fflush(stdout);

  QTemporaryDir Dir;
  const QString Update = Dir.filePath("update.qbc");
  QProcess Make;
  Make.start(QStringLiteral(TIDEWREN_SIM_PATH),
             {"--make-update", Update, "--size", QString::number(test::kImageSize), "--version",
              test::kImageVersion});
  ASSERT_TRUE(Make.waitForFinished(10000));
  ASSERT_EQ(Make.exitCode(), 0);

  QElapsedTimer Clock;
  Clock.start();
  std::map<QString, int> Kinds;
  std::map<QString, int> Operations;
  int Run = 0;
  for (int i = 0; i < Ops; ++i) {
    if (Only && static_cast<std::uint64_t>(i) != *Only) continue;
    const TFaultCase Case = test::DrawFaultCase(Seed, i);
    const TRun Result = RunCase(Case, Update);
    const QStringList Promises = Broken(Case, Result);
    ++Run;
    ++Kinds[Case.Kind];
    ++Operations[QLatin1String(test::OpName(Case.Op))];
    std::printf("%s: exit %d in %lld ms%s\n", qPrintable(Case.Text()), Result.Exit,
                static_cast<long long>(Result.Ms), Promises.isEmpty() ? "" : ", BROKEN");
    std::fflush(stdout);
    if (!Promises.isEmpty()) {
      ADD_FAILURE() << Case.Text().toStdString()
                    << "\n  broke: " << Promises.join("\n  broke: ").toStdString()
                    << "\n  again: TIDEWREN_FAULT_SEED=" << Seed << " TIDEWREN_FAULT_CASE=" << i
                    << "\n  its messages:\n"
                    << Result.Err.toStdString();
    }
  }
  const auto Figures = [](const std::map<QString, int>& ACounts) {
    QStringList Figures;
    for (const auto& [Name, Count] : ACounts) Figures << QStringLiteral("%1 %2").arg(Name).arg(Count);
    return Figures.join(QStringLiteral(", "));
  };
  std::printf("Fault campaign: %d operations (%s) in %.1f s; faults: %s\n", Run,
              qPrintable(Figures(Operations)), static_cast<double>(Clock.elapsed()) / 1000.0,
              qPrintable(Figures(Kinds)));
}

}  // namespace
}  // namespace tidewren

int main(int argc, char** argv) {
  // Every tool the campaign starts keeps its settings in a folder of the run's own.
  QTemporaryDir Settings;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(Settings.path()));
  QCoreApplication App(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
