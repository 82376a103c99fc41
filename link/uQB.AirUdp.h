// NMEA over UDP, as AIS receivers and chart plotters send it to a port of the network: one datagram holds
// one or more whole lines. Builds without Qt Network (the Windows toolchain's Qt has none) get the variant
// that offers nothing; CMake picks the file.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace tidewren {

class TAirUdp {
 public:
  using TDatagramHandler = std::function<void(const QByteArray& Datagram)>;

  // The port receivers send to unless told otherwise.
  static constexpr std::uint16_t DefaultPort = 10110;
  // False in a build without networking: then Open always fails.
  static bool Available();

  TAirUdp();
  ~TAirUdp();
  TAirUdp(const TAirUdp&) = delete;
  TAirUdp& operator=(const TAirUdp&) = delete;

  // Listens on APort of every address; nothing is ever sent. On failure Error() says why.
  bool Open(std::uint16_t APort);
  void Close();
  bool IsOpen() const;
  const QString& Error() const { return FError; }

  void SetOnDatagram(TDatagramHandler Value) { FOnDatagram = std::move(Value); }

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
  QString FError;
  TDatagramHandler FOnDatagram;
};

}  // namespace tidewren
