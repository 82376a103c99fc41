/*
 * Binds one UDP socket and hands each datagram's payload to the handler from the event loop; the
 * connection made in the constructor outlasts every Close and Open.
 */
#include <QNetworkDatagram>
#include <QUdpSocket>

#include "link/uQB.AirUdp.h"

namespace tidewren {

struct TAirUdp::TImpl {
  QUdpSocket Socket;
};

bool TAirUdp::Available() {
  return true;
}

TAirUdp::TAirUdp() : FImpl(std::make_unique<TImpl>()) {
  QObject::connect(&FImpl->Socket, &QUdpSocket::readyRead, [this] {
    // Qt does not announce new datagrams while one is left unread, so the loop drains them all,
    // even with no handler set.
    while (FImpl->Socket.hasPendingDatagrams()) {
      const QNetworkDatagram Datagram = FImpl->Socket.receiveDatagram();
      if (FOnDatagram) FOnDatagram(Datagram.data());
    }
  });
}

TAirUdp::~TAirUdp() = default;

bool TAirUdp::Open(std::uint16_t APort) {
  Close();
  FError.clear();
  // Shared, so a plotter or a second tool on the same computer can listen to the same receiver.
  if (!FImpl->Socket.bind(QHostAddress::AnyIPv4, APort,
                          QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
    // The error text is taken before close(), which clears it.
    FError = QStringLiteral("UDP port %1 cannot be opened: %2").arg(APort).arg(FImpl->Socket.errorString());
    FImpl->Socket.close();
    return false;
  }
  return true;
}

void TAirUdp::Close() {
  FImpl->Socket.close();
}

bool TAirUdp::IsOpen() const {
  return FImpl->Socket.state() == QAbstractSocket::BoundState;
}

}  // namespace tidewren
