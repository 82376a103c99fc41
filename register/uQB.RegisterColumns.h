// How a unit record lies in a row: the same columns, in the same order, in the local file and on the
// team's server, so that one binder and one reader serve both.
#pragma once

#include <QJsonObject>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <optional>
#include <string>

#include "device/uQB.UnitRecord.h"

namespace tidewren::register_columns {

inline constexpr char kColumns[] =
    "uuid, time_utc, technician, host, port, serial, part_no, hw_version, sw_version, action, success, "
    "reason, before_mmsi, before_name, before_type, before_utc_min_a, before_start_slot_a, "
    "before_interval_a, before_utc_min_b, before_start_slot_b, before_interval_b, after_mmsi, after_name, "
    "after_type, after_utc_min_a, after_start_slot_a, after_interval_a, after_utc_min_b, after_start_slot_b, "
    "after_interval_b, accu_voltage, accu_level, update_file, update_version, update_sha256, air_heard";
inline constexpr int kColumnCount = 36;

// Wire text crosses into Qt as Latin-1, so every byte string comes back exactly as it went in.
QString Text(const std::string& ABytes);
std::string Bytes(const QVariant& AValue);
// What people and the system named is UTF-8 in the record and Unicode in the column. A file written when
// these went in as Latin-1 holds the same characters for all that Latin-1 could carry, and reads back the
// same; an older Tidewren reads these columns as Latin-1 and sees what it always saw.
QString Utf8Text(const std::string& AUtf8);
std::string Utf8Bytes(const QVariant& AValue);

// What an air check heard beyond MMSI, name and type, as the air_heard column keeps it: a JSON object
// with the fields the message carried (latitude and longitude in 1/10,000 minute as message 21 carries
// them, time_stamp, off_position, virtual, status as the AtoN status bits); empty text when nothing was
// heard.
QString AirHeardColumn(const std::optional<TAirHeard>& AAir);
std::optional<TAirHeard> AirHeardFromColumn(const QVariant& AValue);

// The record's kColumnCount values in kColumns' order, as the columns hold them.
QVariantList RecordValues(const TUnitRecord& ARecord);
// Adds them to the query's positional bindings.
void BindRecord(QSqlQuery& AQuery, const TUnitRecord& ARecord);
// The same as a JSON object keyed by column name, NULL as null.
QJsonObject RecordObject(const TUnitRecord& ARecord);
// The kColumns that start at column AFirst of the current row. An action this program does not know
// (written by a newer one) comes back as uaOther with its word, and every other column as it is.
std::optional<TUnitRecord> RecordAt(const QSqlQuery& AQuery, int AFirst = 0);

}  // namespace tidewren::register_columns
