/*
 * Prints two reports from the unit register on the terminal or as JSON: the state of each unit,
 * also available as CSV, and the slot reservations of the units with the clashes between them.
 * Both start from one summary of the register's whole history, and both end with exDevice when
 * that cannot be read. The fleet report passes the summary's units through the caller's filters.
 * The slot report derives a list of configured units, finds clashes in that list, and refers back
 * to it by index, so the list must stay unchanged until the output is done.
 */
#include "cli/CliFleet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cstdio>
#include <optional>
#include <vector>

#include "cli/CliRegister.h"
#include "cli/CliSession.h"
#include "device/uQB.AtoN_WriteCheck.h"
#include "device/uQB.SlotPlan.h"
#include "link/uQB.WireText.h"
#include "records/uQB.Fleet.h"
#include "records/uQB.RecordFormat.h"
#include "settings/uQB.Settings.h"

namespace tidewren {

namespace {

// The day is taken in UTC, so the same record shows the same date on every machine: half past
// midnight at UTC+2 prints as the day before.
QString Date(const QDateTime& ATime) {
  return ATime.toUTC().toString(QStringLiteral("yyyy-MM-dd"));
}

// Latitude comes first, and the sign stands in for a hemisphere letter: 54.5 and -10.123456 give
// "54.50000 -10.12346".
QString Position(const TGeoPosition& AAt) {
  return QStringLiteral("%1 %2").arg(AAt.Latitude, 0, 'f', 5).arg(AAt.Longitude, 0, 'f', 5);
}

// The whole register, after the team's latest records; absent (and said) when it cannot be read.
std::optional<TFleet> ReadFleet() {
  TCliRegister Register;
  Register.Sync();
  const std::vector<TUnitRecord> Records = Register.Register().History();
  // Asked after History, so that a failed read is told apart from a register that is merely empty;
  // the latter goes on and gives a fleet without units.
  if (!Register.Register().LastError().isEmpty()) {
    PrintErr(QStringLiteral("Register: %1").arg(Register.Register().LastError()));
    return std::nullopt;
  }
  // The limits travel on inside the summary, and RunFleet prints them from there, so the figures
  // shown are the ones the units were judged by.
  TFleetOptions Options;
  Options.ServiceIntervalDays = ServiceIntervalDays();
  Options.BatteryThresholdVolts = BatteryThresholdVolts();
  return FleetSummary(Records, QDateTime::currentDateTimeUtc(), Options);
}

// Builds one line from parts joined by two spaces. Only the first three are padded columns; later
// parts are left out when the unit has no such data, so they do not line up between units.
QString UnitLine(const TFleetUnit& U, double AThreshold) {
  QStringList Parts;
  const std::optional<TStaticValues>& C = U.Configuration;
  // Without a configuration the MMSI and name become blanks of full width, which keeps the next
  // part in its column. leftJustified does not cut, so a serial of 12 characters shifts the rest
  // of its line by two.
  Parts << FromDeviceText(U.Serial).leftJustified(10)
        << (C ? QString::number(C->MMSI) : QString()).leftJustified(9)
        << (C ? FromDeviceText(SignificantAtoNName(C->Name)) : QString()).leftJustified(20);
  // DaysSince is dereferenced on the strength of a valid LastTime alone, so the summary must set
  // the two together.
  Parts << (U.LastTime.isValid() ? QStringLiteral("%1 (%2 days%3)")
                                       .arg(Date(U.LastTime))
                                       .arg(*U.DaysSince)
                                       .arg(U.Overdue ? QStringLiteral(", OVERDUE") : QString())
                                 : QStringLiteral("no time on record"));
  QString Result =
      FromRecordText(U.LastAction) + (U.LastSuccess ? QStringLiteral(" ok") : QStringLiteral(" FAILED"));
  if (!U.LastSuccess && !U.LastReason.empty())
    Result += QStringLiteral(" (%1)").arg(FromRecordText(U.LastReason));
  Parts << Result;
  if (!U.Firmware.empty())
    Parts << QStringLiteral("firmware %1%2")
                 .arg(FromDeviceText(U.Firmware), U.FirmwareBehind ? QStringLiteral(" (older)") : QString());
  if (U.Battery) {
    QString Battery = QStringLiteral("battery ") + ShownVolts(U.Battery->LastVolts);
    // Without a forecast only the last voltage is shown. AThreshold has to be the limit the
    // forecast was made with, which is why the caller takes it from the same fleet's options.
    if (U.Battery->Reaches)
      Battery += QStringLiteral(", %1 V by %2%3")
                     .arg(AThreshold, 0, 'f', 2)
                     .arg(Date(*U.Battery->Reaches))
                     .arg(U.BatteryDue ? QStringLiteral(" (DUE)") : QString());
    Parts << Battery;
  }
  if (U.Position) Parts << QStringLiteral("at %1").arg(Position(*U.Position));
  if (U.LastAirCheck.isValid())
    Parts << QStringLiteral("air check %1 %2")
                 .arg(Date(U.LastAirCheck),
                      U.LastAirCheckSuccess ? QStringLiteral("ok") : QStringLiteral("FAILED"));
  return Parts.join(QStringLiteral("  "));
}

QString UnitName(const TSlotUnit& AUnit) {
  return QStringLiteral("%1 %2 %3")
      .arg(FromDeviceText(AUnit.Serial))
      .arg(AUnit.Config.MMSI)
      .arg(FromDeviceText(SignificantAtoNName(AUnit.Config.Name)));
}

// First and Second of a clash are indexes into AUnits, so this must be the very list the clashes
// were found in, in the same order. Clashes print in the order they are given; nothing is sorted
// here.
void PrintClashes(const std::vector<TSlotUnit>& AUnits, const std::vector<TSlotClash>& AClashes) {
  for (const TSlotClash& Clash : AClashes) {
    QString Line =
        QStringLiteral("  %1  and  %2").arg(UnitName(AUnits[Clash.First]), UnitName(AUnits[Clash.Second]));
    if (Clash.DistanceNM) Line += QStringLiteral("  %1 NM").arg(*Clash.DistanceNM, 0, 'f', 1);
    PrintOut(PrintableText(Line));
    for (const std::string& Meets : ClashLines(Clash))
      PrintOut(QStringLiteral("    ") + FromDeviceText(Meets));
  }
}

QJsonArray Numbers(const std::vector<std::int32_t>& AValues) {
  QJsonArray Array;
  for (const std::int32_t Value : AValues) Array.append(Value);
  return Array;
}

// Follows the same index rule as PrintClashes. Serials and MMSIs are pairs in the same order, so
// entry 0 of both belongs to the first unit. An unknown distance is written as null, so the key is
// present in every clash.
QJsonArray ClashesJson(const std::vector<TSlotUnit>& AUnits, const std::vector<TSlotClash>& AClashes) {
  QJsonArray Array;
  for (const TSlotClash& Clash : AClashes) {
    QJsonArray Channels;
    for (const TClashChannel& C : Clash.Channels)
      Channels.append(QJsonObject{{"channel", QString(QLatin1Char(ChannelLetter(C.Channel)))},
                                  {"minutes", Numbers(C.Minutes)},
                                  {"slots", Numbers(C.Slots)}});
    const TSlotUnit& A = AUnits[Clash.First];
    const TSlotUnit& B = AUnits[Clash.Second];
    Array.append(QJsonObject{{"serials", QJsonArray{FromDeviceText(A.Serial), FromDeviceText(B.Serial)}},
                             {"mmsi", QJsonArray{A.Config.MMSI, B.Config.MMSI}},
                             {"distance_nm", Clash.DistanceNM ? QJsonValue(*Clash.DistanceNM) : QJsonValue()},
                             {"channels", Channels}});
  }
  return Array;
}

}  // namespace

// JSON wins when both formats are asked for. Overdue units, failed checks or low batteries do not
// change the exit code; only an unreadable register does.
int RunFleet(const TFleetArgs& AArgs) {
  const std::optional<TFleet> Fleet = ReadFleet();
  if (!Fleet) return exDevice;
  if (AArgs.Json) {
    std::fputs(FleetJson(*Fleet, AArgs.Filters).constData(), stdout);
    std::fflush(stdout);
    return exOK;
  }
  // The header is printed even when no unit matches, so a reader of the CSV gets its column names
  // in any case.
  if (AArgs.Csv) {
    PrintOut(FleetCsvHeader());
    for (const TFleetUnit& U : Fleet->Units)
      if (FleetUnitMatches(U, AArgs.Filters)) PrintOut(FleetCsvRow(U));
    return exOK;
  }
  // Comes after the JSON and CSV branches, so an empty register still gives those readers their
  // usual format. The notice goes to the error stream, leaving standard output empty.
  if (Fleet->Units.empty()) {
    PrintErr(QStringLiteral("No units."));
    return exOK;
  }
  // The counts cover the whole fleet, not just the units that pass the filters: with 12 units and
  // a filter that matches 2, the headline says 12 and two lines follow.
  PrintOut(PrintableText(
      QStringLiteral("%1 unit%2; newest firmware %3, %4 unit%5 behind it; service interval %6 days, battery "
                     "threshold %7 V")
          .arg(Fleet->Units.size())
          .arg(Fleet->Units.size() == 1 ? "" : "s")
          .arg(Fleet->NewestFirmware.empty() ? QStringLiteral("unknown")
                                             : FromDeviceText(Fleet->NewestFirmware))
          .arg(Fleet->Behind)
          .arg(Fleet->Behind == 1 ? "" : "s")
          .arg(Fleet->Options.ServiceIntervalDays)
          .arg(Fleet->Options.BatteryThresholdVolts, 0, 'f', 2)));
  for (const TFleetUnit& U : Fleet->Units)
    // Whatever another program put in a record reaches the terminal as text, never as its commands.
    if (FleetUnitMatches(U, AArgs.Filters))
      PrintOut(PrintableText(UnitLine(U, Fleet->Options.BatteryThresholdVolts)));
  return exOK;
}

// Finding clashes is a normal result and returns exOK, so a script has to look at the output, not
// the exit code, to learn of them.
int RunSlots(bool AJson) {
  const std::optional<TFleet> Fleet = ReadFleet();
  if (!Fleet) return exDevice;
  const std::vector<TSlotUnit> Units = FleetSlotUnits(*Fleet);
  const TSlotClashes Clashes = FindClashes(Units);
  if (AJson) {
    QJsonArray Plans;
    for (const TSlotUnit& U : Units) {
      QJsonArray Channels;
      for (const TChannelPlan& P : UnitSlotPlan(U.Config)) {
        QJsonArray Reservations;
        for (const TSlotReservation& R : P.Reservations)
          Reservations.append(
              QJsonObject{{"slot", R.Slot}, {"slots", R.Slots}, {"minutes", Numbers(R.Minutes)}});
        // A channel without a plan is still listed, with the reason in no_plan; otherwise that key
        // is null. The interval in minutes is likewise null when there is none.
        Channels.append(QJsonObject{
            {"channel", QString(QLatin1Char(ChannelLetter(P.Channel)))},
            {"utc_minute", P.Schedule.UTC_Minute},
            {"start_slot", P.Schedule.StartSlot},
            {"interval", P.Schedule.Interval},
            {"no_plan", P.NoPlan.empty() ? QJsonValue() : QJsonValue(FromDeviceText(P.NoPlan))},
            {"interval_minutes", P.IntervalMinutes ? QJsonValue(*P.IntervalMinutes) : QJsonValue()},
            {"reservations", Reservations}});
      }
      Plans.append(
          QJsonObject{{"serial", FromDeviceText(U.Serial)},
                      {"mmsi", U.Config.MMSI},
                      {"name", FromDeviceText(SignificantAtoNName(U.Config.Name))},
                      {"position", U.Position ? QJsonValue(QJsonObject{{"latitude", U.Position->Latitude},
                                                                       {"longitude", U.Position->Longitude}})
                                              : QJsonValue()},
                      {"channels", Channels}});
    }
    // All three groups are written even when empty, so a reader can rely on the keys.
    const QJsonObject Json{{"units", Plans},
                           {"clashes", QJsonObject{{"near", ClashesJson(Units, Clashes.Near)},
                                                   {"position_unknown", ClashesJson(Units, Clashes.Unknown)},
                                                   {"apart", ClashesJson(Units, Clashes.Apart)}}}};
    std::fputs(QJsonDocument(Json).toJson(QJsonDocument::Indented).constData(), stdout);
    // Pushes the text out before returning, since standard output is usually buffered when it goes
    // to a file or pipe.
    std::fflush(stdout);
    return exOK;
  }
  if (Units.empty()) {
    PrintErr(QStringLiteral("No unit's configuration on record."));
    return exOK;
  }
  PrintOut(QStringLiteral("Reservations (channel: start slot, slots, minutes of the hour):"));
  for (const TSlotUnit& U : Units) {
    PrintOut(PrintableText(UnitName(U)));
    for (const TChannelPlan& P : UnitSlotPlan(U.Config))
      for (const std::string& Line : ChannelPlanLines(P))
        PrintOut(QStringLiteral("  ") + FromDeviceText(Line));
  }
  // Goes through the fleet's units, not the slot list, to name those without a configuration: they
  // have no reservations above and cannot appear among the clashes below.
  QStringList Without;
  for (const TFleetUnit& U : Fleet->Units)
    if (!U.Configuration) Without << FromDeviceText(U.Serial);
  if (!Without.isEmpty())
    PrintOut(PrintableText(
        QStringLiteral("No configuration on record: %1").arg(Without.join(QStringLiteral(", ")))));
  PrintOut(QString());
  if (Clashes.Count() == 0) {
    PrintOut(QStringLiteral("No clashes: no two units share a slot on the same channel."));
    return exOK;
  }
  // The total stands in the heading, and each group follows only if it has entries. The distance
  // in the group headings comes from CLASH_NEAR_NM, so the text follows a change of that limit.
  PrintOut(QStringLiteral("Clashes, units whose slots meet on the same channel (%1):").arg(Clashes.Count()));
  if (!Clashes.Near.empty()) {
    PrintOut(QStringLiteral("Within %1 NM, nearest first:").arg(CLASH_NEAR_NM, 0, 'f', 0));
    PrintClashes(Units, Clashes.Near);
  }
  if (!Clashes.Unknown.empty()) {
    PrintOut(QStringLiteral("Position of one or both unknown:"));
    PrintClashes(Units, Clashes.Unknown);
  }
  if (!Clashes.Apart.empty()) {
    PrintOut(QStringLiteral("More than %1 NM apart, less likely to disturb each other:")
                 .arg(CLASH_NEAR_NM, 0, 'f', 0));
    PrintClashes(Units, Clashes.Apart);
  }
  return exOK;
}

}  // namespace tidewren
