/*
 * Builds the sections of a unit's service report from its register records and renders them as
 * text. ServiceReport filters and sorts the records of one unit and one UTC day through
 * VisitRecords, then passes that list to one builder per section. The builders rely on the list
 * being non-empty, oldest first and free of invalid times, because they take its front and back
 * and print times unchecked. The battery section also gets the unit's records of other days, for
 * the trend. MakePrintable runs last over the assembled report, and ServiceReportText then only
 * joins what is there.
 */
#include "records/uQB.ServiceReport.h"

#include <QDateTime>
#include <algorithm>
#include <limits>

#include "device/uQB.AtoN_WriteCheck.h"
#include "link/uQB.WireText.h"
#include "records/uQB.BatteryTrend.h"
#include "records/uQB.RecordFormat.h"
#include "settings/uQB.Settings.h"

namespace tidewren {

namespace {

// Converting to UTC decides which day a record belongs to: 2026-12-15T01:30:00.000+02:00 becomes
// 23:30 on the 14th and counts for the 14th. A text that does not parse gives a null QDateTime,
// which the callers that select records test with isValid.
QDateTime TimeOf(const TUnitRecord& R) {
  const QDateTime Time = QDateTime::fromString(FromDeviceText(R.TimeUtc), Qt::ISODateWithMs);
  return Time.isValid() ? Time.toUTC() : QDateTime();
}

// The suffix is plain text and converts nothing, so the argument must already be in UTC, as TimeOf
// returns it.
QString ClockTime(const QDateTime& ATime) {
  return ATime.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" UTC");
}

QString ActionText(const TUnitRecord& R) {
  return R.Action == uaOther ? FromRecordText(R.OtherAction) : FromDeviceText(UnitActionName(R.Action));
}

// A voltage the office set (the threshold), to the hundredth as it was typed.
QString Volts(double AVolts) {
  // Fixed notation with two decimals: a threshold of 11.5 reads "11.50 V".
  return QStringLiteral("%1 V").arg(AVolts, 0, 'f', 2);
}

// Keeps a row in the report when its value is missing, so that a gap in the record is visible to
// the reader.
QString OrNotRecorded(const QString& AText) {
  return AText.isEmpty() ? QStringLiteral("not recorded") : AText;
}

// What the device said back that makes the result a result: a write is only done once read back.
QString Confirmed(const TUnitRecord& R) {
  // Asked before Success, so that an action this program does not know is never reported as
  // confirmed, even when its record says it succeeded.
  if (R.Action == uaOther) return QStringLiteral("recorded by a newer Tidewren; not known here");
  if (!R.Success) {
    // A failed air check with something heard is a finding of its own: the unit did transmit, but
    // not what it stores. A failed check that heard nothing falls through to "nothing", like any
    // other failure.
    if (R.Action == uaAirCheck && R.AirHeard)
      return QStringLiteral("its broadcast differs from what it stores");
    return QStringLiteral("nothing");
  }
  // There is no default label, so a compiler that warns about unhandled enumerators points here
  // when an action is added. uaOther has already returned above and is listed just to keep the
  // switch complete.
  switch (R.Action) {
    case uaRead:
      return QStringLiteral("static data, battery and versions read");
    case uaWrite:
      return QStringLiteral("read back: the device holds every value written");
    case uaFirmwareUpdate:
      return QStringLiteral("the bootloader took the whole file and restarted (\"Restarting\")");
    case uaIdentityWrite:
      return QStringLiteral("the device acknowledged the identity block");
    case uaFactoryReset:
      return QStringLiteral("the device acknowledged the factory reset");
    case uaAirCheck:
      return QStringLiteral("its broadcast agrees with what it stores");
    case uaOther:
      break;
  }
  return {};
}

// What the unit held as the operation found it: a read's values are its After, an air check's Before is
// what the unit stores (its After is what was on the air).
const std::optional<TStaticValues>& FoundConfiguration(const TUnitRecord& R) {
  // The function returns a reference, so "nothing" needs an object that outlives the call. The
  // other results refer into R, which the caller must keep alive while using them.
  static const std::optional<TStaticValues> kNone;
  if (R.Action == uaOther) return kNone;
  return R.Before ? R.Before : ShownConfiguration(R);
}

// The counterpart of FoundConfiguration for the end of an operation: it skips the preference for
// Before. For a write that holds both, Found gives the old values and Left whatever
// ShownConfiguration picks.
const std::optional<TStaticValues>& LeftConfiguration(const TUnitRecord& R) {
  static const std::optional<TStaticValues> kNone;
  if (R.Action == uaOther) return kNone;
  return ShownConfiguration(R);
}

// Returns some value that differs from AValue: 5 gives 6. At the top of the range it steps down,
// 2147483647 to 2147483646, because signed overflow is undefined.
std::int32_t Other(std::int32_t AValue) {
  return AValue == std::numeric_limits<std::int32_t>::max() ? AValue - 1 : AValue + 1;
}

// Every field of the configuration in the panel's words, in the panel's order: the comparison the
// history uses, against values that differ in every field, so that a field's wording has one home.
std::vector<TStaticDiff> PanelFields(const TStaticValues& AValues) {
  // ConfigurationChanges reports differences, so every field must differ to be listed. A field
  // added to TStaticValues needs its line here too, or it is listed just when it happens to differ
  // from the default. Callers use Field and Written, which describe AValues; Held describes these
  // made-up values and must not be shown.
  TStaticValues Unlike;
  Unlike.MMSI = Other(AValues.MMSI);
  // Emptiness is judged by the significant part of the name, so a name with nothing significant in
  // it is set against "X" and any other against the empty name.
  Unlike.Name = SignificantAtoNName(AValues.Name).empty() ? "X" : "";
  Unlike.Typ = Other(AValues.Typ);
  Unlike.UTC_Min_A = Other(AValues.UTC_Min_A);
  Unlike.StartSlot_A = Other(AValues.StartSlot_A);
  Unlike.Interval_A = Other(AValues.Interval_A);
  Unlike.UTC_Min_B = Other(AValues.UTC_Min_B);
  Unlike.StartSlot_B = Other(AValues.StartSlot_B);
  Unlike.Interval_B = Other(AValues.Interval_B);
  return ConfigurationChanges(AValues, Unlike);
}

// Keeps the order of first appearance and drops empty texts: "anna", "", "ben", "anna" gives
// "anna, ben". With nothing left the result is empty, which OrNotRecorded turns into words.
QString Distinct(const QStringList& AValues) {
  QStringList Seen;
  for (const QString& Value : AValues)
    if (!Value.isEmpty() && !Seen.contains(Value)) Seen << Value;
  return Seen.join(QStringLiteral(", "));
}

// AVisit must not be empty and must be sorted by time, since front and back are taken as the start
// and end of the visit.
TReportSection VisitSection(const std::vector<TUnitRecord>& AVisit, const QDate& ADate) {
  TReportSection S;
  S.Title = QStringLiteral("Visit");
  S.Rows.push_back({QStringLiteral("Date"), ADate.toString(Qt::ISODate) + QStringLiteral(" (UTC)")});
  const QString First = ClockTime(TimeOf(AVisit.front()));
  const QString Last = ClockTime(TimeOf(AVisit.back()));
  // Compared as shown, to the second: operations at 08:54:10.100 and 08:54:10.900 give one time,
  // not a range from a time to itself.
  S.Rows.push_back({QStringLiteral("Time"), First == Last ? First : First + QStringLiteral(" to ") + Last});
  int Failed = 0;
  QStringList Technicians, Computers;
  for (const TUnitRecord& R : AVisit) {
    if (!R.Success) ++Failed;
    Technicians << FromRecordText(R.Technician);
    const QString Host = FromRecordText(R.Host), Port = FromRecordText(R.Port);
    // The port is part of the entry, so one computer used with two ports is listed twice. The
    // two-argument form of arg fills both places in one pass, so a "%2" inside a host name stays
    // as it is.
    Computers << (Port.isEmpty() ? Host : QStringLiteral("%1, port %2").arg(Host, Port));
  }
  QString Operations = QString::number(AVisit.size());
  if (Failed > 0) Operations += QStringLiteral(", %1 failed").arg(Failed);
  // The third value is the row's flag: five operations with two failures read "5, 2 failed" and
  // are flagged.
  S.Rows.push_back({QStringLiteral("Operations"), Operations, Failed > 0});
  S.Rows.push_back({QStringLiteral("Technician"), OrNotRecorded(Distinct(Technicians))});
  S.Rows.push_back({QStringLiteral("Computer"), OrNotRecorded(Distinct(Computers))});
  return S;
}

TReportSection UnitSection(const std::vector<TUnitRecord>& AVisit) {
  TReportSection S;
  S.Title = QStringLiteral("Unit");
  const TUnitRecord& Last = AVisit.back();
  // The firmware a unit came with and the one it left with differ after an update.
  QStringList Firmware;
  // Each version is compared with the one before it, not with the whole list as Distinct does, so
  // going from 1.0 to 1.1 and back shows as three steps. Records without a version are passed
  // over.
  for (const TUnitRecord& R : AVisit)
    if (!R.SW_Version.empty() && (Firmware.isEmpty() || Firmware.constLast() != FromDeviceText(R.SW_Version)))
      Firmware << FromDeviceText(R.SW_Version);
  S.Rows = {{QStringLiteral("Serial number"), OrNotRecorded(FromDeviceText(Last.Serial))},
            {QStringLiteral("Part number"), OrNotRecorded(FromDeviceText(Last.PartNo))},
            {QStringLiteral("Hardware"), OrNotRecorded(FromDeviceText(Last.HW_Version))},
            {QStringLiteral("Firmware"), OrNotRecorded(Firmware.join(QStringLiteral(" → ")))},
            // No record keeps the bootloader's version: its device report is read, not stored.
            {QStringLiteral("Bootloader"), QStringLiteral("not recorded")}};
  // Searches backwards for the newest record that holds a configuration and takes both MMSI and
  // name from it, so the two belong together. If no record holds one, both rows are left out.
  for (auto R = AVisit.rbegin(); R != AVisit.rend(); ++R) {
    if (const auto& Config = LeftConfiguration(*R)) {
      S.Rows.push_back({QStringLiteral("MMSI"), QString::number(Config->MMSI)});
      S.Rows.push_back({QStringLiteral("Name"), FromDeviceText(SignificantAtoNName(Config->Name))});
      break;
    }
  }
  return S;
}

// AWho: the technician and the computer, which the visit names once when they are the same throughout.
TReportSection OperationSection(const TUnitRecord& R, bool AWho) {
  TReportSection S;
  S.Title = QStringLiteral("%1  %2").arg(ClockTime(TimeOf(R)), ActionText(R));
  // Places the operation under the "Operations" section, which ServiceReport adds just before
  // these.
  S.Level = 2;
  S.Rows.push_back(
      {QStringLiteral("Result"), R.Success ? QStringLiteral("OK") : QStringLiteral("FAILED"), !R.Success});
  // A successful operation may carry a reason too; it is shown, but flagged only on a failure.
  if (!R.Reason.empty()) S.Rows.push_back({QStringLiteral("Reason"), FromRecordText(R.Reason), !R.Success});
  S.Rows.push_back({QStringLiteral("Device confirmed"), Confirmed(R)});
  // For an air check Before is what the unit stores and After what was on the air, so a difference
  // between them was heard, not made.
  for (const QString& Change : UnitRecordChanges(R))
    S.Rows.push_back({R.Action == uaAirCheck ? QStringLiteral("Heard") : QStringLiteral("Changed"), Change});
  if (R.AccuVoltage || R.AccuLevel) {
    QStringList Battery;
    if (R.AccuVoltage) Battery << ShownVolts(*R.AccuVoltage);
    if (R.AccuLevel) Battery << QStringLiteral("%1 %").arg(*R.AccuLevel);
    S.Rows.push_back({QStringLiteral("Battery"), Battery.join(QStringLiteral(", "))});
  }
  if (R.Action == uaFirmwareUpdate)
    S.Rows.push_back({QStringLiteral("Update file"), OrNotRecorded(FromRecordText(R.UpdateFile))});
  if (AWho) {
    S.Rows.push_back({QStringLiteral("Technician"), OrNotRecorded(FromRecordText(R.Technician))});
    S.Rows.push_back({QStringLiteral("Computer"), OrNotRecorded(FromRecordText(R.Host))});
    if (!R.Port.empty()) S.Rows.push_back({QStringLiteral("Port"), FromRecordText(R.Port)});
  }
  S.Rows.push_back({QStringLiteral("Record"), OrNotRecorded(FromDeviceText(R.Uuid))});
  // The battery row above shows the reading as recorded; this row is where the operation says that
  // a value is out of range.
  const QStringList OutOfRange = UnitRecordOutOfRange(R);
  if (!OutOfRange.isEmpty())
    S.Rows.push_back({QStringLiteral("Out of range"), OutOfRange.join(QStringLiteral(", ")), true});
  return S;
}

// Compares the two ends of the visit, not the steps between. A value written and later written
// back therefore shows no change here, though each operation lists its own.
TReportSection StaticSection(const std::vector<TUnitRecord>& AVisit) {
  TReportSection S;
  S.Title = QStringLiteral("Static data");
  std::optional<TStaticValues> Before, After;
  for (const TUnitRecord& R : AVisit) {
    // Before is taken once, from the earliest record that has a configuration, while After is
    // overwritten until the latest. A read finding MMSI 992111222 followed by a write leaving
    // 992111223 gives exactly those two. A single record can supply both.
    if (!Before && FoundConfiguration(R)) Before = FoundConfiguration(R);
    if (LeftConfiguration(R)) After = LeftConfiguration(R);
  }
  if (!Before || !After) {
    S.Notes << QStringLiteral("No record of this visit holds the static data.");
    return S;
  }
  // Both lists name every field in the same order, which is what allows the loop below to pair
  // them by index. The loop stops at the shorter list, so a mismatch cannot run past the end.
  const std::vector<TStaticDiff> Was = PanelFields(*Before), Is = PanelFields(*After);
  TReportTable Table;
  Table.Header = {QStringLiteral("Field"), QStringLiteral("Before"), QStringLiteral("After")};
  for (std::size_t i = 0; i < Was.size() && i < Is.size(); ++i) {
    Table.Rows.push_back(
        {FromDeviceText(Was[i].Field), FromDeviceText(Was[i].Written), FromDeviceText(Is[i].Written)});
    // Flagged runs parallel to Rows, so each row added needs exactly one entry here.
    Table.Flagged.push_back(Was[i].Written != Is[i].Written);
  }
  S.Table = std::move(Table);
  // A direct comparison this time: Written is the value before and Held the value after, hence the
  // direction of the arrow in the notes.
  const std::vector<TStaticDiff> Changes = ConfigurationChanges(*Before, *After);
  if (Changes.empty()) S.Notes << QStringLiteral("No differences: the unit left as it was found.");
  for (const TStaticDiff& Diff : Changes)
    S.Notes << QStringLiteral("Changed: %1: %2 → %3")
                   .arg(FromDeviceText(Diff.Field), FromDeviceText(Diff.Written), FromDeviceText(Diff.Held));
  return S;
}

// Each air check adds its own group of rows, so several checks on one visit follow one another in
// order of time.
TReportSection AirSection(const std::vector<TUnitRecord>& AVisit) {
  TReportSection S;
  S.Title = QStringLiteral("Air check");
  for (const TUnitRecord& R : AVisit) {
    if (R.Action != uaAirCheck) continue;
    S.Rows.push_back({QStringLiteral("Time"), ClockTime(TimeOf(R))});
    // On a failure the recorded reason takes the place of a bare "FAILED", which the operation's
    // own section already shows.
    S.Rows.push_back(
        {QStringLiteral("Result"),
         R.Success ? QStringLiteral("On the air as configured") : OrNotRecorded(FromRecordText(R.Reason)),
         !R.Success});
    const std::string Heard = AirHeardText(R);
    S.Rows.push_back(
        {QStringLiteral("On the air"), Heard.empty() ? QStringLiteral("not heard") : FromDeviceText(Heard)});
  }
  if (S.Rows.empty()) S.Notes << QStringLiteral("No air check on this visit.");
  return S;
}

TReportSection BatterySection(const std::vector<TUnitRecord>& AUnitRecords,
                              const std::vector<TUnitRecord>& AVisit, const QDate& ADate,
                              const TReportOptions& AOptions) {
  TReportSection S;
  S.Title = QStringLiteral("Battery");
  // The newest reading of the visit as it came, out of range or not: that is what the device said.
  for (auto R = AVisit.rbegin(); R != AVisit.rend(); ++R) {
    // Level and voltage are taken from the same record, the newest that has either, so that the
    // two describe one moment.
    if (!R->AccuVoltage && !R->AccuLevel) continue;
    const QStringList OutOfRange = UnitRecordOutOfRange(*R);
    if (R->AccuLevel) {
      // The match is by wording: this text and "battery voltage" below must stay identical to what
      // UnitRecordOutOfRange returns, or the mark silently disappears.
      const bool Out = OutOfRange.contains(QStringLiteral("battery level"));
      S.Rows.push_back(
          {QStringLiteral("Level"),
           QStringLiteral("%1 %").arg(*R->AccuLevel) + (Out ? QStringLiteral(" (out of range)") : QString()),
           Out});
    }
    if (R->AccuVoltage) {
      const bool Out = OutOfRange.contains(QStringLiteral("battery voltage"));
      S.Rows.push_back({QStringLiteral("Voltage"),
                        QStringLiteral("%1 at %2").arg(ShownVolts(*R->AccuVoltage), ClockTime(TimeOf(*R))) +
                            (Out ? QStringLiteral(" (out of range)") : QString()),
                        Out});
    }
    break;
  }
  if (S.Rows.empty())
    S.Rows.push_back({QStringLiteral("Voltage"), QStringLiteral("not measured on this visit")});

  // The trend as it stood at the visit: later readings were not known to whoever signed it.
  const QDateTime End(ADate.addDays(1), QTime(0, 0), Qt::UTC);
  // The limit is the first instant of the next day and is itself excluded. For a visit on
  // 2026-12-15 a reading at 23:59:59.999 counts and one at 2026-12-16T00:00:00.000 does not.
  // Records without a valid time cannot be placed and are left out.
  std::vector<TUnitRecord> UpToVisit;
  for (const TUnitRecord& R : AUnitRecords) {
    const QDateTime Time = TimeOf(R);
    if (Time.isValid() && Time < End) UpToVisit.push_back(R);
  }
  const double Threshold = AOptions.BatteryThresholdVolts;
  const std::optional<TBatteryForecast> Forecast = BatteryForecast(UpToVisit, Threshold);
  if (!Forecast) {
    S.Rows.push_back({QStringLiteral("Trend"), QStringLiteral("no reading on record")});
    return S;
  }
  // A forecast without a slope still knows how many readings it had, so the row says why there is
  // no trend.
  if (!Forecast->VoltsPerDay) {
    S.Rows.push_back(
        {QStringLiteral("Trend"),
         QStringLiteral("too few readings a day apart (%1 of the current battery)").arg(Forecast->Readings)});
  } else {
    // Three decimals because daily changes are small: a fall of 0.004 V would read as zero with
    // two.
    S.Rows.push_back(
        {QStringLiteral("Trend"), QStringLiteral("%1 V a day, fitted to %2 readings of the current battery")
                                      .arg(*Forecast->VoltsPerDay, 0, 'f', 3)
                                      .arg(Forecast->Readings)});
  }
  const QString Reaches = QStringLiteral("Reaches %1").arg(Volts(Threshold));
  if (!Forecast->Reaches) {
    // Without a slope the trend row above has already given the reason, so nothing is added about
    // the threshold.
    if (Forecast->VoltsPerDay)
      S.Rows.push_back({Reaches, QStringLiteral("not on this trend (it does not fall)")});
  } else if (*Forecast->Reaches <= Forecast->LastTime) {
    S.Rows.push_back({Reaches, QStringLiteral("already: the newest reading is at or below it"), true});
  } else {
    // The 90 days count from the visit, not from today, so the flag does not depend on when the
    // report is made. For a visit on 2026-12-15 a date up to and including 2027-03-15 is flagged.
    S.Rows.push_back({Reaches, Forecast->Reaches->date().toString(Qt::ISODate),
                      Forecast->Reaches->date() <= ADate.addDays(90)});
  }
  return S;
}

TReportSection UpdateSection(const std::vector<TUnitRecord>& AVisit) {
  TReportSection S;
  S.Title = QStringLiteral("Firmware update");
  for (const TUnitRecord& R : AVisit) {
    if (R.Action != uaFirmwareUpdate) continue;
    S.Rows.push_back({QStringLiteral("Time"), ClockTime(TimeOf(R))});
    S.Rows.push_back({QStringLiteral("File"), OrNotRecorded(FromRecordText(R.UpdateFile))});
    S.Rows.push_back({QStringLiteral("Version"), OrNotRecorded(FromDeviceText(R.UpdateVersion))});
    S.Rows.push_back({QStringLiteral("SHA-256"), OrNotRecorded(FromDeviceText(R.UpdateSha256))});
    S.Rows.push_back(
        {QStringLiteral("Result"), R.Success ? QStringLiteral("OK") : QStringLiteral("FAILED"), !R.Success});
  }
  if (S.Rows.empty()) S.Notes << QStringLiteral("No firmware update on this visit.");
  return S;
}

// One place makes every text printable: a colleague's program may have put anything in a record.
void MakePrintable(TServiceReport& AReport) {
  // Works in place on texts that are already joined, so the builders need not clean their parts.
  // The report's title and signature lines are left out because they are fixed texts from this
  // file; a new field filled from a record has to be added here.
  const auto Clean = [](QString& AText) { AText = PrintableText(AText); };
  Clean(AReport.Team);
  Clean(AReport.Serial);
  for (TReportSection& S : AReport.Sections) {
    Clean(S.Title);
    for (TReportRow& Row : S.Rows) {
      Clean(Row.Label);
      Clean(Row.Value);
    }
    if (S.Table) {
      for (QString& Cell : S.Table->Header) Clean(Cell);
      for (QStringList& Row : S.Table->Rows)
        for (QString& Cell : Row) Clean(Cell);
    }
    for (QString& Note : S.Notes) Clean(Note);
  }
}

}  // namespace

