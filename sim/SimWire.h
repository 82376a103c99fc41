// What carries the simulator's bytes to and from the tool: a pseudo-terminal (SimSystem.h, where the
// system has one) or a serial port. The pacing, the faults and the station sit above it in TSimServer,
// the same whichever carries the bytes.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace tidewren {

class TSimWire {
 public:
  TSimWire() = default;
  TSimWire(const TSimWire&) = delete;
  TSimWire& operator=(const TSimWire&) = delete;
  // Closes the line and takes away whatever was made for it.
  virtual ~TSimWire() = default;

  // What the simulator prints when it is ready: the tool's side of a pseudo-terminal, or the port served.
  virtual QString PortName() const = 0;

  // Takes bytes the tool has sent, up to ASize: how many, 0 when none wait, -1 when the line is gone (the
  // reason in AError).
  virtual qint64 Read(char* AData, qint64 ASize, QString& AError) = 0;
  // Hands bytes to the line: how many it took, fewer than ASize when it holds no more for now.
  virtual qint64 Write(const char* AData, qint64 ASize) = 0;

  // Called on the event loop when Read has something to give (bytes or the line's loss), while watching.
  void SetOnReadable(std::function<void()> AValue) { FOnReadable = std::move(AValue); }
  // Off while received bytes wait for their wire time, so a flood waits in the system's buffer instead.
  virtual void SetWatching(bool AOn) = 0;
  virtual bool Watching() const = 0;

 protected:
  void Readable() {
    if (FOnReadable) FOnReadable();
  }

 private:
  std::function<void()> FOnReadable;
};

// Opens an existing serial port, one end of a null-modem pair whose other end the tool opens: ABaud,
// 8N1, no flow control. Without it, nullptr and the reason in AError.
std::unique_ptr<TSimWire> Sim_OpenSerialPort(const QString& APort, int ABaud, QString& AError);

}  // namespace tidewren
