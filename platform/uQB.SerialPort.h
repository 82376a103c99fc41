// One serial port at a fixed rate, 8N1 without flow control, used asynchronously on the thread that owns
// it: the unit's link, a second AIS receiver and the simulator's wire all open ports through it, and none
// of them knows which system it runs on. Linux has Qt Serial Port under it (uQB.SerialPort_posix.cpp);
// Windows talks to the COM driver itself (uQB.SerialPort_win.cpp), since the Windows build has no Qt Serial
// Port, and lists ports from the registry and SetupAPI.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/uQB.PortWords.h"

namespace tidewren {

// A serial port as the system lists it at the moment.
struct TPortListed {
  QString Name;          // ttyUSB0, COM3
  QString Location;      // what to open it by: /dev/ttyUSB0, COM3
  QString Description;   // "USB Serial Port", the driver's words; may be empty
  QString Manufacturer;  // may be empty
  QString SerialNumber;  // a USB adapter's; empty when it has none
};

// Every serial port the system lists now, in its order (Windows: by COM number).
std::vector<TPortListed> AvailablePorts();

// What a port list shows on hovering a port: its description, maker and location, a line each.
QString PortTip(const TPortListed& APort);

class TSerialPort : public QObject {
  Q_OBJECT

 public:
  explicit TSerialPort(QObject* Parent = nullptr);
  ~TSerialPort() override;

  // Opens ALocation (as PortSystemLocation gives it) at ABaudRate, 8N1, no flow control, read-write or
  // read-only, and discards whatever the driver held from before. A port opened for writing has DTR and
  // RTS inactive: some adapters power or reset the transponder's interface from them. Closes a port open
  // before. On failure the port stays closed and Failure() and Reason() say why.
  bool Open(const QString& ALocation, std::int32_t ABaudRate, bool AWrite);
  void Close();
  bool IsOpen() const;

  TPortFailure Failure() const { return FFailure; }
  // The system's own text for the last failure to open.
  const QString& Reason() const { return FReason; }

  // Hands AData to the driver in the order of the calls; returns the bytes taken (all of them while open).
  qint64 Write(const char* AData, qint64 ACount);
  // Bytes taken by Write that the driver has not accepted yet.
  qint64 BytesToWrite() const;
  qint64 BytesAvailable() const;
  qint64 Read(char* AData, qint64 AMax);
  QByteArray ReadAll();

 signals:
  // Bytes arrived. Not raised again while a handler of it runs: look at BytesAvailable before leaving.
  void ReadyRead();
  // The open port failed under us (adapter pulled, the other side hung up). May come more than once
  // until the port is closed; the port stays open until then.
  void Failed();

 private:
  class TImpl;
  std::unique_ptr<TImpl> FImpl;
  TPortFailure FFailure = TPortFailure::None;
  QString FReason;
};

}  // namespace tidewren
