/*
 * Reads and writes the user's settings and names the register's file. Reads open the store anew,
 * so a saved change shows at the next call, and they fall back to a default where the value is
 * missing or unusable. Writes sync at once and return whether that worked. One environment
 * variable moves the settings and the register together.
 */
#include "settings/uQB.Settings.h"

#include <QDir>
#include <QStandardPaths>
#include <limits>

#include "firmware/uQB.BootL_Key.h"

namespace tidewren {

namespace {

// The folder TIDEWREN_HOME names, absolute, so that a later change of the working folder moves nothing;
// empty when it is not set.
QString Home() {
  const QString Folder = qEnvironmentVariable("TIDEWREN_HOME");
  // QDir of an empty name is the working folder, so the empty case must be caught first.
  return Folder.isEmpty() ? QString() : QDir(Folder).absolutePath();
}

}  // namespace

QSettings TidewrenSettings() {
  const QString Folder = Home();
  // QSettings can be neither copied nor moved; each return has to construct it directly in the
  // caller's place.
  if (!Folder.isEmpty()) return QSettings(Folder + QStringLiteral("/Tidewren.ini"), QSettings::IniFormat);
  return QSettings(QStringLiteral("Tidewren"), QStringLiteral("Tidewren"));
}

namespace {

bool Store(const char* AKey, const QVariant& AValue) {
  QSettings Settings = TidewrenSettings();
  Settings.setValue(QLatin1String(AKey), AValue);
  // setValue itself reports nothing; the sync makes the write happen now, so that status can show
  // its failure.
  Settings.sync();
  return Settings.status() == QSettings::NoError;
}

}  // namespace

QString BootloaderKey() {
  const QString Default =
      QString::fromLatin1(BootL_DefaultKey.data(), static_cast<qsizetype>(BootL_DefaultKey.size()));
  // The default passed to value covers a missing key only; a key stored empty is caught on the
  // next line.
  const QString Key = TidewrenSettings().value(QLatin1String(BOOTLOADER_KEY_SETTING), Default).toString();
  return Key.isEmpty() ? Default : Key;
}

int TerminalLineLimit() {
  bool ok = false;
  // Read as 64 bits so that a count too big for int is capped, not refused: 3000000000 gives
  // 2147483647, 0 stays 0, and -5 or "many" gives 100000.
  const qlonglong Lines = TidewrenSettings().value(QLatin1String(TERMINAL_LINES_SETTING)).toLongLong(&ok);
  if (!ok || Lines < 0) return DEFAULT_TERMINAL_LINES;
  return Lines > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(Lines);
}

bool TerminalDecodesAIS() {
  return TidewrenSettings().value(QLatin1String(TERMINAL_AIS_SETTING), true).toBool();
}

bool SetTerminalDecodesAIS(bool ADecode) {
  return Store(TERMINAL_AIS_SETTING, ADecode);
}

bool TerminalShowsTimeStamps() {
  return TidewrenSettings().value(QLatin1String(TERMINAL_STAMPS_SETTING), true).toBool();
}

bool SetTerminalShowsTimeStamps(bool AShow) {
  return Store(TERMINAL_STAMPS_SETTING, AShow);
}

bool ReconnectsLostPort() {
  return TidewrenSettings().value(QLatin1String(RECONNECT_SETTING), true).toBool();
}

bool SetReconnectsLostPort(bool AReconnect) {
  return Store(RECONNECT_SETTING, AReconnect);
}

QString TeamName() {
  return TidewrenSettings().value(QLatin1String(TEAM_NAME_SETTING)).toString().trimmed();
}

bool SetTeamName(const QString& AName) {
  return Store(TEAM_NAME_SETTING, AName.trimmed());
}

int ServiceIntervalDays() {
  bool Ok = false;
  const int Days = TidewrenSettings().value(QLatin1String(SERVICE_INTERVAL_SETTING)).toInt(&Ok);
  // A missing entry, 0 or plain text gives 365. So does a number too big for int, which fails Ok;
  // the terminal's line limit is capped instead.
  return Ok && Days >= 1 ? Days : DEFAULT_SERVICE_INTERVAL_DAYS;
}

bool SetServiceIntervalDays(int ADays) {
  // Below 1 the && stops before Store, so the earlier setting stays.
  return ADays >= 1 && Store(SERVICE_INTERVAL_SETTING, ADays);
}

double BatteryThresholdVolts() {
  bool Ok = false;
  const double Volts = TidewrenSettings().value(QLatin1String(BATTERY_THRESHOLD_SETTING)).toDouble(&Ok);
  // NaN fails both comparisons and so gives the default too; 100 is still accepted, 0 is not.
  return Ok && Volts > 0.0 && Volts <= 100.0 ? Volts : DEFAULT_BATTERY_THRESHOLD_VOLTS;
}

bool SetBatteryThresholdVolts(double AVolts) {
  return AVolts > 0.0 && AVolts <= 100.0 && Store(BATTERY_THRESHOLD_SETTING, AVolts);
}

QString ReportPageSize() {
  const QString Stored = TidewrenSettings().value(QLatin1String(REPORT_PAGE_SETTING)).toString().trimmed();
  return Stored.compare(QLatin1String("Letter"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Letter")
                                                                           : QStringLiteral("A4");
}

bool SetReportPageSize(const QString& ASize) {
  const QString Size = ASize.trimmed();
  // The fixed spelling is stored, so " letter" is kept as "Letter"; other words change nothing.
  if (Size.compare(QLatin1String("A4"), Qt::CaseInsensitive) == 0) return Store(REPORT_PAGE_SETTING, "A4");
  if (Size.compare(QLatin1String("Letter"), Qt::CaseInsensitive) == 0)
    return Store(REPORT_PAGE_SETTING, "Letter");
  return false;
}

QByteArray WindowPlace(const QString& AWindow) {
  return TidewrenSettings()
      .value(QLatin1String(WINDOW_PLACES_SETTING) + QLatin1Char('/') + AWindow)
      .toByteArray();
}

bool SetWindowPlace(const QString& AWindow, const QByteArray& AGeometry) {
  QSettings Settings = TidewrenSettings();
  Settings.setValue(QLatin1String(WINDOW_PLACES_SETTING) + QLatin1Char('/') + AWindow, AGeometry);
  Settings.sync();
  return Settings.status() == QSettings::NoError;
}

QString Technician() {
  const QString Stored = TidewrenSettings().value(QLatin1String(TECHNICIAN_SETTING)).toString().trimmed();
  if (!Stored.isEmpty()) return Stored;
  // Reached when the setting is missing or blank, so storing an empty name goes back to the login.
  // The first variable that is not blank wins, and the result is never empty.
  for (const char* Variable : {"USER", "USERNAME", "LOGNAME"}) {
    const QString Login = qEnvironmentVariable(Variable).trimmed();
    if (!Login.isEmpty()) return Login;
  }
  return QStringLiteral("unknown");
}

bool SetTechnician(const QString& AName) {
  return Store(TECHNICIAN_SETTING, AName.trimmed());
}

QString RegisterPath() {
  const QString Folder = Home();
  if (!Folder.isEmpty()) return Folder + QStringLiteral("/register.sqlite");
  // The generic folder with the name added by hand: the application's own data folder would follow
  // the running program's name, and the window and the command line could end up with two
  // registers.
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/Tidewren/register.sqlite");
}

QString RegisterServer() {
  return TidewrenSettings().value(QLatin1String(REGISTER_SERVER_SETTING)).toString().trimmed();
}

bool SetRegisterServer(const QString& AUri) {
  QSettings Settings = TidewrenSettings();
  if (AUri.trimmed().isEmpty())
    Settings.remove(QLatin1String(REGISTER_SERVER_SETTING));
  else
    Settings.setValue(QLatin1String(REGISTER_SERVER_SETTING), AUri.trimmed());
  Settings.sync();
  return Settings.status() == QSettings::NoError;
}

}  // namespace tidewren
