// The simulator's I/O shell: the pseudo-terminal, wire pacing, fault injection, transcript and state file
// around the Qt-free TSimStation.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <memory>
#include <string>

#include "sim/SimStation.h"

class QSocketNotifier;

namespace tidewren {

struct TSimOptions {
  TSimValues Values;
  TSimFaults Faults;
  TSimBoot Boot;
  QString LinkPath;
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
  bool Noise = false;
  bool LongLines = false;
  int BootWindowMs = 3000;  // how long the bootloader waits for its key after a restart
  int FlashDelayMs = 0;     // a slow flash: added before each answer to a block
};

class TSimServer : public QObject {
  Q_OBJECT
 public:
  explicit TSimServer(TSimOptions AOptions, QObject* AParent = nullptr);
  ~TSimServer() override;

  // Opens the pseudo-terminal and everything around it; on failure gives the reason and leaves nothing
  // behind. The tool's device path is PortName() afterwards.
  bool Start(QString& AError);
  QString PortName() const { return FPortName; }

  // Ends the run through the event loop; a signal handler may trigger it only through the self-pipe.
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
  void ReadMaster();
  void Pump();
  void Handle(const TSimUnit& AUnit);
  void Enqueue(const std::string& AReply);
  void WriteSome();
  void Hangup();
  void ClosePty();
  void WriteState();
  void Log(const char* ADirection, std::string_view AData);
  std::string Noise(std::string_view AReply);

  TSimOptions FOptions;
  TSimStation FStation;
  QString FPortName;
  QString FLinkMade;
  int FMaster = -1;
  int FSlave = -1;
  QSocketNotifier* FMasterNotifier = nullptr;
  QSocketNotifier* FStdinNotifier = nullptr;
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

  long long FLinesReceived = 0;
  long long FRepliesMade = 0;
  bool FFirstQueued = false;
  std::uint32_t FNoiseSeed = 0x2545F491u;
  bool FOverflowReported = false;
  bool FRxFailed = false;
};

// Installs SIGTERM, SIGINT and SIGHUP handlers that end the run cleanly through the event loop.
bool Sim_InstallSignalHandlers(TSimServer& AServer, QString& AError);

}  // namespace tidewren
