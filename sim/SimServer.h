// The simulator's I/O shell: wire pacing, fault injection, transcript and state file around the Qt-free
// TSimStation, on whichever wire carries the bytes (a pseudo-terminal or a serial port, SimWire.h).
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "sim/SimReplay.h"
#include "sim/SimStation.h"
#include "sim/SimWire.h"

namespace tidewren {

struct TSimOptions {
  TSimValues Values;
  TSimFaults Faults;
  TSimBoot Boot;
  TSimAir Air;
  int BroadcastMs = 0;  // 0: the station reports no broadcast
  QString LinkPath;
  QString SerialPort;  // empty: a pseudo-terminal
  QString StatePath;
  QString TranscriptPath;
  int Baud = 19200;
  bool Pacing = true;
  bool IgnoreStdin = false;
  bool Silent = false;
  int DelayMs = 0;
  int LateFirstMs = 0;  // added to the first reply only
  int DropEvery = 0;    // 0: no reply dropped
  int HangupAfter = 0;  // 0: never hang up
  int ReplugAfter = 0;  // 0: the pseudo-terminal stays; see Replug
  int ReplugDelayMs = 2000;
  bool Noise = false;
  bool LongLines = false;
  int BootWindowMs = 3000;  // how long the bootloader waits for its key after a restart
  int FlashDelayMs = 0;     // a slow flash: added before each answer to a block
  // Answers come from a saved terminal log instead of the station; it keeps its place in the log.
  std::optional<TSimReplay> Replay;
};

class TSimServer : public QObject {
  Q_OBJECT
 public:
  explicit TSimServer(TSimOptions AOptions, QObject* AParent = nullptr);
  ~TSimServer() override;

  // Opens the wire (the serial port, or else a pseudo-terminal) and everything around it; on failure gives
  // the reason and leaves nothing behind. What the tool opens is PortName() afterwards.
  bool Start(QString& AError);
  QString PortName() const { return FPortName; }

  // The adapter pulled and plugged in again: the pseudo-terminal closes (the tool sees its port fail)
  // and, ReplugDelayMs later, a new one opens under the same link name, the station keeping its
  // values and whatever it was doing. Its path is printed as a line of its own.
  void Replug();

  // Ends the run through the event loop. Safe from any thread, since it only posts; not from a signal
  // handler, which reaches it through a self-pipe (SimSystem_posix.cpp).
  void Quit(int ACode = 0);

 private:
  // Bytes as they came from the tool; byte k of a chunk is on hand k + 1 byte times after Start.
  struct TRxChunk {
    double Start;
    std::string Data;
    std::size_t Pos = 0;  // handed to the station up to here
  };
  struct TTxItem {
    double Due;
    std::string Bytes;
  };

  double Now() const { return static_cast<double>(FClock.nsecsElapsed()) / 1e6; }
  void ReadWire();
  void Pump();
  void Handle(const TSimUnit& AUnit);
  void Enqueue(const std::string& AReply);
  void WriteSome();
  void Hangup();
  void PlugIn();
  void Broadcast();
  void WriteState();
  void Log(const char* ADirection, std::string_view AData);
  void LogUnfinished();
  std::string Noise(std::string_view AReply);

  TSimOptions FOptions;
  TSimStation FStation;
  QString FPortName;
  std::unique_ptr<TSimWire> FWire;  // none once hung up
  std::unique_ptr<TSimWire> FRetired;
  QElapsedTimer FClock;
  QFile FTranscript;

  double FByteMs = 0;  // wire time of one byte at the chosen rate, 0 without pacing
  double FRxBusyUntil = 0;
  std::size_t FRxQueuedBytes = 0;
  std::deque<TRxChunk> FRxChunks;
  std::deque<TTxItem> FTxQueue;
  QTimer FPumpTimer;

  std::string FTx;  // bytes handed to the writer, sent from FTxPos on
  std::size_t FTxPos = 0;
  double FTxEpoch = 0;
  std::size_t FTxSentSinceEpoch = 0;
  QTimer FWriteTimer;
  QTimer FBootWindow;
  QTimer FBroadcastTimer;
  QTimer FReplugTimer;

  long long FLinesReceived = 0;
  long long FRepliesMade = 0;
  bool FFirstQueued = false;
  std::uint32_t FNoiseSeed = 0x2545F491u;
  bool FOverflowReported = false;
  bool FRxFailed = false;
};

}  // namespace tidewren
