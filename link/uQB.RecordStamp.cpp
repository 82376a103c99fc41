#include "link/uQB.RecordStamp.h"

#include <QDateTime>
#include <QSysInfo>
#include <QUuid>

#include "link/uQB.Settings.h"

namespace tidewren {

namespace {

std::string Utf8(const QString& AText) {
  const QByteArray Bytes = AText.toUtf8();
  return std::string(Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
}

}  // namespace

TUnitRecord StampedUnitRecord(TUnitAction AAction, const QString& APort) {
  TUnitRecord Record;
  Record.Uuid = Utf8(QUuid::createUuid().toString(QUuid::WithoutBraces));
  Record.TimeUtc = Utf8(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
  Record.Technician = Utf8(Technician());
  Record.Host = Utf8(QSysInfo::machineHostName());
  Record.Port = Utf8(APort);
  Record.Action = AAction;
  return Record;
}

}  // namespace tidewren
