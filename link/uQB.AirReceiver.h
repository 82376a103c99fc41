// A second source of AIS messages beside the unit's own port: an AIS receiver on another serial port, or
// NMEA over UDP. It only listens: nothing is ever written to the port or the network. Lines are cut from
// "$" or "!" to LF as on the unit's link and handed on one by one, AIS lines with their "!".
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "link/uQB.LineCapture.h"
#include "link/uQB.AirUdp.h"
#include "platform/uQB.SerialPort.h"

namespace tidewren {

class TAirReceiver : public QObject {
  Q_OBJECT

 public:
  using TLineHandler = std::function<void(const std::string& Line)>;
  using TLostHandler = std::function<void(const QString& Message)>;

  // AIS receivers talk at 38400 baud, four times a transponder's configuration port.
  static constexpr std::int32_t DefaultBaudRate = 38400;

  explicit TAirReceiver(QObject* Parent = nullptr);
  ~TAirReceiver() override;

  // Opens APort read-only at ABaudRate 8N1, or listens on UDP port APort; closes what was open before.
  // On failure Error() says why, in the system's words.
  bool OpenSerial(const QString& APort, std::int32_t ABaudRate);
  bool OpenUdp(std::uint16_t APort);
  void Close();
  bool IsOpen() const;
  // "/dev/ttyUSB1 at 38400 baud", "UDP port 10110"; empty while closed.
  const QString& Description() const { return FDescription; }
  const QString& Error() const { return FError; }

  void SetOnLine(TLineHandler Value) { FOnLine = std::move(Value); }
  // The serial port failed under us; called once, after it was closed.
  void SetOnLost(TLostHandler Value) { FOnLost = std::move(Value); }

  // Bytes as they come from the port; one datagram's worth is whole: a line never spans two.
  void Feed(std::string_view ABytes, bool ADatagram = false);

 private:
  void ReadPort();
  void PortFailed();
  void PortLost();

  TSerialPort FPort;
  TAirUdp FUdp;
  TLineCapture FCapture;
  QString FPortPath;
  QString FDescription;
  QString FError;
  bool FLossPending = false;
  TLineHandler FOnLine;
  TLostHandler FOnLost;
};

}  // namespace tidewren
