#include "platform/uQB.PortWords.h"

namespace tidewren {

QString UnixPortLocation(const QString& APort) {
  if (APort.startsWith(QLatin1Char('/')) || APort.startsWith(QLatin1String("./")) ||
      APort.startsWith(QLatin1String("../")))
    return APort;
  return QLatin1String("/dev/") + APort;
}

QString PermissionAdvice(const QString& APort, unsigned AMode, const QString& AGroup) {
  // The permission bits as stat gives them on every Unix; spelt out so the words build on Windows too.
  constexpr unsigned ReadWrite_Group = 0060;
  constexpr unsigned ReadWrite_Others = 0006;
  // Joining the group only helps when the group may read and write; otherwise the advice would send the
  // technician to log out and in for nothing.
  if ((AMode & ReadWrite_Group) == ReadWrite_Group) {
    return QStringLiteral(
               "Cannot open %1: permission denied. The device belongs to the group \"%2\"; "
               "add your user to that group and log in again.")
        .arg(APort, AGroup);
  }
  if ((AMode & ReadWrite_Others) != ReadWrite_Others) {
    return QStringLiteral(
               "Cannot open %1: permission denied. Its permissions (%2) let neither its group nor other "
               "users "
               "read and write it, so joining a group does not help; an administrator must change them "
               "(for a USB adapter, with a udev rule).")
        .arg(APort, QStringLiteral("%1").arg(AMode & 0777, 3, 8, QLatin1Char('0')));
  }
  return QStringLiteral("Cannot open %1: permission denied.").arg(APort);
}

QString UnixNoSuchDevice(const QString& APort) {
  return QStringLiteral("Cannot open %1: no such device.").arg(APort);
}

QString UnixPortInUse(const QString& APort) {
  return QStringLiteral("Cannot open %1: it is in use by another program.").arg(APort);
}

QString WindowsPortName(const QString& ATyped) {
  // Past COM9 Windows needs the device namespace prefix; Qt adds it when it is missing, so both forms
  // name the same port.
  const QString Typed = ATyped.trimmed();
  const QLatin1String Prefix("\\\\.\\");
  const qsizetype Start = Typed.startsWith(Prefix) ? Prefix.size() : 0;
  if (Typed.mid(Start, 3).compare(QLatin1String("COM"), Qt::CaseInsensitive) != 0) return {};
  const QString Number = Typed.mid(Start + 3);
  if (Number.isEmpty() || Number.size() > 3 || Number.front() == QLatin1Char('0')) return {};
  for (const QChar Digit : Number) {
    if (Digit < QLatin1Char('0') || Digit > QLatin1Char('9')) return {};
  }
  return Typed.left(Start) + QStringLiteral("COM") + Number;
}

QString WindowsOpenFailure(const QString& APort, TPortFailure AFailure, const QString& AReason) {
  // Ports past COM9 are opened as \\.\COM12; people say COM12.
  const QString Name = APort.startsWith(QLatin1String("\\\\.\\")) ? APort.mid(4) : APort;
  switch (AFailure) {
    case TPortFailure::Denied:
      // A COM port opens for one program at a time, and Windows turns the second away with "access
      // denied"; there is no group or mode to fix.
      return QStringLiteral("Cannot open %1: it is in use by another program.").arg(Name);
    case TPortFailure::NotFound:
      return QStringLiteral(
                 "Cannot open %1: no such port. Check that the USB serial adapter is plugged in and its "
                 "driver is installed: Device Manager lists it under Ports (COM & LPT) with its COM "
                 "number.")
          .arg(Name);
    default:
      return OtherOpenFailure(Name, AReason);
  }
}

QString OtherOpenFailure(const QString& APort, const QString& AReason) {
  QString Reason = AReason.trimmed();
  while (Reason.endsWith(QLatin1Char('.'))) Reason.chop(1);
  if (Reason.isEmpty()) return QStringLiteral("Cannot open %1.").arg(APort);
  return QStringLiteral("Cannot open %1: %2.").arg(APort, Reason);
}

}  // namespace tidewren
