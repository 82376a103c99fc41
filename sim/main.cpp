// tidewren-sim: a Type 1 AtoN transponder on a pseudo-terminal or a serial port, for the tests, the
// benchmarks, demos and training.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>
#include <cstdio>
#include <limits>

#include "sim/SimServer.h"
#include "sim/SimSystem.h"
#include "sim/SimUpdate.h"

using namespace tidewren;

namespace {

// Ties a command-line option and a JSON key to the member of TSimValues they both set. The pointer
// to member lets LoadConfig and main each handle all the numbers in one loop, without a branch per
// value.
struct TIntKey {
  const char* Option;
  const char* Json;
  std::int32_t TSimValues::*Field;
};
// The same for text values, which pass through WireText on both ways in.
struct TTextKey {
  const char* Option;
  const char* Json;
  std::string TSimValues::*Field;
};

// The two spellings differ only in the separator: --slot-a on the command line, "slot_a" in the
// JSON file. A new row also needs its option declared in main's addOptions call, because the
// parser does not know a name that is missing there and would refuse it on the command line.
const TIntKey kIntKeys[] = {
    {"mmsi", "mmsi", &TSimValues::MMSI},
    {"type", "type", &TSimValues::Typ},
    {"utc-min-a", "utc_min_a", &TSimValues::UTC_Min_A},
    {"slot-a", "slot_a", &TSimValues::StartSlot_A},
    {"interval-a", "interval_a", &TSimValues::Interval_A},
    {"utc-min-b", "utc_min_b", &TSimValues::UTC_Min_B},
    {"slot-b", "slot_b", &TSimValues::StartSlot_B},
    {"interval-b", "interval_b", &TSimValues::Interval_B},
    {"accu-charge", "accu_charge", &TSimValues::AccuCharge},
    {"accu-capacity", "accu_capacity", &TSimValues::AccuCapacity},
    {"accu-voltage", "accu_voltage", &TSimValues::AccuVoltage},
};
const TTextKey kTextKeys[] = {
    {"name", "name", &TSimValues::Name},
    {"serial", "serial", &TSimValues::Serial},
    {"part-no", "part_no", &TSimValues::PartNo},
    {"sw-version", "sw_version", &TSimValues::SW_Ver},
    {"hw-version", "hw_version", &TSimValues::HW_Ver},
    {"prod-date", "prod_date", &TSimValues::ProdDate},
};

// Ends the process with status 2 and never returns, so the code behind each check may rely on the
// condition it tested. The text goes to standard error, which leaves standard output to the port
// name.
[[noreturn]] void Fail(const QString& AText) {
  std::fprintf(stderr, "tidewren-sim: %s\n", qPrintable(AText));
  std::exit(2);
}

// A text value goes into reply sentences verbatim; a field separator, a sentence delimiter or a line
// end would corrupt every reply that carries it, so such values are refused at the start.
std::string WireText(const QString& AKey, const QString& AText) {
  // Checks UTF-16 units, not bytes. Anything above 0xFF has no Latin-1 form and is refused here,
  // so the conversion below turns each remaining character into exactly one byte: "ü" becomes
  // 0xFC.
  for (QChar c : AText) {
    const char16_t u = c.unicode();
    if (u < 0x20 || u > 0xFF || u == 0x7F || u == ',' || u == '*' || u == '$' || u == '!')
      Fail(QStringLiteral("%1: the text may not hold control characters, \",\", \"*\", \"$\" or \"!\"")
               .arg(AKey));
  }
  const QByteArray bytes = AText.toLatin1();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Also serves options that were not given: value() then returns the default declared in
// addOptions, "0" for --delay. An option declared without a default yields empty text, which fails
// the conversion, so callers test isSet first for those. Numbers outside the range of int are
// refused by toInt itself.
int IntOption(const QCommandLineParser& AParser, const QString& AName, int AMin) {
  bool ok = false;
  const int value = AParser.value(AName).toInt(&ok, 10);
  if (!ok || value < AMin)
    Fail(QStringLiteral("--%1: expected a whole number of at least %2").arg(AName).arg(AMin));
  return value;
}

// Writes only the members whose keys occur in the file and leaves the others as they are. The
// first bad key or value ends the run through Fail, so no half-read configuration is ever served.
void LoadConfig(const QString& APath, TSimValues& AValues) {
  QFile file(APath);
  if (!file.open(QIODevice::ReadOnly)) Fail(QStringLiteral("--config: %1").arg(file.errorString()));
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
  // Text that does not parse gives a null document, so this one test catches both a syntax error
  // and valid JSON of another kind, such as an array.
  if (!doc.isObject()) Fail(QStringLiteral("--config: not a JSON object (%1)").arg(error.errorString()));
  const QJsonObject o = doc.object();
  for (auto it = o.begin(); it != o.end(); ++it) {
    const QString key = it.key();
    bool known = false;
    // Both tables are searched for each key; known records a match in either of them.
    for (const TIntKey& k : kIntKeys) {
      if (key != QLatin1String(k.Json)) continue;
      known = true;
      // JSON numbers arrive as doubles, so wholeness and range are tested by hand: 4500 and 4500.0
      // pass, 4500.5 does not. The range test must stay ahead of the cast below, because
      // converting a double that does not fit into 32 bits is undefined behaviour.
      const double d = it.value().toDouble(std::nan(""));
      if (!it.value().isDouble() || d != std::floor(d) || d < std::numeric_limits<std::int32_t>::min() ||
          d > std::numeric_limits<std::int32_t>::max())
        Fail(QStringLiteral("--config: \"%1\" must be a whole number in 32-bit range").arg(key));
      AValues.*k.Field = static_cast<std::int32_t>(d);
    }
    for (const TTextKey& k : kTextKeys) {
      if (key != QLatin1String(k.Json)) continue;
      known = true;
      if (!it.value().isString()) Fail(QStringLiteral("--config: \"%1\" must be a string").arg(key));
      AValues.*k.Field = WireText(key, it.value().toString());
    }
    // A misspelt key would otherwise leave a default in place without a word.
    if (!known) Fail(QStringLiteral("--config: unknown key \"%1\"").arg(key));
  }
}

// --make-update: writes a valid update file and ends without opening a port.
int MakeUpdate(const QCommandLineParser& AParser) {
  // Neither option has a default, and a missing one is reported by name here instead of as a
  // malformed number or version further down.
  if (!AParser.isSet("size") || !AParser.isSet("version"))
    Fail("--make-update needs --size N and --version V");
  bool ok = false;
  // Read as 64 bits, so that a size beyond 32 bits is compared with the limit of 67108864 as it
  // stands. Zero is allowed and gives a file that ends after its 32-byte block.
  const qlonglong size = AParser.value("size").toLongLong(&ok, 10);
  if (!ok || size < 0 || size > kSimImageMax)
    Fail(QStringLiteral("--size: expected a whole number from 0 to %1").arg(kSimImageMax));
  const QByteArray version = AParser.value("version").toLatin1();
  // Sim_MakeUpdate does not check its arguments; this test and the size limit above establish what
  // it expects.
  if (!Sim_UpdateVersionOk(std::string_view(version.constData(), static_cast<std::size_t>(version.size()))))
    Fail(QStringLiteral("--version: 1 to %1 printable ASCII characters without \",\", \"*\", \"$\" or \"!\"")
             .arg(kSimVersionMax));
  const std::string file =
      Sim_MakeUpdate(static_cast<std::uint32_t>(size),
                     std::string_view(version.constData(), static_cast<std::size_t>(version.size())));
  // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write leaves
  // an update file already at that path as it was.
  QSaveFile out(AParser.value("make-update"));
  if (!out.open(QIODevice::WriteOnly) || out.write(file.data(), static_cast<qint64>(file.size())) < 0 ||
      !out.commit())
    Fail(QStringLiteral("--make-update: %1").arg(out.errorString()));
  return 0;
}

// --position LAT,LON in decimal degrees, kept in the broadcast's 1/10,000 minute.
void Position(const QString& AText, TSimAir& AAir) {
  // The comma separates the two numbers and cannot be a decimal sign: "54,322,10,146" splits into
  // four parts and is refused.
  const QStringList parts = AText.split(QLatin1Char(','));
  bool latOk = false;
  bool lonOk = false;
  // With any other number of parts nothing is converted, both flags stay false and the test below
  // reports the whole text.
  const double lat = parts.size() == 2 ? parts[0].trimmed().toDouble(&latOk) : 0;
  const double lon = parts.size() == 2 ? parts[1].trimmed().toDouble(&lonOk) : 0;
  if (!latOk || !lonOk || std::fabs(lat) > 90 || std::fabs(lon) > 180)
    Fail(QStringLiteral("--position: expected LAT,LON in decimal degrees (54.322,10.146), not \"%1\"")
             .arg(AText));
  // One degree is 60 minutes of 10,000 units, hence 600000: 54.322 becomes 32593200 and 10.146
  // becomes 6087600. Rounding matters because a decimal fraction is seldom exact in a double and
  // plain truncation could lose a unit. The largest value, 180 degrees, is 108000000 and fits 32
  // bits.
  AAir.Latitude = static_cast<std::int32_t>(std::lround(lat * 600000));
  AAir.Longitude = static_cast<std::int32_t>(std::lround(lon * 600000));
}

// A block number for a bootloader fault; -1 when the fault is not asked for.
int BlockOption(const QCommandLineParser& AParser, const QString& AName) {
  // Block 0 is a real choice, the 32-byte block, so "not asked for" needs a value outside the
  // range. The minimum of 0 keeps a user from entering that -1 by hand.
  return AParser.isSet(AName) ? IntOption(AParser, AName, 0) : -1;
}

}  // namespace

// Turns the command line into one TSimOptions, then builds the server from it and runs the event
// loop. Values are checked as they are read, and the server is created only after all of them have
// passed, so a wrong option ends the run before any port is opened.
int main(int argc, char** argv) {
  // Comes first because the parser takes its arguments from it and the server's notifiers need its
  // event loop.
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tidewren-sim"));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      Sim_HasPseudoTerminal()
          ? QStringLiteral("Simulated AIS AtoN transponder of Type 1 on a pseudo-terminal, or with "
                           "--serial-port on a serial port. Prints the device path of the tool's side (with "
                           "--serial-port, the port it serves) as its first line, then serves until killed "
                           "or until standard input ends.")
          : QStringLiteral("Simulated AIS AtoN transponder of Type 1 on a serial port. Windows has no "
                           "pseudo-terminals: give --serial-port COMn, one end of a null-modem pair (a "
                           "com0com virtual pair, or two serial adapters joined by a null-modem cable), and "
                           "connect Tidewren to the other end. Prints the port as its first line, then "
                           "serves until Ctrl-C or until standard input ends (Ctrl-Z, Enter)."));
  parser.addHelpOption();
  // A name in the third place makes an option take a value; those without one are plain flags. The
  // fourth is a default that value() returns although isSet stays false. A figure in parentheses
  // in a description is help text only, so a default declared here has to be changed in both
  // places.
  parser.addOptions({
      // Not --serial: that has long been the station's serial number.
      {"serial-port",
       "Serve the existing serial port PORT (COM5, /dev/ttyUSB0), one end of a null-modem pair, at the "
       "--baud rate, 8N1, no flow control; the tool opens the other end.",
       "PORT"},
      {"link", "Also make a symbolic link at PATH to the pseudo-terminal.", "PATH"},
      {"ignore-stdin", "Do not end when standard input ends."},
      {"config", "Station values from a JSON object (options override it).", "FILE"},
      {"mmsi", "MMSI (992111111).", "N"},
      {"type", "AtoN type (1).", "N"},
      {"name", "AtoN name (TIDEWREN TEST BUOY).", "TEXT"},
      {"utc-min-a", "Channel A UTC start minute (0).", "N"},
      {"slot-a", "Channel A start slot (100).", "N"},
      {"interval-a", "Channel A interval in slots (4500).", "N"},
      {"utc-min-b", "Channel B UTC start minute (0).", "N"},
      {"slot-b", "Channel B start slot (1225).", "N"},
      {"interval-b", "Channel B interval in slots (4500).", "N"},
      {"accu-charge", "Battery charge (150).", "N"},
      {"accu-capacity", "Battery capacity (200).", "N"},
      {"accu-voltage", "Battery voltage in hundredths of a volt (1234).", "N"},
      {"serial", "Serial number (SN000123).", "TEXT"},
      {"part-no", "Part number (TW-ATON-1).", "TEXT"},
      {"sw-version", "Software version (1.4.2).", "TEXT"},
      {"hw-version", "Hardware version (B).", "TEXT"},
      {"prod-date", "Production date (2026-03-14).", "TEXT"},
      {"state", "Write the station's values as JSON to FILE at start and after every change.", "FILE"},
      {"transcript",
       "Log every line received and sent to FILE; at the end, a line or block the tool left unfinished.",
       "FILE"},
      {"baud", "Simulated line rate, 8N1 (19200).", "N", "19200"},
      {"no-pacing", "Answer as fast as possible."},
      {"silent", "Never answer."},
      {"nack-all", "Answer everything with $RUZU,RES,NACK."},
      {"bad-checksum", "Send every reply with a wrong checksum."},
      {"delay", "Delay each reply by MS milliseconds.", "MS", "0"},
      {"late-first",
       "Send the first reply MS milliseconds later than the others (on top of --delay); replies behind it "
       "wait for it.",
       "MS", "0"},
      {"refuse",
       "Answer every command whose address field is KIND (AICBR, AIACG, AIACF, AIAID, ...) with "
       "$RUZU,RES,NACK and store nothing from it; queries are still answered. Repeat for more kinds.",
       "KIND"},
      {"drop-every", "Do not send every Nth reply.", "N", "0"},
      {"noise", "Send noise bytes and partial lines between sentences."},
      {"long-lines", "Send an over-long line of 1500 bytes between sentences."},
      {"hangup-after", "Close the port after N received lines, then exit.", "N", "0"},
      {"replug-after",
       "Pull the adapter out at the Nth received line (that line is lost): close the pseudo-terminal, so "
       "the tool's port fails, and open a new one under the same --link PATH --replug-delay later; the "
       "station keeps its values. Once. On Linux SIGUSR1 does the same at any time "
       "(kill -USR1 <pid>). The new pseudo-terminal's path is printed as a line of its own.",
       "N", "0"},
      {"replug-delay", "How long the adapter stays out, for --replug-after and SIGUSR1 (2000).", "MS",
       "2000"},
      {"boot-window", "After a restart, wait MS milliseconds for the bootloader key (3000).", "MS", "3000"},
      {"boot-key", "The bootloader key (SYwcpsjnmx).", "KEY", "SYwcpsjnmx"},
      {"boot-repeat", "Ask once for block K again (the 32-byte block is block 0).", "K"},
      {"boot-error", "Report an error once, at block K.", "K"},
      {"boot-silent", "Fall silent once, at block K.", "K"},
      {"boot-hangup", "Close the port at block K, then exit.", "K"},
      {"boot-ignore-config", "Take a good identity block and store nothing of it."},
      {"flash-delay", "A slow flash: wait MS milliseconds before answering each block.", "MS", "0"},
      {"broadcast",
       "Every S seconds, report the station's own message 21 as !AIVDO, built from the values it stores, "
       "as a transponder reports its transmissions (0: never). Not while the bootloader runs.",
       "S", "0"},
      {"position", "The position the broadcast gives, in decimal degrees (54.322,10.146).", "LAT,LON"},
      {"monitor",
       "With each broadcast, a message 6 with the monitoring data (DAC 235, FI 10): the battery "
       "voltage as the internal supply."},
      {"air-name", "Broadcast the name TEXT instead of the one stored.", "TEXT"},
      {"air-type", "Broadcast the AtoN type N instead of the one stored.", "N"},
      {"air-stale", "Broadcast the values held at start, whatever is written since."},
      {"air-virtual", "Set the virtual flag in the broadcast, whatever the MMSI's form."},
      {"off-position", "Report the AtoN off position in the broadcast."},
      {"light-error", "Report the light failed in the broadcast's status (and the monitoring data)."},
      {"broken-fragment",
       "Send each broadcast message as two fragments, the second one by turns with a bad checksum or "
       "left out."},
      {"replay",
       "Answer with the received side of LOG, a replayable log saved by Tidewren's terminal (Save log...): "
       "when the tool sends a line the log shows it sending, next from where the replay stands or else from "
       "the start, the simulator sends every line the log shows received after it, up to the tool's next "
       "line; other lines get no answer. The station's own values and faults play no part in the answers.",
       "LOG"},
      {"make-update", "Write a valid update file to FILE and exit (with --size and --version).", "FILE"},
      {"size", "Image size in bytes for --make-update.", "N"},
      {"version", "Software version for --make-update.", "V"},
  });
  // Prints the help or an error for an unknown option and exits by itself in those cases; the code
  // below sees only options declared above.
  parser.process(app);
  if (!parser.positionalArguments().isEmpty())
    Fail(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
  // Decided before the station's options are looked at, so these are neither checked nor used when
  // a file is being made.
  if (parser.isSet("make-update")) return MakeUpdate(parser);

  TSimOptions options;
  // Must run before the two loops below, which overwrite what the file set: with "mmsi" in the
  // file and --mmsi given as well, the option wins.
  if (parser.isSet("config")) LoadConfig(parser.value("config"), options.Values);
  for (const TIntKey& k : kIntKeys) {
    // The test is needed, not just a shortcut: an absent option has empty text, which would fail
    // the conversion and end every run that does not name all the numbers.
    if (!parser.isSet(k.Option)) continue;
    bool ok = false;
    const int value = parser.value(k.Option).toInt(&ok, 10);
    if (!ok) Fail(QStringLiteral("--%1: expected a whole number in 32-bit range").arg(k.Option));
    options.Values.*k.Field = value;
  }
  for (const TTextKey& k : kTextKeys) {
    if (parser.isSet(k.Option))
      options.Values.*k.Field = WireText(QStringLiteral("--%1").arg(k.Option), parser.value(k.Option));
  }
  // Without the option the text is empty, and the checks below take empty as not given.
  options.SerialPort = parser.value("serial-port");
  options.LinkPath = parser.value("link");
  // Only a pseudo-terminal gets a link, so the combination is refused instead of ignoring --link
  // without a word.
  if (!options.SerialPort.isEmpty() && !options.LinkPath.isEmpty())
    Fail("--link names a pseudo-terminal; a port given with --serial-port keeps its own name");
  options.StatePath = parser.value("state");
  options.TranscriptPath = parser.value("transcript");
  options.IgnoreStdin = parser.isSet("ignore-stdin");
  options.Baud = IntOption(parser, "baud", 1);
  options.Pacing = !parser.isSet("no-pacing");
  options.Silent = parser.isSet("silent");
  options.Faults.NackAll = parser.isSet("nack-all");
  options.Faults.BadChecksum = parser.isSet("bad-checksum");
  options.DelayMs = IntOption(parser, "delay", 0);
  options.LateFirstMs = IntOption(parser, "late-first", 0);
  // values() returns each occurrence of the option, so "--refuse AICBR --refuse AIACG" adds two
  // entries. WireText lets empty text through, which is why that is tested separately.
  for (const QString& kind : parser.values("refuse")) {
    options.Faults.Refused.push_back(WireText("--refuse", kind));
    if (options.Faults.Refused.back().empty()) Fail("--refuse: the address field may not be empty");
  }
  options.DropEvery = IntOption(parser, "drop-every", 0);
  options.HangupAfter = IntOption(parser, "hangup-after", 0);
  options.ReplugAfter = IntOption(parser, "replug-after", 0);
  options.ReplugDelayMs = IntOption(parser, "replug-delay", 0);
  // Tests the number and not isSet: 0, the default, means no replug, so "--replug-after 0" may
  // stand beside --serial-port.
  if (options.ReplugAfter > 0 && !options.SerialPort.isEmpty())
    Fail("--replug-after pulls out a pseudo-terminal; a port given with --serial-port stays");
  options.Noise = parser.isSet("noise");
  options.LongLines = parser.isSet("long-lines");
  options.BootWindowMs = IntOption(parser, "boot-window", 0);
  options.Boot.Key = WireText("--boot-key", parser.value("boot-key"));
  // The key has a default, so it can be empty only when the user passes an empty one.
  if (options.Boot.Key.empty()) Fail("--boot-key: the key may not be empty");
  // Each fault has a field of its own, so one run can ask for several of them at different blocks.
  options.Boot.RepeatAt = BlockOption(parser, "boot-repeat");
  options.Boot.ErrorAt = BlockOption(parser, "boot-error");
  options.Boot.SilentAt = BlockOption(parser, "boot-silent");
  options.Boot.HangupAt = BlockOption(parser, "boot-hangup");
  options.Boot.IgnoreConfig = parser.isSet("boot-ignore-config");
  options.FlashDelayMs = IntOption(parser, "flash-delay", 0);
  const int broadcast = IntOption(parser, "broadcast", 0);
  // Has to precede the conversion to milliseconds. A full day gives 86400000, well inside an int,
  // whereas anything above 2147483 seconds would overflow the multiplication.
  if (broadcast > 86400) Fail("--broadcast: at most 86400 seconds");
  options.BroadcastMs = broadcast * 1000;
  // Without the option the position that TSimOptions starts with is kept.
  if (parser.isSet("position")) Position(parser.value("position"), options.Air);
  options.Air.Monitor = parser.isSet("monitor");
  // Upper case comes first, so WireText checks the text that will really be used: "ÿ" is within
  // Latin-1, but its capital is U+0178 and is refused.
  if (parser.isSet("air-name")) options.Air.Name = WireText("--air-name", parser.value("air-name").toUpper());
  if (parser.isSet("air-type")) {
    const int type = IntOption(parser, "air-type", 0);
    // The type field of message 21 has five bits, so 31 is the largest value it can carry.
    if (type > 31) Fail("--air-type: expected 0 to 31");
    options.Air.Typ = type;
  }
  options.Air.Stale = parser.isSet("air-stale");
  options.Air.Virtual = parser.isSet("air-virtual");
  options.Air.OffPosition = parser.isSet("off-position");
  options.Air.LightError = parser.isSet("light-error");
  options.Air.BrokenFragment = parser.isSet("broken-fragment");

  // The log is read and loaded whole before there is a server, so an unreadable or unusable one
  // ends the run with its reason and no port is touched.
  if (parser.isSet("replay")) {
    QFile log(parser.value("replay"));
    if (!log.open(QIODevice::ReadOnly)) Fail(QStringLiteral("--replay: %1").arg(log.errorString()));
    const QByteArray text = log.readAll();
    std::string error;
    // Creates the object that Load fills. Without --replay the optional stays empty, which is how
    // the two modes are told apart.
    options.Replay.emplace();
    if (!options.Replay->Load(std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                              error))
      Fail(QStringLiteral("--replay: %1").arg(QString::fromStdString(error)));
  }

  // Declared after app and therefore destroyed before it, while the application object still
  // exists.
  TSimServer server(options);
  QString error;
  // The handlers go in first, so that Ctrl-C during Start is not lost: it waits as a byte in the
  // socket pair, or as a queued call on Windows, until the loop runs. If installing them fails,
  // Start is not called, and error holds the reason of whichever step failed.
  if (!Sim_InstallSignalHandlers(server, error) || !server.Start(error)) Fail(error);
  // Printed only after Start has succeeded, so a program that reads this line can go on to open
  // the port it names.
  std::printf("%s\n", qPrintable(server.PortName()));
  // Standard output is buffered in full when it is a pipe; without the flush, a test waiting for
  // the path would wait until the run ends.
  std::fflush(stdout);
  // Signals, standard input and the wire are all served from this loop, and its exit code becomes
  // the status of the process.
  return QCoreApplication::exec();
}
