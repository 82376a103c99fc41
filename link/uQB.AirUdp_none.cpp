/*
 * Keeps the class's interface without a socket, so the datagram handler is never called.
 */
#include "link/uQB.AirUdp.h"

namespace tidewren {

// Complete, though empty, because destroying FImpl needs a complete type.
struct TAirUdp::TImpl {};

bool TAirUdp::Available() {
  return false;
}

TAirUdp::TAirUdp() = default;

TAirUdp::~TAirUdp() = default;

bool TAirUdp::Open(std::uint16_t /*APort*/) {
  FError = QStringLiteral("This build of Tidewren has no network support; use a receiver on a serial port.");
  return false;
}

void TAirUdp::Close() {}

bool TAirUdp::IsOpen() const {
  return false;
}

}  // namespace tidewren
