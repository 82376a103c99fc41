/*
 * Condenses service records into one summary per unit and answers questions about the whole fleet
 * from it. FleetSummary groups the records by serial number, lets Summary reduce each group, sorts
 * the units and then compares their firmware. The resulting TFleet feeds the filter, the slot
 * clash question and the CSV and JSON exports, none of which go back to the records. Values that
 * the records do not give stay empty all the way through, and the exports show them as an empty
 * field or null.
 */
#include "records/uQB.Fleet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "codec/uQB.AIS_Codec.h"
#include "link/uQB.WireText.h"
#include "records/uQB.RecordFormat.h"

namespace tidewren {

namespace {

// A record with its time parsed once, for sorting and comparing. Record only points into the
// vector given to FleetSummary, which has to stay unchanged while the summary is built.
struct TDated {
  const TUnitRecord* Record;
  QDateTime Time;  // invalid for a time that is no time
};

// The configuration a record vouches for: none from an action this version does not know, and none with
// an MMSI or name that no Tidewren writes.
const TStaticValues* Configuration(const TDated& D) {
  const std::optional<TStaticValues>& Shown = ShownConfiguration(*D.Record);
  if (D.Record->Action == uaOther || !D.Time.isValid() || !Shown) return nullptr;
  const QStringList OutOfRange = UnitRecordOutOfRange(*D.Record);
  if (OutOfRange.contains(QStringLiteral("MMSI")) || OutOfRange.contains(QStringLiteral("name")))
    return nullptr;
  // An MMSI below 1 names no unit, so such a configuration is passed over and Summary goes on to
  // an older record.
  if (Shown->MMSI < 1) return nullptr;
  return &*Shown;
}

// The version the unit runs after this record: a successful update counts with the version it
// installed, a failed one with SW_Version like every other action. The result may be empty, and
// Summary then asks the next older record.
std::string FirmwareOf(const TUnitRecord& R) {
  if (R.Action == uaFirmwareUpdate && R.Success && !R.UpdateVersion.empty()) return R.UpdateVersion;
  return R.SW_Version;
}

// The position heard on the air, in degrees. AIS counts in 1/10000 of a minute, which makes 600000
// to a degree: a Latitude of 32400000 gives 54.0. Both coordinates are needed, as half a position
// is none.
std::optional<TGeoPosition> PositionOf(const TUnitRecord& R) {
  if (R.Action != uaAirCheck || !R.AirHeard || !R.AirHeard->Latitude || !R.AirHeard->Longitude)
    return std::nullopt;
  const std::int32_t Lat = *R.AirHeard->Latitude;
  const std::int32_t Lon = *R.AirHeard->Longitude;
  // A colleague's program may have stored anything; only a place on the globe is a position.
  if (Lat == AIS_LAT_NA || Lon == AIS_LON_NA || Lat < -90 * 600000 || Lat > 90 * 600000 ||
      Lon < -180 * 600000 || Lon > 180 * 600000)
    return std::nullopt;
  return TGeoPosition{Lat / 600000.0, Lon / 600000.0};
}

// Reduces one unit's records to its summary and sorts ARecords in place on the way. ARecords must
// hold at least one record, because front() is read without a check; FleetSummary makes a group
// only when it has a record to put in it.
TFleetUnit Summary(const std::string& ASerial, std::vector<TDated>& ARecords, const QDateTime& ANow,
                   const TFleetOptions& AOptions) {
  // Newest first; a record whose time is no time cannot be placed and goes last, as it came.
  std::stable_sort(ARecords.begin(), ARecords.end(), [](const TDated& L, const TDated& R) {
    if (L.Time.isValid() != R.Time.isValid()) return L.Time.isValid();
    return L.Time.isValid() && L.Time > R.Time;
  });
  TFleetUnit Unit;
  Unit.Serial = ASerial;
  // If no record has a valid time, this is the first one as it came. Its action and result are
  // still shown, but the time, the days and Overdue stay at their defaults.
  const TDated& Newest = ARecords.front();
  Unit.LastAction = std::string(RecordActionName(*Newest.Record));
  Unit.LastSuccess = Newest.Record->Success;
  Unit.LastReason = Newest.Record->Reason;
  if (Newest.Time.isValid()) {
    Unit.LastTimeUtc = Newest.Record->TimeUtc;
    Unit.LastTime = Newest.Time;
    // Whole days, cut off and not rounded: 36 hours give 1.
    Unit.DaysSince = Newest.Time.msecsTo(ANow) / 86'400'000;
    // A unit whose last record is exactly ServiceIntervalDays old is not overdue yet; it becomes
    // so a millisecond later. Any action counts as a service here, a failed one too.
    Unit.Overdue = Newest.Time.addDays(AOptions.ServiceIntervalDays) < ANow;
  }
  std::vector<TUnitRecord> WithBattery;
  WithBattery.reserve(ARecords.size());
  for (const TDated& D : ARecords) {
    const TUnitRecord& R = *D.Record;
    // The records run from newest to oldest, so the first usable value wins and the checks for an
    // empty field keep older ones from replacing it. Each field is searched for on its own:
    // firmware and configuration may come from different records.
    if (Unit.Firmware.empty() && D.Time.isValid()) Unit.Firmware = FirmwareOf(R);
    if (!Unit.Configuration)
      if (const TStaticValues* Config = Configuration(D)) Unit.Configuration = *Config;
    if (R.Action == uaAirCheck && D.Time.isValid()) {
      // The time and result belong to the newest air check, but the position to the newest one
      // that heard a valid position. A failed check today therefore does not lose the position
      // found last year.
      if (!Unit.LastAirCheck.isValid()) {
        Unit.LastAirCheck = D.Time;
        Unit.LastAirCheckSuccess = R.Success;
        Unit.LastAirCheckReason = R.Reason;
      }
      if (!Unit.Position) Unit.Position = PositionOf(R);
    }
    // The forecast reads time, action and voltage only; a whole copy of every reading would cost more than
    // the rest of the summary together.
    if (R.AccuVoltage) {
      TUnitRecord& Reading = WithBattery.emplace_back();
      Reading.TimeUtc = R.TimeUtc;
      Reading.Action = R.Action;
      Reading.AccuVoltage = R.AccuVoltage;
    }
  }
  Unit.Battery = BatteryForecast(WithBattery, AOptions.BatteryThresholdVolts);
  // Due means that the battery reaches the threshold before the next regular visit would come,
  // counted from now. A battery already at or below the threshold has its last reading as the
  // date, so it is normally due as well.
  if (Unit.Battery && Unit.Battery->Reaches)
    Unit.BatteryDue = *Unit.Battery->Reaches <= ANow.addDays(AOptions.ServiceIntervalDays);
  return Unit;
}

QString YesNo(bool AValue) {
  return AValue ? QStringLiteral("yes") : QStringLiteral("no");
}

// Five decimals of a degree are about a metre of latitude.
QString Degrees(double AValue) {
  return QString::number(AValue, 'f', 5);
}

QString IsoTime(const QDateTime& ATime) {
  return ATime.isValid() ? ATime.toUTC().toString(Qt::ISODate) : QString();
}

}  // namespace

// Gives -1, 0 or 1 for A older than, equal to or newer than B. Runs of digits are compared as
// numbers and everything else character by character: "1.10" is newer than "1.9", because 10 and 9
// are compared whole, where plain text order would put it first.
int CompareVersions(std::string_view A, std::string_view B) {
  const auto Digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  std::size_t i = 0, j = 0;
  while (i < A.size() && j < B.size()) {
    if (Digit(A[i]) && Digit(B[j])) {
      std::size_t ie = i, je = j;
      while (ie < A.size() && Digit(A[ie])) ++ie;
      while (je < B.size() && Digit(B[je])) ++je;
      // "007" is cut to "7". For a run of zeros only, the search finds nothing and returns npos,
      // which min brings down to the length; "0" and "00" both become empty and compare equal.
      std::string_view NA = A.substr(i, ie - i), NB = B.substr(j, je - j);
      // Numbers of any length, without overflow: leading zeros off, then the longer is the larger.
      NA.remove_prefix(std::min(NA.find_first_not_of('0'), NA.size()));
      NB.remove_prefix(std::min(NB.find_first_not_of('0'), NB.size()));
      if (NA.size() != NB.size()) return NA.size() < NB.size() ? -1 : 1;
      // With equal lengths and no leading zeros, text order is number order.
      if (const int c = NA.compare(NB); c != 0) return c < 0 ? -1 : 1;
      i = ie;
      j = je;
      continue;
    }
    // A pre-release mark ("-rc1", "b") comes before the release that has none.
    const bool AMark = A[i] == '-' || std::isalpha(static_cast<unsigned char>(A[i]));
    const bool BMark = B[j] == '-' || std::isalpha(static_cast<unsigned char>(B[j]));
    // With "1.0b" against "1.0.1" the first difference is "b" against ".": only the first is a
    // mark, so "1.0b" is older. Two marks, or two characters that are none, go by character code,
    // which makes the comparison sensitive to case.
    if (A[i] != B[j]) {
      if (AMark != BMark) return AMark ? -1 : 1;
      return static_cast<unsigned char>(A[i]) < static_cast<unsigned char>(B[j]) ? -1 : 1;
    }
    ++i;
    ++j;
  }
  // Both are used up without a difference. The texts need not be identical: "1.01" and "1.1" end
  // here too.
  if (i == A.size() && j == B.size()) return 0;
  // What is left decides: a further number makes a later version, a mark an earlier one.
  if (i == A.size()) {
    // A ended first. Against "1.0.1", "1.0" is older and gives -1; against "1.0-rc1" it is the
    // release and gives 1. The lines after this block are the mirror image for B ending first.
    const char c = B[j];
    return c == '-' || std::isalpha(static_cast<unsigned char>(c)) ? 1 : -1;
  }
  const char c = A[i];
  return c == '-' || std::isalpha(static_cast<unsigned char>(c)) ? -1 : 1;
}

// Works in passes that depend on each other: group by serial, summarise, sort, find the newest
// firmware, and only then mark the units behind it. Every age and due date is measured against
// ANowUtc, so the same records and time give the same result.
TFleet FleetSummary(const std::vector<TUnitRecord>& ARecords, const QDateTime& ANowUtc,
                    const TFleetOptions& AOptions) {
  TFleet Fleet;
  Fleet.Now = ANowUtc.toUTC();
  Fleet.Options = AOptions;
  std::unordered_map<std::string, std::vector<TDated>> BySerial;
  // The units in order of first appearance, since the map has none of its own. The pointers to its
  // keys stay valid while it grows, because a rehash does not move the elements of an
  // unordered_map.
  std::vector<const std::string*> Order;
  for (const TUnitRecord& R : ARecords) {
    // Without a serial number a record cannot be assigned to a unit; grouping all such records
    // would make one unit out of several.
    if (R.Serial.empty()) continue;
    auto [It, New] = BySerial.try_emplace(R.Serial);
    if (New) Order.push_back(&It->first);
    It->second.push_back(
        {&R, QDateTime::fromString(
                 QString::fromLatin1(R.TimeUtc.data(), static_cast<qsizetype>(R.TimeUtc.size())),
                 Qt::ISODateWithMs)
                 .toUTC()});
  }
  for (const std::string* Serial : Order)
    Fleet.Units.push_back(Summary(*Serial, BySerial[*Serial], Fleet.Now, AOptions));
  // Last serviced first, units without a valid time at the end, and equal times by serial number,
  // so the order does not depend on how the records came.
  std::stable_sort(Fleet.Units.begin(), Fleet.Units.end(), [](const TFleetUnit& L, const TFleetUnit& R) {
    if (L.LastTime.isValid() != R.LastTime.isValid()) return L.LastTime.isValid();
    if (L.LastTime != R.LastTime) return L.LastTime > R.LastTime;
    return L.Serial < R.Serial;
  });
  for (const TFleetUnit& Unit : Fleet.Units)
    if (!Unit.Firmware.empty() &&
        (Fleet.NewestFirmware.empty() || CompareVersions(Unit.Firmware, Fleet.NewestFirmware) > 0))
      Fleet.NewestFirmware = Unit.Firmware;
  // The yardstick is the newest version found in this fleet, not the newest one released. With
  // units on 1.9, 1.10 and 1.10, one is behind. A unit with unknown firmware is not counted as
  // behind.
  for (TFleetUnit& Unit : Fleet.Units) {
    Unit.FirmwareBehind = !Unit.Firmware.empty() && CompareVersions(Unit.Firmware, Fleet.NewestFirmware) < 0;
    if (Unit.FirmwareBehind) ++Fleet.Behind;
  }
  return Fleet;
}

// Filters narrow each other: a unit has to meet every one that is set, and with 0 every unit
// matches.
bool FleetUnitMatches(const TFleetUnit& U, unsigned AFilters) {
  if ((AFilters & ffOverdue) && !U.Overdue) return false;
  if ((AFilters & ffFailing) && U.LastSuccess) return false;
  if ((AFilters & ffOlderFirmware) && !U.FirmwareBehind) return false;
  if ((AFilters & ffBatteryDue) && !U.BatteryDue) return false;
  return true;
}

// Units without a known configuration are left out, so an index into this list is not an index
// into AFleet.Units.
std::vector<TSlotUnit> FleetSlotUnits(const TFleet& AFleet) {
  std::vector<TSlotUnit> Units;
  for (const TFleetUnit& U : AFleet.Units)
    if (U.Configuration) Units.push_back({U.Serial, *U.Configuration, U.Position});
  return Units;
}

// The unit as it would be after the write: the new configuration, at the position on record for
// this serial. With an empty or unknown serial the position stays unknown.
TSlotUnit FleetSlotCandidate(const TFleet& AFleet, const std::string& ASerial, const TStaticValues& AConfig) {
  TSlotUnit Candidate{ASerial, AConfig, std::nullopt};
  for (const TFleetUnit& U : AFleet.Units)
    if (!ASerial.empty() && U.Serial == ASerial) Candidate.Position = U.Position;
  return Candidate;
}

// The question to put to the user before a schedule is written, or an empty text when there is
// nothing to ask. The unit called AReplaced is taken out of the comparison, so its slots can be
// taken over without a question.
QString SlotClashQuestion(const TFleet& AFleet, const std::string& ASerial, const TStaticValues& AConfig,
                          const std::string& AReplaced) {
  // Minute, start slot and interval on both channels make up the schedule. A new name or MMSI
  // alone does not change it.
  const auto SameSchedule = [&AConfig](const TStaticValues& AOld) {
    return AOld.UTC_Min_A == AConfig.UTC_Min_A && AOld.StartSlot_A == AConfig.StartSlot_A &&
           AOld.Interval_A == AConfig.Interval_A && AOld.UTC_Min_B == AConfig.UTC_Min_B &&
           AOld.StartSlot_B == AConfig.StartSlot_B && AOld.Interval_B == AConfig.Interval_B;
  };
  // If the unit already has this schedule on record, writing it again brings no new clash, and the
  // user is not asked.
  for (const TFleetUnit& U : AFleet.Units)
    if (!ASerial.empty() && U.Serial == ASerial && U.Configuration && SameSchedule(*U.Configuration))
      return {};

  std::vector<TSlotUnit> Others = FleetSlotUnits(AFleet);
  if (!AReplaced.empty())
    std::erase_if(Others, [&AReplaced](const TSlotUnit& AUnit) { return AUnit.Serial == AReplaced; });
  const TSlotClashes Clashes = ClashesWith(Others, FleetSlotCandidate(AFleet, ASerial, AConfig));
  if (Clashes.Count() == 0) return {};
  constexpr std::size_t kNamed = 5;
  QStringList Lines;
  // Near clashes come first, then those at unknown distance, then the distant ones, so the five
  // named are the ones that matter most. The break leaves only the inner loop; the remaining
  // groups stop at the same check on their first entry.
  for (const std::vector<TSlotClash>* Group : {&Clashes.Near, &Clashes.Unknown, &Clashes.Apart})
    for (const TSlotClash& Clash : *Group) {
      if (Lines.size() == static_cast<qsizetype>(kNamed)) break;
      // Clash.First is a position in Others as it was given to ClashesWith, so Others must not be
      // changed between that call and this loop.
      const TSlotUnit& Other = Others[Clash.First];
      QString Where = QStringLiteral("position unknown");
      if (Clash.DistanceNM) {
        Where = QStringLiteral("%1 NM away").arg(*Clash.DistanceNM, 0, 'f', 1);
        if (*Clash.DistanceNM > CLASH_NEAR_NM) Where += QStringLiteral(", less likely to disturb");
      }
      QStringList Meets;
      for (const std::string& Line : ClashLines(Clash)) Meets << QString::fromStdString(Line);
      Lines << QStringLiteral("- %1 (MMSI %2, \"%3\"), %4: %5")
                   .arg(PrintableText(FromDeviceText(Other.Serial)))
                   .arg(Other.Config.MMSI)
                   .arg(PrintableText(FromDeviceText(SignificantAtoNName(Other.Config.Name))), Where,
                        Meets.join(QStringLiteral("; ")));
    }
  // Taken before the closing line is added, while Lines holds named units only: 8 clashes with 5
  // named leave 3.
  const std::size_t Rest = Clashes.Count() - static_cast<std::size_t>(Lines.size());
  if (Rest > 0) Lines << QStringLiteral("- and %1 more (see Fleet… > Slot plan)").arg(Rest);
  return QStringLiteral("This schedule transmits in the same slots as %1 on record:\n")
             .arg(Clashes.Count() == 1 ? QStringLiteral("another unit")
                                       : QStringLiteral("%1 other units").arg(Clashes.Count())) +
         Lines.join(QLatin1Char('\n'));
}

// The columns must keep the order of the fields in FleetCsvRow, as nothing but the position ties a
// value to its name.
QString FleetCsvHeader() {
  return QStringLiteral(
      "serial,mmsi,name,last_service,days_since,overdue,last_action,last_result,last_reason,firmware,"
      "firmware_behind,battery_voltage,battery_volts_per_day,battery_reaches,battery_due,latitude,longitude,"
      "last_air_check,air_check_result");
}

// One line without a line end. An empty field means not known, but the yes and no columns have no
// such state: battery_due also says "no" for a unit without any reading.
QString FleetCsvRow(const TFleetUnit& U) {
  const std::optional<TStaticValues>& C = U.Configuration;
  const std::optional<TBatteryForecast>& B = U.Battery;
  const QStringList Row = {CsvText(FromDeviceText(U.Serial)),
                           C ? QString::number(C->MMSI) : QString(),
                           C ? CsvText(FromDeviceText(SignificantAtoNName(C->Name))) : QString(),
                           CsvText(FromDeviceText(U.LastTimeUtc)),
                           U.DaysSince ? QString::number(*U.DaysSince) : QString(),
                           YesNo(U.Overdue),
                           CsvText(FromRecordText(U.LastAction)),
                           U.LastSuccess ? QStringLiteral("ok") : QStringLiteral("failed"),
                           CsvText(FromRecordText(U.LastReason)),
                           CsvText(FromDeviceText(U.Firmware)),
                           YesNo(U.FirmwareBehind),
                           B ? QString::number(B->LastVolts, 'f', 2) : QString(),
                           B && B->VoltsPerDay ? QString::number(*B->VoltsPerDay, 'f', 4) : QString(),
                           B && B->Reaches ? B->Reaches->toUTC().date().toString(Qt::ISODate) : QString(),
                           YesNo(U.BatteryDue),
                           U.Position ? Degrees(U.Position->Latitude) : QString(),
                           U.Position ? Degrees(U.Position->Longitude) : QString(),
                           IsoTime(U.LastAirCheck),
                           U.LastAirCheck.isValid()
                               ? (U.LastAirCheckSuccess ? QStringLiteral("ok") : QStringLiteral("failed"))
                               : QString()};
  QStringList Fields;
  for (const QString& Field : Row) Fields << CsvField(Field);
  return Fields.join(QLatin1Char(','));
}

// AFilters chooses only which units are listed. The newest firmware and the number of units behind
// still describe the whole fleet.
QByteArray FleetJson(const TFleet& AFleet, unsigned AFilters) {
  // Both arguments are worked out before the call, even when AHas is false. That is why the calls
  // below use value_or or a condition of their own and do not simply dereference an optional that
  // may be empty.
  const auto OrNull = [](bool AHas, const QJsonValue& AValue) { return AHas ? AValue : QJsonValue(); };
  QJsonArray Units;
  for (const TFleetUnit& U : AFleet.Units) {
    if (!FleetUnitMatches(U, AFilters)) continue;
    const std::optional<TBatteryForecast>& B = U.Battery;
    QJsonObject Battery;
    if (B) {
      Battery = {{"voltage", B->LastVolts},
                 {"time", IsoTime(B->LastTime)},
                 {"readings", static_cast<qint64>(B->Readings)},
                 {"volts_per_day", OrNull(B->VoltsPerDay.has_value(), B->VoltsPerDay.value_or(0))},
                 {"reaches", OrNull(B->Reaches.has_value(), B->Reaches ? IsoTime(*B->Reaches) : QString())},
                 {"due", U.BatteryDue}};
    }
    // Unknown values are written as null and not left out, so each unit has the same keys.
    QJsonObject Unit{
        {"serial", FromDeviceText(U.Serial)},
        {"configuration", OrNull(U.Configuration.has_value(),
                                 U.Configuration ? StaticValuesJson(*U.Configuration) : QJsonObject())},
        {"last_service", OrNull(U.LastTime.isValid(), FromDeviceText(U.LastTimeUtc))},
        {"days_since", OrNull(U.DaysSince.has_value(), static_cast<qint64>(U.DaysSince.value_or(0)))},
        {"overdue", U.Overdue},
        {"last_action", FromRecordText(U.LastAction)},
        {"last_success", U.LastSuccess},
        {"last_reason", FromRecordText(U.LastReason)},
        {"firmware", OrNull(!U.Firmware.empty(), FromDeviceText(U.Firmware))},
        {"firmware_behind", U.FirmwareBehind},
        {"battery", OrNull(B.has_value(), Battery)},
        {"position",
         OrNull(U.Position.has_value(), U.Position ? QJsonObject{{"latitude", U.Position->Latitude},
                                                                 {"longitude", U.Position->Longitude}}
                                                   : QJsonObject())},
        {"last_air_check",
         OrNull(U.LastAirCheck.isValid(), QJsonObject{{"time", IsoTime(U.LastAirCheck)},
                                                      {"success", U.LastAirCheckSuccess},
                                                      {"reason", FromRecordText(U.LastAirCheckReason)}})},
    };
    Units.append(Unit);
  }
  const QJsonObject Fleet{
      {"now", IsoTime(AFleet.Now)},
      {"service_interval_days", AFleet.Options.ServiceIntervalDays},
      {"battery_threshold_volts", AFleet.Options.BatteryThresholdVolts},
      {"newest_firmware", OrNull(!AFleet.NewestFirmware.empty(), FromDeviceText(AFleet.NewestFirmware))},
      {"units_behind", static_cast<qint64>(AFleet.Behind)},
      {"units", Units}};
  return QJsonDocument(Fleet).toJson(QJsonDocument::Indented);
}

}  // namespace tidewren