TReportOptions ReportOptionsFromSettings() {
  TReportOptions Options;
  Options.TeamName = TeamName();
  Options.BatteryThresholdVolts = BatteryThresholdVolts();
  return Options;
}

// Does not look at serial numbers, so the caller passes the records of one unit. The input may be
// in any order, and the result is a day that VisitRecords accepts as ADate.
std::optional<QDate> NewestVisitDate(const std::vector<TUnitRecord>& AUnitRecords) {
  std::optional<QDateTime> Newest;
  for (const TUnitRecord& R : AUnitRecords) {
    const QDateTime Time = TimeOf(R);
    if (Time.isValid() && (!Newest || Time > *Newest)) Newest = Time;
  }
  if (!Newest) return std::nullopt;
  return Newest->date();
}

std::vector<TUnitRecord> VisitRecords(const std::vector<TUnitRecord>& AUnitRecords,
                                      const std::string& ASerial, const QDate& ADate) {
  // Sorts pairs of time and pointer, so each time is parsed once and only matching records are
  // copied. The pointers stay valid because AUnitRecords is not changed meanwhile.
  std::vector<std::pair<QDateTime, const TUnitRecord*>> Found;
  for (const TUnitRecord& R : AUnitRecords) {
    const QDateTime Time = TimeOf(R);
    if (R.Serial == ASerial && Time.isValid() && Time.date() == ADate) Found.emplace_back(Time, &R);
  }
  // Stable, so records with the same millisecond keep the order in which they were passed in.
  std::stable_sort(Found.begin(), Found.end(),
                   [](const auto& A, const auto& B) { return A.first < B.first; });
  std::vector<TUnitRecord> Visit;
  Visit.reserve(Found.size());
  for (const auto& [Time, R] : Found) Visit.push_back(*R);
  return Visit;
}

