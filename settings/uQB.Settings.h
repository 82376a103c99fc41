// The user's settings of organisation and application "Tidewren", shared by the window and the
// command-line tool.
//
// TIDEWREN_HOME, when it names a folder, holds both the settings and the unit register instead: the
// INI file Tidewren.ini and register.sqlite. Without it, Windows keeps the settings in the registry and
// the register in the shell's data folder, and no other variable moves either; tests keep to a folder
// of their own this way, and a technician can keep the tool's settings and history on a USB stick.
#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>

namespace tidewren {

inline constexpr char BOOTLOADER_KEY_SETTING[] = "BootloaderKey";
inline constexpr char TERMINAL_LINES_SETTING[] = "TerminalLines";
inline constexpr int DEFAULT_TERMINAL_LINES = 100000;
inline constexpr char TERMINAL_AIS_SETTING[] = "TerminalDecodeAIS";
inline constexpr char TERMINAL_STAMPS_SETTING[] = "TerminalTimeStamps";
inline constexpr char TECHNICIAN_SETTING[] = "Technician";
inline constexpr char REGISTER_SERVER_SETTING[] = "RegisterServer";
inline constexpr char RECONNECT_SETTING[] = "Reconnect";
inline constexpr char TEAM_NAME_SETTING[] = "TeamName";
inline constexpr char SERVICE_INTERVAL_SETTING[] = "ServiceIntervalDays";
inline constexpr int DEFAULT_SERVICE_INTERVAL_DAYS = 365;
inline constexpr char BATTERY_THRESHOLD_SETTING[] = "BatteryThresholdVolts";
inline constexpr double DEFAULT_BATTERY_THRESHOLD_VOLTS = 11.5;
inline constexpr char REPORT_PAGE_SETTING[] = "ReportPageSize";
// A group: one key per window, named after the window's object name.
inline constexpr char WINDOW_PLACES_SETTING[] = "WindowPlaces";

QSettings TidewrenSettings();

// The key that opens the device's bootloader: the setting when one is stored, the devices' usual key
// otherwise. It is not a secret of ours, but a device line with a different key must not need a rebuild.
QString BootloaderKey();

// How many lines the NMEA terminal keeps, 0 for all of them: the setting when it is a count, the default
// otherwise. A chatty device fills an unbounded log at hundreds of megabytes a minute.
int TerminalLineLimit();

// Whether the NMEA terminal shows each AIS message decoded under its sentence: on unless switched off.
bool TerminalDecodesAIS();
bool SetTerminalDecodesAIS(bool ADecode);

// Whether the NMEA terminal shows each line's time on screen: on unless switched off. Saved logs always
// have it.
bool TerminalShowsTimeStamps();
bool SetTerminalShowsTimeStamps(bool AShow);

// Whether the window opens a lost port again by itself once its device is back, and reads: on unless
// switched off. A loose cable on a buoy is the normal case, not an error to be cleared by hand.
bool ReconnectsLostPort();
bool SetReconnectsLostPort(bool AReconnect);

// Who does the work, for the unit register: the setting when one is stored, the login name otherwise.
QString Technician();
bool SetTechnician(const QString& AName);

// The unit register's file, the same for the window and the command line: register.sqlite in
// TIDEWREN_HOME when set, otherwise in the user's data folder for Tidewren (~/.local/share/Tidewren on
// Linux).
QString RegisterPath();

// The team's register server as a PostgreSQL connection URI; empty (the default) for a register that
// stays on this computer. Never a password: libpq takes it from the password or service file.
QString RegisterServer();
bool SetRegisterServer(const QString& AUri);

// What the office's reports and fleet view go by. The team's name heads every service report (empty: none).
QString TeamName();
bool SetTeamName(const QString& AName);
// Days after its last service that a unit is overdue: the setting when it is 1 or more, 365 otherwise.
int ServiceIntervalDays();
bool SetServiceIntervalDays(int ADays);
// The battery voltage a unit's trend must not reach before its next visit: the setting when it is a
// voltage above 0 and up to 100 V, 11.5 V otherwise.
double BatteryThresholdVolts();
bool SetBatteryThresholdVolts(double AVolts);
// "A4" or "Letter": the setting when it is one of them (in any case), "A4" otherwise.
QString ReportPageSize();
bool SetReportPageSize(const QString& ASize);

// Where the user last left a window (QWidget::saveGeometry), by its object name; empty when never.
QByteArray WindowPlace(const QString& AWindow);
bool SetWindowPlace(const QString& AWindow, const QByteArray& AGeometry);

}  // namespace tidewren
