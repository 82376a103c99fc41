// tidewren-cli: the service tool for scripts and test benches. One command per run; the same engine,
// bootloader exchange and static-data rules as the window, on the same serial link.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <csignal>
#include <cstdio>

#include "cli/CliAir.h"
#include "cli/CliCommands.h"
#include "cli/CliFleet.h"
#include "cli/CliRegister.h"
#include "cli/CliReport.h"
#include "cli/CliSession.h"
#include "platform/uQB.Console.h"
#include "platform/uQB.ConsoleSignals.h"
#include "platform/uQB.PortSystem.h"
#include "settings/uQB.ServiceCode.h"

using namespace tidewren;

namespace {

// The wording for the values of TCliExit; a code added there needs a line here. It is printed
// after the general help and at the end of each command's help, so it also has to cover what 1
// means for air-check.
const char kExitCodes[] =
    "Exit codes:\n"
    "  0  success\n"
    "  1  the device reported a failure or did not answer in time; for air-check also: the unit's\n"
    "     broadcast differs from what it stores, or was not heard in time\n"
    "  2  bad arguments, or parameters refused by validation\n"
    "  3  the serial port could not be opened, or was lost\n"
    "  4  access refused: no service access code set, or a wrong one\n"
    "  5  cancelled by Ctrl-C or SIGTERM\n";

// Ends with a blank line because main writes kExitCodes directly after it with fputs, which adds
// no line end of its own.
const char kOverview[] =
    "Usage: tidewren-cli COMMAND [options]\n"
    "       tidewren-cli --set-service-code\n"
    "\n"
    "Service tool for AIS AtoN transponders of Type 1, for scripts and test benches. It runs the same\n"
    "parameter engine and bootloader exchange as the window, over the serial link at 19200 baud 8N1.\n"
    "Results go to standard output, messages and progress to standard error.\n"
    "\n"
    "Commands:\n"
    "  ports [--json]                  List the serial ports.\n"
    "  read --port PATH [--json]       Read static data, battery and versions.\n"
    "  write --port PATH FIELDS...     Check, write and verify static data (reads the device first).\n"
    "  update --port PATH FILE         Update the firmware from an update file.\n"
    "  air-check --port PATH [--timeout S] [--json]\n"
    "                                  Read the unit, then check its broadcast against what it stores.\n"
    "  listen --port PATH [--seconds N] [--baud B] [--json]\n"
    "                                  Print the AIS messages the port reports (sends nothing).\n"
    "  config read|write|factory-reset --port PATH\n"
    "                                  Service functions; they ask for the service access code.\n"
    "  history [--unit SERIAL | --mmsi N] [--since DATE] [--json | --csv]\n"
    "                                  The unit register: what was done to which unit.\n"
    "  fleet [--json | --csv] [--overdue] [--failing] [--older-firmware] [--battery-due]\n"
    "                                  Every unit at a glance: last service, result, firmware, battery.\n"
    "  slots [--json]                  The slot plan: each unit's reservation, and the units that clash.\n"
    "  report --unit SERIAL [--date DATE] [--page a4|letter] -o FILE.pdf\n"
    "                                  The service report of one visit to a unit, as a PDF.\n"
    "  register technician NAME        Who is named in the register's records from now on.\n"
    "  register server URI             The team's register server (PostgreSQL); \"\" for none.\n"
    "  register status|sync            The server's state, and a sync with it now.\n"
    "\n"
    "Every command that records or reads the register takes --register-server URI, which overrides the\n"
    "RegisterServer setting for that run.\n"
    "\n"
    "Run \"tidewren-cli COMMAND --help\" for the options of a command.\n"
    "\n"
    "Options:\n"
    "  --set-service-code              Store a new service access code and exit.\n"
    "  --version                       Show the version and exit.\n"
    "  --help                          Show this help.\n"
    "\n";

// Name is what main compares with the first argument and what RunCommand branches on. The other
// two are used only for the help text, so changing them does not change what a command accepts.
struct TCommand {
  const char* Name;
  const char* Usage;
  const char* Description;
};

// The order of the rows does not matter, since main looks a command up by name. A new row also
// needs its own branch in RunCommand: without one it falls through to the port check and then to
// the tail that update and config share.
const TCommand kCommands[] = {
    {"ports", "ports [--json]",
     "Lists the serial ports with device path, description, manufacturer and serial number."},
    {"read", "read --port PATH [--json]",
     "Reads the AtoN's static data, battery state and versions. Prints them and ends with\n"
     "\"AtoN reading OK !\", or with \"AtoN reading failed !\" when the device does not answer."},
    {"write",
     "write --port PATH (--mmsi N --name TEXT --type N --interval 1|2|3 --utc-minute 0|1|2 --slot N |\n"
     "       --from FILE.json) [--delete-mmsi N] [--json]",
     "Checks the static data by the rules of the window's panel and writes them to the AtoN, then reads\n"
     "them back: \"AtoN successfully programmed !\" and exit code 0 only when the device holds every\n"
     "value written. Otherwise each field that differs is named with the value written and the value\n"
     "the device holds, and the exit code is 1; --json prints the verdict, both sets of values and the\n"
     "differences.\n"
     "A write first deletes the device's previous MMSI entry: by default the device is read first, so\n"
     "the write deletes exactly the MMSI it held; --delete-mmsi names it instead (0: delete nothing).\n"
     "--from takes the fields from a JSON object with the keys mmsi, name, type, interval, utc_minute,\n"
     "slot and delete_mmsi (the output of \"read --json\" serves); options given as well win.\n"
     "Refused fields print \"Wrong AtoN parameter! Please check!\" and nothing is sent."},
    {"update", "update --port PATH FILE [--timeout S]",
     "Sends the update file to the device's bootloader. Progress goes to standard error, as a bar on a\n"
     "terminal and as plain lines otherwise. The run succeeds only when the device confirms with\n"
     "\"Restarting\"."},
    {"config",
     "config read|write|factory-reset --port PATH [--timeout S]\n"
     "       write: --hw-rev N --serial TEXT --model TEXT [--date DDMMYY]",
     "Service functions. Each asks for the service access code before anything is sent (without echo on\n"
     "a terminal; otherwise one line is read from standard input) and refuses when none is set\n"
     "(tidewren-cli --set-service-code) or the code is wrong.\n"
     "  read           restarts the device and prints the device information its bootloader reports\n"
     "  write          writes the identity block: hardware revision, serial number (9 characters are\n"
     "                 used), model number (4) and production date (today when not given)\n"
     "  factory-reset  resets the device to its factory settings; succeeds when the device acknowledges it"},
    {"air-check", "air-check --port PATH [--timeout S] [--json]",
     "Reads the AtoN as \"read\" does, then waits for its own message 21 (the \"!AIVDO\" report of\n"
     "its broadcast) and compares MMSI, name, type and the virtual flag with what it stores. Prints what\n"
     "was on the air and each difference, one per line; exit code 0 only when they agree, 1 when they\n"
     "differ or nothing was heard in time. The wait is one reporting interval of the unit and 30 s, or\n"
     "--timeout S. Sends nothing beyond the read. The check is recorded in the unit register."},
    {"listen", "listen --port PATH [--seconds N] [--baud B] [--json]",
     "Prints every AIS message the port reports, decoded, one line each with its UTC time, and every\n"
     "sentence refused with the reason, until N seconds have passed or Ctrl-C (exit code 0 either\n"
     "way). Sends nothing. --json prints one JSON object per line. --baud 38400 for an AIS receiver;\n"
     "the transponder reports its own at 19200."},
    {"history", "history [--unit SERIAL | --mmsi N] [--since DATE] [--json | --csv]",
     "Prints the unit register's records, newest first: every read, write, firmware update, identity\n"
     "write, factory reset and air check done with this tool or the window on this computer, with the\n"
     "unit, the technician, the result and what changed; with a register server, the team's records as\n"
     "well (fetched first). --since takes a date (2026-12-01) or an ISO 8601 time."},
    {"report", "report --unit SERIAL [--date DATE] [--page a4|letter] -o FILE.pdf",
     "Writes the service report of one visit as a PDF: the unit's records of one day (UTC), by default\n"
     "the newest day it has records on. It names the team (setting TeamName), the unit, each operation\n"
     "with its time, result and what the device confirmed, the static data before and after, the air\n"
     "check, the battery and its trend, the firmware update, the technician and computer, the records'\n"
     "identifiers, and has lines for a signature and date. The page is A4 unless --page letter, or the\n"
     "setting ReportPageSize, says otherwise. Exit code 2 when the unit has no records (that day), 1\n"
     "when the register cannot be read or the file cannot be written."},
    {"fleet", "fleet [--json | --csv] [--overdue] [--failing] [--older-firmware] [--battery-due]",
     "Prints every unit in the register, the most recently serviced first: its last service and the days\n"
     "since (OVERDUE after the setting ServiceIntervalDays, 365 by default), its last operation and\n"
     "result, its firmware (older than the newest in the fleet marked, and counted), its battery voltage\n"
     "and the date the trend of its readings reaches the setting BatteryThresholdVolts (11.5 V; DUE when\n"
     "that falls within the service interval), and where and when an air check last heard it. Each\n"
     "filter keeps only the units it names; given together, the units that match them all."},
    {"slots", "slots [--json]",
     "Prints the slot plan from each unit's newest configuration in the register: the reservation its\n"
     "base station must hold on each channel (start slot, 2 slots for message 21, the minutes of the\n"
     "hour), then the units whose slots meet on the same channel, with the minutes they meet in: nearest\n"
     "first where the air checks heard both, then those with a position unknown, then those more than\n"
     "40 NM apart, which are less likely to disturb each other."},
    {"register", "register technician NAME | server URI | status | sync [--register-server URI]",
     "  technician NAME  sets the technician named in the register's records (by default the login name)\n"
     "  server URI       sets the team's register server, a PostgreSQL connection URI such as\n"
     "                   postgresql://alice@registry.example/tidewren?sslmode=verify-full; \"\" for none.\n"
     "                   The password goes in ~/.pgpass or a service file, never in the address.\n"
     "  status           whether the server can be used now, how many records wait, the last sync;\n"
     "                   exit code 1 when the server cannot be used\n"
     "  sync             sends the records that wait and fetches the team's new ones; exit code 1 when\n"
     "                   the sync did not complete (the records keep waiting)"},
};

// Returns the exit code so that a caller can report the mistake and leave in one statement. Both
// lines go to standard error, which keeps standard output empty for a script.
int Usage(const QString& AText) {
  PrintErr(QStringLiteral("tidewren-cli: %1").arg(AText));
  PrintErr(QStringLiteral("Run \"tidewren-cli --help\" for the commands."));
  return exUsage;
}

QString CommandHelp(const TCommand& ACommand, const QCommandLineParser& AParser) {
  // The parser's own usage line names neither the program as installed nor the command.
  QString Options = AParser.helpText();
  // Keeps the text from "Options:" to the end and drops the parser's usage line before it. If the
  // word is not found, indexOf gives -1 and mid keeps the whole text, so the options are shown
  // either way.
  Options = Options.mid(Options.indexOf(QStringLiteral("Options:")));
  // One call fills all four places, so a percent sign inside an inserted text is not read as a
  // further placeholder.
  return QStringLiteral("Usage: tidewren-cli %1\n\n%2\n\n%3\n%4")
      .arg(QLatin1String(ACommand.Usage), QLatin1String(ACommand.Description), Options,
           QLatin1String(kExitCodes));
}

// Looks the option up by its name, so it serves both the timeout of update and config and the
// separate one of air-check. Accepts whole seconds from 0, which means no limit, to 86400, one
// day; "10s" or an empty value is refused. ASeconds is written only on success.
bool ParseTimeout(const QCommandLineParser& AParser, std::int32_t& ASeconds) {
  bool Ok = false;
  const int Value = AParser.value(QStringLiteral("timeout")).toInt(&Ok, 10);
  if (!Ok || Value < 0 || Value > 86400) return false;
  ASeconds = Value;
  return true;
}

// RunCommand calls this near its top and later declares a bool of the same name. From that
// declaration on, the bare name means the variable, so a call placed below it would not compile.
bool Ports(const QString& AName) {
  return AName == QLatin1String("ports");
}

// Builds a parser that knows only the options of this command, parses, answers --help, then enters
// the branch for the command. Each branch checks its arguments, fills a structure and returns the
// exit code of the Run function. AArguments must still begin with the program's name, because the
// parser skips the first entry.
int RunCommand(const TCommand& ACommand, QStringList AArguments, TConsoleSignals& ASignals) {
  const QString Name = QLatin1String(ACommand.Name);
  QCommandLineParser Parser;
  // Makes -json mean --json; by default Qt would read it as four one-letter options.
  Parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption Help({"h", "help"}, "Show this help.");
  const QCommandLineOption Port({"p", "port"},
                                QStringLiteral("The serial device, e.g. %1.").arg(ExamplePortName()), "PATH");
  const QCommandLineOption Json("json", "Print the result as JSON.");
  const QCommandLineOption Verbose({"v", "verbose"},
                                   "Show the traffic and the exchange's log on standard error.");
  Parser.addOption(Help);
  // These commands need no device, so --port and --verbose are not offered and the parser refuses
  // them as unknown. The same holds for the two fleet commands below; every other command gets
  // both options and must name a port.
  const bool Offline = Name == QLatin1String("ports") || Name == QLatin1String("history") ||
                       Name == QLatin1String("register") || Name == QLatin1String("report");
  // The fleet and its slot plan come from the register alone.
  const bool FromRegister = Name == QLatin1String("fleet") || Name == QLatin1String("slots");
  if (!Offline && !FromRegister) {
    Parser.addOption(Port);
    Parser.addOption(Verbose);
  }
  const QCommandLineOption ServerOption(
      "register-server", "The team's register server for this run, a PostgreSQL connection URI (\"\": none).",
      "URI");
  const bool Listen = Name == QLatin1String("listen");
  // Listening records nothing.
  const bool WithServer = !Ports(Name) && !Listen;
  // For ports and listen the option is left out, so giving it there is an error rather than being
  // quietly ignored.
  if (WithServer) Parser.addOption(ServerOption);
  const bool WithJson = Name == QLatin1String("ports") || Name == QLatin1String("read") ||
                        Name == QLatin1String("write") || Name == QLatin1String("config") ||
                        Name == QLatin1String("history") || Name == QLatin1String("air-check") || Listen ||
                        FromRegister;
  // Left out for update, report and register, which have no JSON form; --json ends there as an
  // unknown option.
  if (WithJson) Parser.addOption(Json);

  // All option objects are made for every command, but the parser knows only those added to it.
  // Five names exist twice with different meanings or help: mmsi, csv, unit, timeout and date. A
  // command may add only one of such a pair, since the parser refuses a name it already has.
  const QCommandLineOption MMSI("mmsi", "MMSI, 1 to 999999999.", "N");
  const QCommandLineOption AtoNName("name", "AtoN name, at most 34 characters (upper-cased).", "TEXT");
  const QCommandLineOption Type("type", "AtoN type, 0 to 31.", "N");
  const QCommandLineOption Interval("interval", "Reporting interval in minutes: 1, 2 or 3.", "MIN");
  const QCommandLineOption UTC_Minute("utc-minute", "UTC start minute: 0, 1 or 2.", "MIN");
  const QCommandLineOption Slot("slot", "FATDMA start slot, 0 to 2249.", "N");
  const QCommandLineOption DeleteMMSI("delete-mmsi",
                                      "Delete this MMSI first instead of the one read (0: none).", "N");
  const QCommandLineOption From("from", "Take the fields from a JSON file.", "FILE");
  const QCommandLineOption Force(
      "force",
      "Write an MMSI that is not an AtoN's (99MID1XXX or 99MID6XXX, a MID the ITU assigned) or "
      "that the register shows on another unit.");
  if (Name == QLatin1String("write"))
    Parser.addOptions({MMSI, AtoNName, Type, Interval, UTC_Minute, Slot, DeleteMMSI, From, Force});
  const QCommandLineOption Unit("unit", "Only the records of the unit with this serial number.", "SERIAL");
  const QCommandLineOption MMSIFilter("mmsi", "Only the records where the unit held MMSI N before or after.",
                                      "N");
  const QCommandLineOption Since("since", "Only the records at or after DATE (2026-12-01) or an ISO time.",
                                 "DATE");
  const QCommandLineOption Csv("csv", "Print the records as CSV.");
  if (Name == QLatin1String("history")) Parser.addOptions({Unit, MMSIFilter, Since, Csv});
  const QCommandLineOption FleetCsv("csv", "Print the units as CSV.");
  const QCommandLineOption Overdue("overdue", "Only the units whose service interval has passed.");
  const QCommandLineOption Failing("failing", "Only the units whose last operation failed.");
  const QCommandLineOption OlderFirmware("older-firmware",
                                         "Only the units behind the fleet's newest firmware.");
  const QCommandLineOption BatteryDue(
      "battery-due", "Only the units whose battery reaches the threshold within the interval.");
  if (Name == QLatin1String("fleet"))
    Parser.addOptions({FleetCsv, Overdue, Failing, OlderFirmware, BatteryDue});
  const QCommandLineOption ReportUnit("unit", "The unit's serial number.", "SERIAL");
  const QCommandLineOption ReportDate("date", "The day of the visit, 2026-12-15 (UTC; default: the newest).",
                                      "DATE");
  const QCommandLineOption ReportPage(
      "page", "Paper size: a4 or letter (default: the ReportPageSize setting).", "SIZE");
  const QCommandLineOption ReportOutput({"o", "output"}, "The PDF file to write.", "FILE");
  if (Name == QLatin1String("report")) Parser.addOptions({ReportUnit, ReportDate, ReportPage, ReportOutput});

  // The default is part of the option, so Parser.value returns "60" or "10" when the user gave
  // nothing, and ParseTimeout needs no case for an absent option. The number in the help text and
  // the default beside it have to be changed together.
  const QCommandLineOption Timeout(
      "timeout",
      Name == QLatin1String("update")
          ? "Give up when the bootloader has not answered for S seconds (default 60; 0: wait for ever)."
          : "Give up when the device has not answered for S seconds (default 10; 0: wait for ever).",
      "S", Name == QLatin1String("update") ? "60" : "10");
  const QCommandLineOption HW_Rev("hw-rev", "Hardware revision, a whole number (its low 8 bits are kept).",
                                  "N");
  const QCommandLineOption Serial("serial", "Serial number.", "TEXT");
  const QCommandLineOption Model("model", "Model number.", "TEXT");
  const QCommandLineOption Date("date", "Date of production as DDMMYY (default: today).", "DDMMYY");
  if (Name == QLatin1String("update") || Name == QLatin1String("config")) Parser.addOption(Timeout);
  // Has no default value on purpose of the help text's rule: the usual wait depends on the unit's
  // reporting interval, which is not known before the unit has been read. The branch below uses
  // isSet to tell whether a wait was given.
  const QCommandLineOption AirTimeout(
      "timeout",
      "Wait S seconds for the unit's message 21 (default: its reporting interval and 30 s; 0: for ever).",
      "S");
  if (Name == QLatin1String("air-check")) Parser.addOption(AirTimeout);
  const QCommandLineOption ListenSeconds("seconds", "Stop after N seconds (default: at Ctrl-C).", "N");
  const QCommandLineOption Baud(
      "baud", "The port's rate: 19200 for the transponder, 38400 for an AIS receiver.", "B", "19200");
  if (Listen) Parser.addOptions({ListenSeconds, Baud});
  if (Name == QLatin1String("config")) Parser.addOptions({HW_Rev, Serial, Model, Date});

  // Uses parse rather than process, which would print the error and end the program itself with 1;
  // here a wrong option returns 2 like every other usage mistake.
  if (!Parser.parse(AArguments)) return Usage(Parser.errorText());
  // Comes before the checks for a port or required fields, so "write --help" works without any of
  // them. An unknown option beside --help is still refused, because parsing comes first.
  if (Parser.isSet(Help)) {
    std::fputs(CommandHelp(ACommand, Parser).toUtf8().constData(), stdout);
    return exOK;
  }
  const QStringList Positional = Parser.positionalArguments();
  if (WithServer && Parser.isSet(ServerOption)) {
    const QString Server = Parser.value(ServerOption);
    // An empty address skips the check, as it means no server for this run. Any other must parse
    // before it is stored.
    if (!Server.trimmed().isEmpty()) {
      const TServerAddress Address = ParseServerAddress(Server);
      if (!Address.Error.isEmpty()) return Usage(QStringLiteral("--register-server: %1").arg(Address.Error));
    }
    // Must happen before a branch below creates a TCliRegister: its constructor reads the address
    // once and decides there whether to sync.
    SetRegisterServerOption(Server);
  }
  TCliCommon Common;
  const bool Ports = Name == QLatin1String("ports");
  // WithJson is tested first because Qt prints a warning when isSet is asked about an option the
  // parser was never given. The next line guards --verbose in the same way.
  Common.Json = WithJson && Parser.isSet(Json);
  Common.Verbose = !Offline && !FromRegister && Parser.isSet(Verbose);

  if (Ports) {
    if (!Positional.isEmpty()) return Usage(QStringLiteral("ports takes no arguments"));
    return RunPorts(Common.Json);
  }
  if (Name == QLatin1String("history")) {
    if (!Positional.isEmpty()) return Usage(QStringLiteral("history takes no arguments"));
    if (Parser.isSet(Unit) && Parser.isSet(MMSIFilter))
      return Usage(QStringLiteral("history takes --unit or --mmsi, not both"));
    if (Common.Json && Parser.isSet(Csv))
      return Usage(QStringLiteral("history prints --json or --csv, not both"));
    THistoryArgs Args;
    Args.Serial = Parser.value(Unit).toLatin1().toStdString();
    if (Parser.isSet(MMSIFilter)) {
      bool Ok = false;
      const int Value = Parser.value(MMSIFilter).toInt(&Ok, 10);
      // An MMSI has at most nine digits, hence the upper limit. The Ok flag is needed as well,
      // though a failed conversion gives 0, because it also covers text such as "123abc" without
      // relying on that value.
      if (!Ok || Value < 1 || Value > 999999999)
        return Usage(
            QStringLiteral("--mmsi: expected 1 to 999999999, not \"%1\"").arg(Parser.value(MMSIFilter)));
      Args.MMSI = Value;
    }
    if (Parser.isSet(Since)) {
      const QString Text = Parser.value(Since);
      // Tests only the first ten characters, so that both forms pass: "2026-12-01" and
      // "2026-12-01T08:00:00Z" are each tested as 2026-12-01. The filter then receives the text as
      // typed, with any time in it.
      if (!QDate::fromString(Text.left(10), Qt::ISODate).isValid())
        return Usage(QStringLiteral("--since: expected a date as 2026-12-01, not \"%1\"").arg(Text));
      Args.Since = Text.toLatin1().toStdString();
    }
    Args.Json = Common.Json;
    Args.Csv = Parser.isSet(Csv);
    return RunHistory(Args);
  }
  if (Name == QLatin1String("report")) {
    if (!Positional.isEmpty()) return Usage(QStringLiteral("report takes no arguments"));
    TReportArgs Args;
    Args.Serial = Parser.value(ReportUnit).trimmed();
    if (Args.Serial.isEmpty()) return Usage(QStringLiteral("report needs --unit SERIAL"));
    Args.Output = Parser.value(ReportOutput);
    if (Args.Output.isEmpty()) return Usage(QStringLiteral("report needs -o FILE.pdf"));
    if (Parser.isSet(ReportDate)) {
      // Here the whole value has to be a date, unlike --since, because a report covers one day.
      // Without the option Args.Date stays absent, which stands for the newest day on record.
      const QDate Day = QDate::fromString(Parser.value(ReportDate), Qt::ISODate);
      if (!Day.isValid())
        return Usage(QStringLiteral("--date: expected a date as 2026-12-15, not \"%1\"")
                         .arg(Parser.value(ReportDate)));
      Args.Date = Day;
    }
    // The setting goes in first and --page replaces it. A page name that is not recognized ends
    // the command instead of falling back to the setting.
    Args.Page = ReportPageFromSettings();
    if (Parser.isSet(ReportPage)) {
      const std::optional<TReportPage> Page = ReportPageFromName(Parser.value(ReportPage));
      if (!Page)
        return Usage(
            QStringLiteral("--page: expected a4 or letter, not \"%1\"").arg(Parser.value(ReportPage)));
      Args.Page = *Page;
    }
    return RunReport(Args);
  }
  if (Name == QLatin1String("fleet")) {
    if (!Positional.isEmpty()) return Usage(QStringLiteral("fleet takes no arguments"));
    if (Common.Json && Parser.isSet(FleetCsv))
      return Usage(QStringLiteral("fleet prints --json or --csv, not both"));
    TFleetArgs Args;
    Args.Json = Common.Json;
    Args.Csv = Parser.isSet(FleetCsv);
    // Each option sets its own bit, so they can be combined: --overdue with --failing leaves both
    // bits set, and a unit then has to match both. No option at all leaves ffNone.
    if (Parser.isSet(Overdue)) Args.Filters |= ffOverdue;
    if (Parser.isSet(Failing)) Args.Filters |= ffFailing;
    if (Parser.isSet(OlderFirmware)) Args.Filters |= ffOlderFirmware;
    if (Parser.isSet(BatteryDue)) Args.Filters |= ffBatteryDue;
    return RunFleet(Args);
  }
  if (Name == QLatin1String("slots")) {
    if (!Positional.isEmpty()) return Usage(QStringLiteral("slots takes no arguments"));
    return RunSlots(Common.Json);
  }
  if (Name == QLatin1String("register")) {
    // value(0) gives an empty text when no argument follows, where at(0) would be out of range;
    // the command then ends in the usage message. The exact sizes below matter too: a technician's
    // name of two words without quotes makes three arguments and is refused, while "" after server
    // counts as an argument and clears the setting.
    const QString What = Positional.value(0);
    if (What == QLatin1String("technician") && Positional.size() == 2)
      return RunSetTechnician(Positional.at(1));
    if (What == QLatin1String("server") && Positional.size() == 2)
      return RunSetRegisterServer(Positional.at(1));
    if (What == QLatin1String("status") && Positional.size() == 1) return RunRegisterStatus();
    if (What == QLatin1String("sync") && Positional.size() == 1) return RunRegisterSync();
    return Usage(QStringLiteral("register needs: technician NAME, server URI, status or sync"));
  }
  // The commands that need no device have all returned above, so from here on a port is required.
  // The second test catches --port "", which counts as set but names nothing.
  if (!Parser.isSet(Port) || Parser.value(Port).isEmpty())
    return Usage(QStringLiteral("%1 needs --port PATH").arg(Name));
  Common.Port = Parser.value(Port);

  if (Name == QLatin1String("read")) {
    if (!Positional.isEmpty()) return Usage(QStringLiteral("read takes no arguments"));
    return RunRead(ASignals, Common);
  }

  if (Name == QLatin1String("air-check")) {
    if (!Positional.isEmpty()) return Usage(QStringLiteral("air-check takes no arguments"));
    // Stays absent without --timeout, so RunAirCheck can tell "use the default wait" from 0, which
    // means to wait for ever.
    std::optional<std::int32_t> Wait;
    if (Parser.isSet(AirTimeout)) {
      std::int32_t Value = 0;
      if (!ParseTimeout(Parser, Value))
        return Usage(QStringLiteral("--timeout: expected whole seconds from 0 to 86400"));
      Wait = Value;
    }
    return RunAirCheck(ASignals, Common, Wait);
  }

  if (Listen) {
    if (!Positional.isEmpty()) return Usage(QStringLiteral("listen takes no arguments"));
    // 0 stands for no limit, listening until Ctrl-C. That is why --seconds 0 is refused below
    // rather than taken as a duration.
    std::int32_t For = 0;
    if (Parser.isSet(ListenSeconds)) {
      bool Ok = false;
      For = Parser.value(ListenSeconds).toInt(&Ok, 10);
      // The upper limit is 366 days, 86400 * 366 = 31622400 seconds. The message spells the
      // product out, so both have to change together.
      if (!Ok || For < 1 || For > 86400 * 366)
        return Usage(QStringLiteral("--seconds: expected whole seconds from 1 to 31622400"));
    }
    bool Ok = false;
    const int Rate = Parser.value(Baud).toInt(&Ok, 10);
    // The option's default of 19200 goes through the same conversion as a given rate. The limits
    // only keep out values that cannot be meant as a rate; whether the port takes the rate shows
    // when it is opened.
    if (!Ok || Rate < 300 || Rate > 4000000)
      return Usage(QStringLiteral("--baud: expected a rate such as 19200 or 38400, not \"%1\"")
                       .arg(Parser.value(Baud)));
    return RunListen(ASignals, Common, For, Rate);
  }

  if (Name == QLatin1String("write")) {
    if (!Positional.isEmpty()) return Usage(QStringLiteral("write takes no arguments"));
    TWriteFields Fields;
    // The file is read before the options are applied, and that order lets the options win: with
    // slot 100 in the file and --slot 200 on the command line, 200 is written.
    if (Parser.isSet(From)) {
      QFile File(Parser.value(From));
      if (!File.open(QIODevice::ReadOnly))
        return Usage(QStringLiteral("--from %1: %2").arg(File.fileName(), File.errorString()));
      QJsonParseError Error{};
      const QJsonDocument Document = QJsonDocument::fromJson(File.readAll(), &Error);
      // One test covers two cases: text that is not JSON gives a null document, and valid JSON
      // such as an array is a document without an object.
      if (!Document.isObject())
        return Usage(
            QStringLiteral("--from %1: not a JSON object (%2)").arg(File.fileName(), Error.errorString()));
      QString Why;
      if (!WriteFieldsFromJson(Document.object(), Fields, Why))
        return Usage(QStringLiteral("--from %1: %2").arg(File.fileName(), Why));
    }
    // Pairs each option with the field it fills, as a pointer to member, so that the two loops
    // below share one list. A new field needs its row here, or it is neither taken from the
    // command line nor missed when absent.
    const struct {
      const QCommandLineOption& Option;
      std::optional<QString> TWriteFields::*Field;
    } Given[] = {{MMSI, &TWriteFields::MMSI},
                 {AtoNName, &TWriteFields::Name},
                 {Type, &TWriteFields::Type},
                 {Interval, &TWriteFields::Interval},
                 {UTC_Minute, &TWriteFields::UTC_Minute},
                 {Slot, &TWriteFields::Slot},
                 {DeleteMMSI, &TWriteFields::DeleteMMSI}};
    for (const auto& G : Given) {
      // Assigns only when the option was given; otherwise the value from the file, or the absence
      // of one, stays.
      if (Parser.isSet(G.Option)) Fields.*G.Field = Parser.value(G.Option);
    }
    QStringList Missing;
    for (const auto& G : Given) {
      // Runs after both sources are merged, so a field may come from either. DeleteMMSI is the one
      // that may be absent. The names are collected so that one message lists everything that is
      // missing.
      if (G.Field != &TWriteFields::DeleteMMSI && !(Fields.*G.Field))
        Missing << QStringLiteral("--") + G.Option.names().constFirst();
    }
    if (!Missing.isEmpty())
      return Usage(QStringLiteral("write needs %1").arg(Missing.join(QStringLiteral(", "))));
    // Three cases reach RunWrite: absent deletes the MMSI read from the device, 0 deletes nothing,
    // and any other number deletes that MMSI. The value can come from the file as well as from the
    // option, so it is checked here after the merge.
    std::optional<std::int32_t> Delete;
    if (Fields.DeleteMMSI) {
      bool Ok = false;
      const int Value = Fields.DeleteMMSI->trimmed().toInt(&Ok, 10);
      if (!Ok || Value < 0 || Value > 999999999)
        return Usage(
            QStringLiteral("--delete-mmsi: expected 0 to 999999999, not \"%1\"").arg(*Fields.DeleteMMSI));
      Delete = Value;
    }
    // The other fields have only been checked for presence so far. They go on as text, not as
    // numbers, and --force travels beside them as a flag of its own.
    return RunWrite(ASignals, Common, WriteFieldsToGUI(Fields), Delete, Parser.isSet(Force));
  }

  // Only update and config get this far. Both added the timeout option with a default, so this
  // fails only on a value the user typed.
  std::int32_t Seconds = 0;
  if (!ParseTimeout(Parser, Seconds))
    return Usage(QStringLiteral("--timeout: expected whole seconds from 0 to 86400"));

  if (Name == QLatin1String("update")) {
    if (Positional.size() != 1) return Usage(QStringLiteral("update needs exactly one update FILE"));
    return RunUpdate(ASignals, Common, Positional.constFirst(), Seconds);
  }

  // config
  if (Positional.size() != 1) return Usage(QStringLiteral("config needs one of read, write, factory-reset"));
  const QString Action = Positional.constFirst();
  TConfigRows Rows;
  // Reading and resetting need no identity data, so Rows is passed along as it was created. Both
  // return before the options of the write action are looked at.
  if (Action == QLatin1String("read")) return RunConfig(ASignals, Common, TConfigAction::Read, Rows, Seconds);
  if (Action == QLatin1String("factory-reset"))
    return RunConfig(ASignals, Common, TConfigAction::FactoryReset, Rows, Seconds);
  if (Action != QLatin1String("write"))
    return Usage(QStringLiteral("config needs one of read, write, factory-reset, not \"%1\"").arg(Action));
  // The three values without a sensible default. The date is not among them, as today's is used
  // when it is not given.
  for (const QCommandLineOption* Needed : {&HW_Rev, &Serial, &Model}) {
    if (!Parser.isSet(*Needed))
      return Usage(QStringLiteral("config write needs --%1").arg(Needed->names().constFirst()));
  }
  const QDate Today = QDate::currentDate();
  // Prepares the rows with today's local date first; the assignments below then replace single
  // rows. After them it could overwrite what the user gave.
  PrepareConfigGrid(Rows, DateDDMMYY(Today.year(), static_cast<unsigned>(Today.month()),
                                     static_cast<unsigned>(Today.day())));
  const auto Latin1 = [](const QString& AText) {
    const QByteArray Bytes = AText.toLatin1();
    return std::string(Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
  };
  // Passed on as typed: this function does not check that the revision is a number or that the
  // texts fit their length.
  Rows[cfgHW_Rev] = Latin1(Parser.value(HW_Rev));
  Rows[cfgSNR] = Latin1(Parser.value(Serial));
  Rows[cfgPartNo] = Latin1(Parser.value(Model));
  if (Parser.isSet(Date)) {
    // The block keeps six characters; a date in another form would be cut into nonsense.
    static const QRegularExpression SixDigits(QStringLiteral("^[0-9]{6}$"));
    // Takes exactly six digits: "150326" passes, while "15.03.26" and "2026-03-15" are refused
    // before anything is sent.
    if (!SixDigits.match(Parser.value(Date)).hasMatch())
      return Usage(QStringLiteral("--date: expected DDMMYY, not \"%1\"").arg(Parser.value(Date)));
    Rows[cfgDate] = Latin1(Parser.value(Date));
  }
  return RunConfig(ASignals, Common, TConfigAction::Write, Rows, Seconds);
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first and so is destroyed last; the console setup it makes covers every line printed
  // below.
  const TConsoleUtf8 Console;
  // Has to exist before QCoreApplication::arguments() is called, which has nothing to return
  // without an application.
  const std::unique_ptr<QCoreApplication> App = CliApplication(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tidewren-cli"));
  QCoreApplication::setApplicationVersion(QStringLiteral(TIDEWREN_VERSION));

  const QStringList Arguments = QCoreApplication::arguments();
  const QString First = Arguments.size() > 1 ? Arguments.at(1) : QString();
  // The same help serves two cases with different exit codes: asked for, it is a success; without
  // any command it is a usage mistake and returns 2, so a script that lost its argument notices.
  if (First.isEmpty() || First == QLatin1String("-h") || First == QLatin1String("--help") ||
      First == QLatin1String("help")) {
    std::fputs(kOverview, stdout);
    std::fputs(kExitCodes, stdout);
    return First.isEmpty() ? exUsage : exOK;
  }
  if (First == QLatin1String("--version")) {
    std::printf("tidewren-cli %s\n", TIDEWREN_VERSION);
    return exOK;
  }
  // The window's option, here as well: on Windows the window has no console to ask in.
  if (First == QLatin1String("--set-service-code")) {
    if (Arguments.size() > 2) return Usage(QStringLiteral("--set-service-code takes no arguments"));
    TConsoleSignals Signals;
    QString Error;
    // Installed before the prompt, so that a Ctrl-C while the code is typed can come back as
    // Cancelled and give exit code 5.
    if (!Signals.Install(Error)) {
      PrintErr(Error);
      return exUsage;
    }
    switch (RunSetServiceCode(stdin, stderr)) {
      case TSetServiceCode::Stored:
        return exOK;
      case TSetServiceCode::Cancelled:
        return exCancelled;
      // Leaves the switch for the shared return below it.
      case TSetServiceCode::NotChanged:
        break;
    }
    // 1, as from the window's option.
    return 1;
  }
  const TCommand* Command = nullptr;
  for (const TCommand& C : kCommands) {
    // Compares the exact name, upper and lower case included; there are no abbreviations. The loop
    // does not stop at a match, which is harmless as long as each name appears once in the table.
    if (First == QLatin1String(C.Name)) Command = &C;
  }
  if (!Command) return Usage(QStringLiteral("unknown command \"%1\"").arg(First));

  QStringList Rest = Arguments;
  // Drops the command and keeps the program's name in front: "tidewren-cli read --port X" becomes
  // "tidewren-cli --port X". Left in, the command would count as a positional argument, and read
  // would refuse it.
  Rest.removeAt(1);
  int Code = exUsage;
  {
    // Lives only inside this block, so its destructor has run before SIGINT and SIGTERM are set to
    // be ignored below and cannot undo that.
    TConsoleSignals Signals;
    QString Error;
    if (!Signals.Install(Error)) {
      PrintErr(Error);
      return exUsage;
    }
    Code = RunCommand(*Command, Rest, Signals);
  }
  // The run has ended and said how: a Ctrl-C while the program closes down would only put the signal's
  // exit status in place of the run's.
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGTERM, SIG_IGN);
  // The application and the console setup are destroyed after this, with both signals already
  // ignored.
  return Code;
}
