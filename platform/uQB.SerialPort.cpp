/*
 * Builds the hover text for one listed port.
 */
#include "platform/uQB.SerialPort.h"

#include <QStringList>

namespace tidewren {

QString PortTip(const TPortListed& APort) {
  QStringList Tip;
  if (!APort.Description.isEmpty()) Tip << APort.Description;
  if (!APort.Manufacturer.isEmpty()) Tip << APort.Manufacturer;
  // Added unconditionally: with both others empty, the tip is this line alone.
  Tip << APort.Location;
  return Tip.join(QLatin1Char('\n'));
}

}  // namespace tidewren
