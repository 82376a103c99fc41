// The tool's serial link to the transponder: one port, the line capture and the one-shot response timer.
// It is the device link of the parameter engine and the firmware window; the main window and the
// command-line tool each own one and plug their terminal, engine and firmware window into its handlers.
// Everything runs on the thread that owns it, driven by the port's signals and the timer; nothing blocks.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "device/uQB.Communication.h"
#include "link/uQB.LineCapture.h"
#include "platform/uQB.SerialPort.h"

namespace tidewren {

class TSerialLink : public QObject, public IDev_Communication {
  Q_OBJECT

 public:
  using TTextHandler = std::function<void(const std::string& Text)>;
  using TNotifyHandler = std::function<void()>;
  using TPortLostHandler = std::function<void(const QString& Message)>;

  static constexpr std::int32_t BaudRate = 19200;

  explicit TSerialLink(QObject* Parent = nullptr);
  ~TSerialLink() override;

  // Opens DevicePath (on Linux a path or a name under /dev, on Windows COM3 or \\.\COM12) at 19200 8N1
  // without flow control, with DTR and RTS inactive, and discards whatever was received before. Closes a
  // port open before. On failure the port stays closed and OpenError() tells why, in the system's words.
  // Another rate is for listening only (an AIS receiver's 38400): the transponder talks at 19200.
  bool Open(const QString& DevicePath, std::int32_t ABaudRate = BaudRate);
  // Closes the port (nothing happens when it is closed) and drops a line under way. The response timer
  // keeps running: a job in progress ends through its time-outs.
  void Close();
  bool IsOpen() const { return FPort.IsOpen(); }
  // Bytes the port holds that it has not handed to the driver yet.
  qint64 BytesToWrite() const { return FPort.BytesToWrite(); }
  // The device path of the open port, or of the last one tried.
  const QString& PortName() const { return FPortPath; }
  // Why the last Open failed, in words for the user; empty after a successful Open.
  const QString& OpenError() const { return FOpenError; }

  // IDev_Communication. With the port closed the sends write nothing and report nothing.
  void SendToDevice(const std::string& AData) override;
  void SendTextToDevice(const std::string& AData) override;
  void SendBufToDevice(const void* Buf, std::int32_t Count) override;
  void StopTimeOut() override;
  void StartTimeOut(std::int32_t AInterval) override;
  void FirmwareUpdate(bool AStarted) override;

  bool FirmwareUpdate_Started() const { return FFirmwareUpdate_Started; }
  bool TimeOutActive() const { return FTimer_Scan.isActive(); }

  // " -> " and the line, for every SendToDevice, whether or not a port is open.
  void SetOnEcho(TTextHandler Value) { FOnEcho = std::move(Value); }
  // A received sentence with its "$" put back and its CR kept, while no firmware update runs.
  void SetOnLine(TTextHandler Value) { FOnLine = std::move(Value); }
  // A received line exactly as captured (no "$", CR kept), while a firmware update runs.
  void SetOnFirmwareLine(TTextHandler Value) { FOnFirmwareLine = std::move(Value); }
  // The response timer expired; it is disarmed already.
  void SetOnTimeOut(TNotifyHandler Value) { FOnTimeOut = std::move(Value); }
  // The open port failed under us (adapter pulled, other side hung up). Called once per loss, after the
  // port has been closed.
  void SetOnPortLost(TPortLostHandler Value) { FOnPortLost = std::move(Value); }

  // Bytes handed to the open port and bytes read from it, since construction or ResetCounters.
  std::uint64_t BytesWritten() const { return FBytesWritten; }
  std::uint64_t BytesRead() const { return FBytesRead; }
  void ResetCounters();

 private:
  void Write(const char* Data, qint64 Count);
  void ReadPort();
  void DeliverPending();
  void PortFailed();
  void PortLost();

  TSerialPort FPort;
  QTimer FTimer_Scan;
  TLineCapture FCapture;
  // Received lines not yet handed on; see DeliverPending.
  std::deque<std::string> FPending;
  bool FDelivering = false;
  bool FLossPending = false;
  bool FFirmwareUpdate_Started = false;
  QString FPortPath;
  QString FOpenError;
  std::uint64_t FBytesWritten = 0;
  std::uint64_t FBytesRead = 0;

  TTextHandler FOnEcho;
  TTextHandler FOnLine;
  TTextHandler FOnFirmwareLine;
  TNotifyHandler FOnTimeOut;
  TPortLostHandler FOnPortLost;
};

}  // namespace tidewren
