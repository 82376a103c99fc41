// One run of a command against the device: the serial link, the gated device link, Ctrl-C and a lost
// port, and the end of the run. The run ends once, with the first exit code given; the port is closed
// as soon as the line has carried what was handed to it, then the event loop ends.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>

#include "cli/CliLink.h"
#include "link/uQB.SerialLink.h"
#include "platform/uQB.ConsoleSignals.h"

namespace tidewren {

// The exit codes, as --help lists them.
enum TCliExit : int {
  exOK = 0,
  exDevice = 1,     // the device reported a failure or did not answer in time
  exUsage = 2,      // bad arguments, or parameters refused by validation
  exPort = 3,       // the port could not be opened or was lost
  exRefused = 4,    // no service access code set, or a wrong one
  exCancelled = 5,  // Ctrl-C or SIGTERM
};

// Messages for the user go to standard error, results to standard output.
void PrintErr(const QString& AText);
void PrintOut(const QString& AText);
// A line of wire text for the eye: bytes outside printable ASCII as <XX>, the final CR dropped.
QString Readable(const std::string& ALine);

// Results that come as a stream (listen), for standard output: lines gather here and go out in one write
// once the event loop comes round again, or at once when much has gathered. A busy feed then costs a write
// per read from the port rather than one per message, and a quiet one still shows each message as it comes.
class TStreamOut : public QObject {
 public:
  TStreamOut();
  ~TStreamOut() override;

  // What the line under way is appended to (UTF-8, no line end); EndLine ends it.
  std::string& Line() { return FBuffer; }
  void EndLine();
  // Writes out what has gathered.
  void Flush();

 private:
  std::string FBuffer;
  QTimer FFlush;
};

class TCliSession : public QObject {
  Q_OBJECT

 public:
  TCliSession(TConsoleSignals& ASignals, bool AVerbose, QObject* Parent = nullptr);
  ~TCliSession() override;

  // Opens the port; on failure says why on standard error. Another rate only for listening.
  bool Open(const QString& APort, std::int32_t ABaudRate = TSerialLink::BaudRate);

  TSerialLink& Link() { return FLink; }
  TCliLink& Device() { return FDevice; }
  bool Verbose() const { return FVerbose; }

  // Ctrl-C: the command stops its dialogue; the run then ends with exCancelled.
  void SetOnCancel(std::function<void()> Value) { FOnCancel = std::move(Value); }
  // For a command that runs until Ctrl-C: the run ends there with ACode, and nothing is said.
  void SetCancelEnds(int ACode) { FCancelEnds = ACode; }
  // A lost port: the command ends its dialogue and says so; the run then ends with exPort. Without a
  // handler the link's message is printed.
  void SetOnPortLost(std::function<void(const QString& AMessage)> Value) { FOnPortLost = std::move(Value); }

  // Ends the run with ACode; nothing more is sent. Later calls change nothing.
  void Finish(int ACode);
  bool Finishing() const { return FFinishing; }

  // Runs the event loop with AStart as its first step; returns the exit code.
  int Exec(std::function<void()> AStart);

 private:
  void Close();
  void CloseWhenSent();

  TConsoleSignals& FSignals;
  bool FVerbose;
  TSerialLink FLink;
  TCliLink FDevice{FLink};
  bool FFinishing = false;
  QElapsedTimer FCloseBy;
  std::int64_t FCloseAfterMs = 0;
  int FExitCode = exOK;
  std::function<void()> FOnCancel;
  std::optional<int> FCancelEnds;
  std::function<void(const QString&)> FOnPortLost;
};

}  // namespace tidewren
