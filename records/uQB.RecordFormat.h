// Register records as the files people take away: the JSON and CSV of "tidewren-cli history" and of the
// history window's Export, one format for both, so a script reads either. Texts cross into Qt here: the
// record's wire text as Latin-1, what people and the system named as UTF-8 (TUnitRecord).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/uQB.UnitRecord.h"

namespace tidewren {

// A record's text that people or the system named (technician, host, port, reason, update file), to and
// from the UTF-8 the record holds it in.
std::string ToRecordText(const QString& AText);
QString FromRecordText(const std::string& AUtf8);

// The text with every hidden character (HiddenCharacter: controls, bidirectional and other invisible
// format characters) as its code, "<1B>" or "<202E>", as the terminal shows bytes: what a colleague's
// program put in a record must neither drive the terminal nor turn a line round. Printable Unicode stays.
QString PrintableText(const QString& AText);

// A battery reading as the main window's battery text gave it, "12.30 V" for 12.34 V (three significant
// digits, two decimals: ReportedAccuVoltage), so the history, the fleet and the service report the
// technician signs show the figure the technician saw. The exports keep the reading itself.
QString ShownVolts(double AVolts);

// The fields of a record that lie outside what any Tidewren writes ("time", "MMSI", "battery voltage",
// "name", ...), for the history to say so; empty for a sound record. Such a record is kept and exported
// as it came, and counts for neither the battery chart nor the duplicate-MMSI check.
QStringList UnitRecordOutOfRange(const TUnitRecord& ARecord);

// The record's battery voltage at its time, UTC, as the chart draws it: absent for a record without one,
// of an action this version does not know, or with a time or voltage out of range.
std::optional<std::pair<QDateTime, double>> BatteryPoint(const TUnitRecord& ARecord);

// mmsi, name, type and both channels' schedule as the device stores it (slots): the configuration in a
// record and in the result of a write. A read-back that missed a group leaves its keys out.
QJsonObject StaticValuesJson(const TStaticValues& AValues, bool AID = true, bool ACF = true, bool ACG = true,
                             bool CBR = true);

// What an air check heard besides MMSI, name and type: latitude and longitude in decimal degrees,
// time_stamp, off_position, virtual and the status bits, each null when the message did not carry it, and
// from a status page 7 light, racon and alarm.
QJsonObject AirHeardJson(const TAirHeard& AAir);

// uuid, time, technician, host, port, serial, part, hw_version, sw_version, action, success, reason,
// before and after (objects or null), battery_voltage, battery_level (null when not measured), for a
// firmware update update_file, update_version, update_sha256, and for an air check air_heard (null when
// nothing was heard; its after is what was on the air, without a schedule).
QJsonObject UnitRecordJson(const TUnitRecord& ARecord);
// The records as one indented JSON array, newest first as given.
QByteArray UnitRecordsJson(const std::vector<TUnitRecord>& ARecords);

// What a record changed, one "MMSI: 992111111 → 992111222" per field in the panel's words; empty unless
// the record holds the configuration before and after. For an air check, what was on the air, as one
// line "On the air: 992111111 "NORTH PIER", 5: Light, without sectors, 54°19.3200'N ..." (the
// differences are its reason).
QStringList UnitRecordChanges(const TUnitRecord& ARecord);

// One CSV cell: CsvText for a text (a leading ' before =, +, - or @), CsvField quotes what needs it; the
// fleet's CSV follows the history's.
QString CsvText(QString AText);
QString CsvField(QString AText);

// The CSV's first line and one line per record, without line ends; fields that hold a comma, a quote or a
// line break are quoted, and a text that begins with =, +, - or @ gets a leading ' so that a spreadsheet
// does not take it for a formula (numbers stay numbers).
QString UnitRecordCsvHeader();
QString UnitRecordCsvRow(const TUnitRecord& ARecord);

// A stored ISO 8601 UTC time as people read it: "2026-12-15 08:54:33", or without seconds; a text that
// is no time shows as it is.
QString ShownUtcTime(const std::string& ATimeUtc, bool ASeconds);

}  // namespace tidewren
