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
  return Folder.isEmpty() ? QString() : QDir(Folder).absolutePath();
}

}  // namespace

QSettings TidewrenSettings() {
  const QString Folder = Home();
  if (!Folder.isEmpty()) return QSettings(Folder + QStringLiteral("/Tidewren.ini"), QSettings::IniFormat);
  return QSettings(QStringLiteral("Tidewren"), QStringLiteral("Tidewren"));
}

QString BootloaderKey() {
  const QString Default =
      QString::fromLatin1(BootL_DefaultKey.data(), static_cast<qsizetype>(BootL_DefaultKey.size()));
  const QString Key = TidewrenSettings().value(QLatin1String(BOOTLOADER_KEY_SETTING), Default).toString();
  return Key.isEmpty() ? Default : Key;
}

int TerminalLineLimit() {
  bool ok = false;
  const qlonglong Lines = TidewrenSettings().value(QLatin1String(TERMINAL_LINES_SETTING)).toLongLong(&ok);
  if (!ok || Lines < 0) return DEFAULT_TERMINAL_LINES;
  return Lines > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(Lines);
}

bool TerminalDecodesAIS() {
  return TidewrenSettings().value(QLatin1String(TERMINAL_AIS_SETTING), true).toBool();
}

bool SetTerminalDecodesAIS(bool ADecode) {
  QSettings Settings = TidewrenSettings();
  Settings.setValue(QLatin1String(TERMINAL_AIS_SETTING), ADecode);
  Settings.sync();
  return Settings.status() == QSettings::NoError;
}

bool TerminalShowsTimeStamps() {
  return TidewrenSettings().value(QLatin1String(TERMINAL_STAMPS_SETTING), true).toBool();
}

bool SetTerminalShowsTimeStamps(bool AShow) {
  QSettings Settings = TidewrenSettings();
  Settings.setValue(QLatin1String(TERMINAL_STAMPS_SETTING), AShow);
  Settings.sync();
  return Settings.status() == QSettings::NoError;
}

bool ReconnectsLostPort() {
  return TidewrenSettings().value(QLatin1String(RECONNECT_SETTING), true).toBool();
}

bool SetReconnectsLostPort(bool AReconnect) {
  QSettings Settings = TidewrenSettings();
  Settings.setValue(QLatin1String(RECONNECT_SETTING), AReconnect);
  Settings.sync();
  return Settings.status() == QSettings::NoError;
}

QString Technician() {
  const QString Stored = TidewrenSettings().value(QLatin1String(TECHNICIAN_SETTING)).toString().trimmed();
  if (!Stored.isEmpty()) return Stored;
  for (const char* Variable : {"USER", "USERNAME", "LOGNAME"}) {
    const QString Login = qEnvironmentVariable(Variable).trimmed();
    if (!Login.isEmpty()) return Login;
  }
  return QStringLiteral("unknown");
}

bool SetTechnician(const QString& AName) {
  QSettings Settings = TidewrenSettings();
  Settings.setValue(QLatin1String(TECHNICIAN_SETTING), AName.trimmed());
  Settings.sync();
  return Settings.status() == QSettings::NoError;
}

QString RegisterPath() {
  const QString Folder = Home();
  if (!Folder.isEmpty()) return Folder + QStringLiteral("/register.sqlite");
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