std::optional<TServiceReport> ServiceReport(const std::vector<TUnitRecord>& AUnitRecords,
                                            const std::string& ASerial, const QDate& ADate,
                                            const TReportOptions& AOptions) {
  const std::vector<TUnitRecord> Visit = VisitRecords(AUnitRecords, ASerial, ADate);
  // This check is what entitles the section builders to use front and back.
  if (Visit.empty()) return std::nullopt;
  // Holds the unit's records of every day, which the battery trend needs; BatterySection cuts off
  // those after the visit itself.
  std::vector<TUnitRecord> Unit;
  for (const TUnitRecord& R : AUnitRecords)
    if (R.Serial == ASerial) Unit.push_back(R);

  TServiceReport Report;
  Report.Title = QStringLiteral("Service report");
  Report.Team = AOptions.TeamName.trimmed();
  Report.Serial = FromDeviceText(ASerial);
  Report.Date = ADate;
  Report.Sections.push_back(VisitSection(Visit, ADate));
  Report.Sections.push_back(UnitSection(Visit));
  TReportSection Operations;
  Operations.Title = QStringLiteral("Operations");
  Report.Sections.push_back(Operations);
  // One record that differs from the first in technician, host or port makes every operation name
  // all three, so that none has to be guessed from its neighbours. When they agree, the visit
  // section names them once.
  const bool Who = std::any_of(Visit.begin(), Visit.end(), [&](const TUnitRecord& R) {
    return R.Technician != Visit.front().Technician || R.Host != Visit.front().Host ||
           R.Port != Visit.front().Port;
  });
  for (const TUnitRecord& R : Visit) Report.Sections.push_back(OperationSection(R, Who));
  Report.Sections.push_back(StaticSection(Visit));
  Report.Sections.push_back(AirSection(Visit));
  Report.Sections.push_back(BatterySection(Unit, Visit, ADate, AOptions));
  Report.Sections.push_back(UpdateSection(Visit));
  Report.SignatureLines = {QStringLiteral("Technician's signature"), QStringLiteral("Name"),
                           QStringLiteral("Date")};
  // Must come after the last section is added, since anything added later would keep its control
  // characters.
  MakePrintable(Report);
  return Report;
}

QString ServiceReportText(const TServiceReport& AReport) {
  QStringList Lines;
  Lines << AReport.Title;
  if (!AReport.Team.isEmpty()) Lines << AReport.Team;
  Lines << QStringLiteral("Unit %1, %2").arg(AReport.Serial, AReport.Date.toString(Qt::ISODate));
  for (const TReportSection& S : AReport.Sections) {
    // The empty line separates the sections. Level and the flags have no form in plain text, so an
    // operation's title looks like any other.
    Lines << QString() << S.Title;
    for (const TReportRow& Row : S.Rows) Lines << QStringLiteral("%1: %2").arg(Row.Label, Row.Value);
    if (S.Table) {
      Lines << S.Table->Header.join(QStringLiteral(" | "));
      for (const QStringList& Row : S.Table->Rows) Lines << Row.join(QStringLiteral(" | "));
    }
    Lines << S.Notes;
  }
  Lines << QString();
  for (const QString& Line : AReport.SignatureLines) Lines << Line + QStringLiteral(": ");
  return Lines.join(QLatin1Char('\n'));
}

}  // namespace tidewren
