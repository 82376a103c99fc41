#include "records/uQB.RecordStamp.h"

#include <QDateTime>
#include <QSysInfo>
#include <QUuid>

#include "link/uQB.WireText.h"
#include "records/uQB.RecordFormat.h"
#include "settings/uQB.Settings.h"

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
  Record.Technician = ToRecordText(Technician());
  Record.Host = ToRecordText(QSysInfo::machineHostName());
  Record.Port = ToRecordText(APort);
  Record.Action = AAction;
  return Record;
}

QString HolderText(std::int32_t AMMSI, const TUnitRecord& AHolder) {
  const std::optional<TStaticValues>& Config = ShownConfiguration(AHolder);
  const QString Name = Config ? FromDeviceText(SignificantAtoNName(Config->Name)) : QString();
  QString When = FromDeviceText(AHolder.TimeUtc).left(16);
  When.replace(QLatin1Char('T'), QLatin1Char(' '));
  // The holder may come from anyone's laptop: its texts reach a terminal or a message box as text only,
  // and a name of any length as a name.
  QString Technician = FromRecordText(AHolder.Technician);
  if (Technician.size() > 200) Technician = Technician.left(200) + QStringLiteral("…");
  return PrintableText(
      QStringLiteral("MMSI %1 is the current MMSI of unit %2 (\"%3\"), programmed %4 UTC by %5.")
          .arg(AMMSI)
          .arg(FromDeviceText(AHolder.Serial), Name, When, Technician));
}

QString LocalOnlyCheckText(const QString& ALastSync) {
  return QStringLiteral(
             "the duplicate-MMSI check sees only the records on this computer (last sync with the register "
             "server: %1).")
      .arg(ALastSync.isEmpty() ? QStringLiteral("never") : ALastSync);
}

}  // namespace tidewren
