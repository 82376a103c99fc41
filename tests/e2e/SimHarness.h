// Runs tidewren-sim for a test or a benchmark and wires a serial link and the parameter engine to it.
// Every wait is bounded; a simulator that does not come up is a failure, not a hang.
#pragma once

#include <signal.h>

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "device/uQB.AtoN_DeviceScan.h"
#include "link/uQB.SerialLink.h"
#include "tests/link/QtWait.h"

namespace tidewren::test {

class TSimProcess {
 public:
  TSimProcess() = default;
  TSimProcess(const TSimProcess&) = delete;
  TSimProcess& operator=(const TSimProcess&) = delete;
  ~TSimProcess() { Stop(); }

  // Starts the simulator and waits for the first line of its output, the pseudo-terminal's path.
  bool Start(const QStringList& Arguments, int TimeoutMs = 10000) {
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.start(QStringLiteral(TIDEWREN_SIM_PATH), Arguments);
    if (!WaitUntil([&] { return FProcess.canReadLine() || FProcess.state() == QProcess::NotRunning; },
                   TimeoutMs))
      return false;
    if (!FProcess.canReadLine()) return false;
    FPtyPath = QString::fromLocal8Bit(FProcess.readLine()).trimmed();
    return !FPtyPath.isEmpty();
  }

  // The simulator ends when its standard input does; a stubborn one is killed.
  void Stop() {
    if (FProcess.state() == QProcess::NotRunning) return;
    FProcess.closeWriteChannel();
    if (!WaitUntil([&] { return FProcess.state() == QProcess::NotRunning; }, 5000)) {
      FProcess.kill();
      WaitUntil([&] { return FProcess.state() == QProcess::NotRunning; }, 5000);
    }
  }

  bool Running() const { return FProcess.state() != QProcess::NotRunning; }
  const QString& PtyPath() const { return FPtyPath; }
  // Pulls the simulator's adapter out and plugs it in again (its SIGUSR1): the pseudo-terminal closes and a
  // new one opens under the same --link name. The harness, like the simulator's pseudo-terminal, is Linux's.
  bool Replug() const { return ::kill(static_cast<pid_t>(FProcess.processId()), SIGUSR1) == 0; }

 private:
  QProcess FProcess;
  QString FPtyPath;
};

// The engine on a real link, as the GUI and the command-line tool wire them, with every event written
// down as text so a test compares whole dialogues.
class TEngineRig {
 public:
  TEngineRig() {
    Engine.Attach(&Link);
    Link.SetOnLine([this](const std::string& Line) { Engine.Eval_NMEA_ParameterResponse(Line); });
    Link.SetOnTimeOut([this] { Engine.TimeOut_NMEA_ParameterResponse(); });
    Link.SetOnPortLost([this](const QString& Message) { Lost.push_back(Message); });
    Engine.SetOnFinish([this](TAtoN_DevScan*, bool ASuccess) {
      FinishedAt = std::chrono::steady_clock::now();
      Events.push_back(ASuccess ? "Finish true" : "Finish false");
      ++Finished;
    });
    Engine.SetOnResAID(
        [this](TAtoN_DevScan*, std::int32_t MMSI) { Events.push_back("AID " + std::to_string(MMSI)); });
    Engine.SetOnResACF(
        [this](TAtoN_DevScan*, std::int32_t Type) { Events.push_back("ACF " + std::to_string(Type)); });
    Engine.SetOnResACG([this](TAtoN_DevScan*, const std::string& Name) { Events.push_back("ACG " + Name); });
    Engine.SetOnResCBR([this](TAtoN_DevScan*, std::int32_t AMin, std::int32_t ASlot, std::int32_t AInt,
                              std::int32_t BMin, std::int32_t BSlot, std::int32_t BInt) {
      Events.push_back("CBR " + std::to_string(AMin) + " " + std::to_string(ASlot) + " " +
                       std::to_string(AInt) + " " + std::to_string(BMin) + " " + std::to_string(BSlot) + " " +
                       std::to_string(BInt));
    });
    Engine.SetOnResACCU([this](TAtoN_DevScan*, long double Volt, std::int32_t Level) {
      char Text[64];
      std::snprintf(Text, sizeof Text, "ACCU %.2Lf %d", Volt, static_cast<int>(Level));
      Events.push_back(Text);
    });
    Engine.SetOnResVER([this](TAtoN_DevScan*, const std::string& Ver) { Events.push_back("VER " + Ver); });
    Engine.SetOnResVER2([this](TAtoN_DevScan*, const std::string& SNO, const std::string& PN,
                               const std::string& SW, const std::string& HW, const std::string& Date) {
      Events.push_back("VER2 " + SNO + " " + PN + " " + SW + " " + HW + " " + Date);
    });
  }

  // Starts a job and waits, bounded, for its first OnFinish.
  bool RunJob(bool Reading, int TimeoutMs) {
    const int Before = Finished;
    Engine.Start_NMEA_ParameterScan(nullptr, Reading);
    return WaitUntil([&] { return Finished > Before; }, TimeoutMs);
  }

  TSerialLink Link;
  TAtoN_DevScan Engine;
  std::vector<std::string> Events;
  std::vector<QString> Lost;
  int Finished = 0;
  std::chrono::steady_clock::time_point FinishedAt;
};

inline QJsonObject ReadJsonFile(const QString& Path) {
  QFile File(Path);
  if (!File.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(File.readAll()).object();
}

// The lines the simulator logged as received ("<ms> <- <line>"), in order.
inline std::vector<std::string> ReceivedLines(const QString& TranscriptPath) {
  std::vector<std::string> Lines;
  QFile File(TranscriptPath);
  if (!File.open(QIODevice::ReadOnly)) return Lines;
  while (!File.atEnd()) {
    const QByteArray Entry = File.readLine();
    const qsizetype Mark = Entry.indexOf(" <- ");
    if (Mark < 0) continue;
    Lines.push_back(Entry.mid(Mark + 4).trimmed().toStdString());
  }
  return Lines;
}

}  // namespace tidewren::test
