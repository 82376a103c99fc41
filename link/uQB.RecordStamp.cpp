#include "link/uQB.RecordStamp.h"

#include <QDateTime>
#include <QSysInfo>
#include <QUuid>

#include "link/uQB.Settings.h"

namespace tidewren {

namespace {

// The register keeps bytes, as everything in the core does, and its texts cross into Qt as Latin-1.
std::string Latin1(const QString& AText) {
  const QByteArray Bytes = AText.toLatin1();
  return std::string(Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
}

}  // namespace

TUnitRecord StampedUnitRecord(TUnitAction AAction, const QString& APort) {
  TUnitRecord Record;
  Record.Uuid = Latin1(QUuid::createUuid().toString(QUuid::WithoutBraces));
  Record.TimeUtc = Latin1(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
  Record.Technician = Latin1(Technician());
  Record.Host = Latin1(QSysInfo::machineHostName());
  Record.Port = Latin1(APort);
  Record.Action = AAction;
  return Record;
}

}  // namespace tidewren
