/*
 * Runs the commands of the command line: ports, parameter read, air check, parameter write,
 * firmware update and bootloader configuration. A command that talks to a unit opens a
 * TCliSession, puts an engine on its link through TParameterRun or TBootLRun, sets callbacks and
 * hands a start function to Session.Exec, whose result is the exit code. The callbacks hold
 * references to the command's locals, so those must live until Exec returns; a callback ends the
 * run with Session.Finish. Outcomes of jobs on a unit go to the register as a TUnitRecord. Input
 * is checked before the port is opened, so a refusal there leaves the device alone.
 */
#include "cli/CliCommands.h"

#include <sodium.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "cli/CliAir.h"
#include "cli/CliProgress.h"
#include "cli/CliRegister.h"
#include "cli/CliSession.h"
#include "codec/uQB.AIS_Codec.h"
#include "device/uQB.AirCheck.h"
#include "device/uQB.AtoN.h"
#include "device/uQB.AtoN_DeviceScan.h"
#include "device/uQB.AtoN_WriteCheck.h"
#include "device/uQB.MmsiForm.h"
#include "firmware/uQB.BootL_Exchange.h"
#include "firmware/uQB.BootL_TransferClock.h"
#include "firmware/uQB.BootL_UpdateFile.h"
#include "link/uQB.BootL_QtTimer.h"
#include "link/uQB.WireText.h"
#include "platform/uQB.Console.h"
#include "platform/uQB.SerialPort.h"
#include "records/uQB.RecordFormat.h"
#include "records/uQB.RecordStamp.h"
#include "settings/uQB.ServiceCode.h"
#include "settings/uQB.Settings.h"

namespace tidewren {

namespace {

// The model of this run; the engine holds it too.
class TModelHold {
 public:
  TModelHold() : FAtoN(*TAtoN::GetInstance()) {}
  // Releases the model on whichever path the command returns. Commands declare the hold before the
  // run, so it is destroyed after the TParameterRun that keeps a reference to the model.
  ~TModelHold() { TAtoN::Release(); }
  TAtoN& AtoN() { return FAtoN; }

 private:
  TAtoN& FAtoN;
};

// Parameter dialogue ------------------------------------------------------------------------------------

// What a read job reported, as the panel's event handlers take it.
struct TReadRecord {
  std::int32_t MMSI = 0;
  // The code as the device gave it, not a list position; TypeToGUI converts it for the panel and
  // for the table of type names.
  std::int32_t Type = 0;
  std::string Name;
  // The panel's form of channel A's schedule. Channel B has no place here; its numbers are kept in
  // Values.
  TCBRDisplay CBR{};
  // The same as the device stores it, both channels, for the register.
  TStaticValues Values;
  bool GotAID = false;
  bool GotCBR = false;
  TAccuDisplay Accu{};
  long double AccuVolt = 0;
  std::int32_t AccuLevel = 0;
  // Tells a battery reading of 0 from no reply at all: ReadUnitRecord copies voltage and level
  // only when this is set.
  bool GotAccu = false;

  // What the window's panel shows after this read.
  TStaticDataGUI Shown() const {
    TStaticDataGUI Panel;
    Panel.MMSI = std::to_string(MMSI);
    Panel.Name = Name;
    Panel.Type = TypeToGUI(Type);
    // A position in the list of intervals, not a number of minutes; IntervalMinutes looks the
    // minutes up.
    Panel.Interval = CBR.Interval;
    Panel.UTC_Minute = CBR.UTC_Minute;
    Panel.FATDMA_Slot = CBR.FATDMA_Slot;
    return Panel;
  }
};

// A register record of a read's replies: the configuration only when every group came.
TUnitRecord ReadUnitRecord(TUnitAction AAction, const TCliCommon& ACommon, const TAtoN& AtoN,
                           const TReadRecord& ARead) {
  // Success, Reason, Before and After are left for the caller, which knows how its job ended.
  TUnitRecord Unit = StampedUnitRecord(AAction, ACommon.Port);
  SetUnitIdentity(Unit, AtoN);
  if (ARead.GotAccu) {
    Unit.AccuVoltage = static_cast<double>(ARead.AccuVolt);
    Unit.AccuLevel = ARead.AccuLevel;
  }
  return Unit;
}

// The engine on the session's link, its replies collected the way the window's handlers take them.
class TParameterRun {
 public:
  // A received line is echoed if verbose; AIS sentences then go to OnAIS, other lines to the
  // engine. The engine's reply callbacks offer their values to the write check first and store in
  // Record what it does not take. They capture this, so the object must stay where it is while the
  // session runs.
  TParameterRun(TCliSession& ASession, TAtoN& AAtoN)
      : Check(Engine, AAtoN), FSession(ASession), FAtoN(AAtoN) {
    Engine.Attach(&ASession.Device());
    ASession.Link().SetOnLine([this](const std::string& Line) {
      if (FSession.Verbose()) PrintErr(Readable(Line));
      // The unit's reports of its broadcast come between the replies; they answer nothing.
      if (AIS_IsSentence(Line)) {
        // OnAIS stays empty in a plain read or write, and calling an empty std::function throws,
        // hence the test.
        if (OnAIS) OnAIS(Line);
        return;
      }
      FSession.Device().Received();
      Engine.Eval_NMEA_ParameterResponse(Line);
    });
    ASession.Link().SetOnTimeOut([this] { Engine.TimeOut_NMEA_ParameterResponse(); });
    // While a write and its read-back run, their replies are the write check's.
    Engine.SetOnResAID([this](TAtoN_DevScan*, std::int32_t MMSI) {
      // True means that the write check took the reply. Record then keeps what the read before the
      // write found, instead of being overwritten by the read-back.
      if (Check.ResAID(MMSI)) return;
      Record.MMSI = Record.Values.MMSI = MMSI;
      Record.GotAID = true;
    });
    Engine.SetOnResACF([this](TAtoN_DevScan*, std::int32_t Type) {
      if (!Check.ResACF(Type)) Record.Type = Record.Values.Typ = Type;
    });
    Engine.SetOnResACG([this](TAtoN_DevScan*, const std::string& Name) {
      if (!Check.ResACG(Name)) Record.Name = Record.Values.Name = Name;
    });
    Engine.SetOnResCBR([this](TAtoN_DevScan*, std::int32_t AMin, std::int32_t ASlot, std::int32_t AInt,
                              std::int32_t BMin, std::int32_t BSlot, std::int32_t BInt) {
      if (Check.ResCBR(AMin, ASlot, AInt, BMin, BSlot, BInt)) return;
      Record.CBR = CBRToGUI(AMin, ASlot, AInt);
      SetSchedule(Record.Values, AMin, ASlot, AInt, BMin, BSlot, BInt);
      Record.GotCBR = true;
    });
    Engine.SetOnResACCU([this](TAtoN_DevScan*, long double Volt, std::int32_t Level) {
      Record.AccuVolt = Volt;
      Record.AccuLevel = Level;
      Record.GotAccu = true;
      Record.Accu = AccuToGUI(Volt, Level);
    });
    // Version replies go into the model rather than into Record; PrintRecord and the register's
    // unit identity take them from there.
    Engine.SetOnResVER([this](TAtoN_DevScan*, const std::string& Ver) { FAtoN.SetFW_Version(Ver); });
    Engine.SetOnResVER2([this](TAtoN_DevScan*, const std::string& SNO, const std::string& PN,
                               const std::string& SW_Ver, const std::string& HW_Ver,
                               const std::string& ProdDate) {
      // StartWrite depends on this: with an empty serial number in the model it skips the
      // duplicate-MMSI check.
      FAtoN.SetSNO(SNO);
      FAtoN.SetPartNo(PN);
      FAtoN.SetFW_Version(SW_Ver);
      FAtoN.SetHW_version(HW_Ver);
      FAtoN.SetProdDate(ProdDate);
    });
    // A late duplicate reply may report the end of a job again; only the first report counts.
    Engine.SetOnFinish([this](TAtoN_DevScan*, bool ASuccess) {
      // The scans of a write and its read-back end here too. When the check claims the end, the
      // command's OnFinish is not called; the check reports through its own result callback.
      if (Check.Finish(ASuccess)) return;
      if (FSession.Finishing() || !FRunning) return;
      // Cleared before the callback, so that a further report arriving while OnFinish runs finds
      // the job already over.
      FRunning = false;
      if (OnFinish) OnFinish(ASuccess);
    });
  }

  void Start(bool AReading) {
    // Set before the scan starts: an end reported from inside the call below would otherwise be
    // dropped as a late duplicate.
    FRunning = true;
    Engine.Start_NMEA_ParameterScan(nullptr, AReading);
  }

  // After a complete read the window validates what it shows into the model: the read MMSI becomes
  // the model's, and so the one the next write deletes.
  void AfterRead() { SetGUItoAtoN(Record.Shown(), FAtoN, sdAfterRead); }

  // Declared before Check, which is constructed with a reference to it; members are built in the
  // order of declaration.
  TAtoN_DevScan Engine;
  TAtoN_WriteCheck Check;
  TReadRecord Record;
  // Called at most once per Start, and not for an end that the write check claims.
  std::function<void(bool ASuccess)> OnFinish;
  // An AIS sentence the unit reported ("!AIVDO", CR kept).
  std::function<void(const std::string& ALine)> OnAIS;

 private:
  TCliSession& FSession;
  TAtoN& FAtoN;
  bool FRunning = false;
};

// APosition must be a valid position in the list, as CBRToGUI or the panel gives it. A negative
// one would become a huge index through the cast.
std::int32_t IntervalMinutes(std::int32_t APosition) {
  return REPORTING_INTERVAL_MINUTES[static_cast<std::size_t>(APosition)];
}

void PrintRecord(const TReadRecord& ARecord, const TAtoN& AtoN, bool AJson) {
  // The raw code is turned into a list position before it indexes the names. A string_view need
  // not end in a zero byte, so its length is passed on to QString.
  const std::string_view TypeName = ATON_TYPE_NAMES[static_cast<std::size_t>(TypeToGUI(ARecord.Type))];
  const QString TypeText = QString::fromLatin1(TypeName.data(), static_cast<qsizetype>(TypeName.size()));
  if (AJson) {
    QJsonObject Battery{{"level", ARecord.AccuLevel},
                        {"voltage", static_cast<double>(ARecord.AccuVolt)},
                        {"text", FromDeviceText(ARecord.Accu.Text)}};
    // The configuration file's own keys, then what a read adds; the raw type code as the device gave it.
    QJsonObject Object = StaticDataToJson(ARecord.Shown());
    Object["type"] = ARecord.Type;
    Object["battery"] = Battery;
    Object["part"] = FromDeviceText(AtoN.PartNo());
    Object["hw_version"] = FromDeviceText(AtoN.HW_version());
    Object["sw_version"] = FromDeviceText(AtoN.FW_Version());
    Object["prod_date"] = FromDeviceText(AtoN.ProdDate());
    Object["serial"] = FromDeviceText(AtoN.SNO());
    std::fputs(QJsonDocument(Object).toJson(QJsonDocument::Indented).constData(), stdout);
    // Standard output is fully buffered when it goes to a pipe or a file; the flush hands the
    // whole object over now, not at the end of the process.
    std::fflush(stdout);
    return;
  }
  const auto Row = [](const QString& Label, const QString& Value) {
    // A negative width aligns to the left: "Name :" has 6 characters and gets 14 spaces, while
    // "Reporting Interval :" fills the 20 columns exactly. The blank in the format still separates
    // it from the value.
    PrintOut(QStringLiteral("%1 %2").arg(Label, -20).arg(Value));
  };
  Row(QStringLiteral("MMSI :"), QString::number(ARecord.MMSI));
  Row(QStringLiteral("Name :"), FromDeviceText(ARecord.Name));
  Row(QStringLiteral("Type:"), TypeText);
  Row(QStringLiteral("Reporting Interval :"),
      QStringLiteral("%1 min").arg(IntervalMinutes(ARecord.CBR.Interval)));
  Row(QStringLiteral("UTC-Minute (Start):"), QString::number(ARecord.CBR.UTC_Minute));
  Row(QStringLiteral("FATDMA-Slot:"), FromDeviceText(ARecord.CBR.FATDMA_Slot));
  Row(QStringLiteral("Battery:"), FromDeviceText(ARecord.Accu.Text));
  // The device information box's five lines, each "Label: value".
  for (const QString& Line : FromDeviceText(DeviceInfoText(AtoN)).split(QStringLiteral("\r\n"))) {
    // Splits at the first colon, so a value with colons of its own stays whole. For "Ab: 17" the
    // colon is at 2: the label is "Ab:" and the value starts at 4, past the blank.
    const qsizetype Colon = Line.indexOf(QLatin1Char(':'));
    Row(Line.left(Colon + 1), Line.mid(Colon + 2));
  }
}

// Fixed words for the "verdict" member of the JSON, which scripts may compare. The switch has no
// default, so a compiler that checks enum switches can point out a verdict added later.
const char* VerdictName(TWriteVerdict AVerdict) {
  switch (AVerdict) {
    case wvVerified:
      return "verified";
    case wvDiffers:
      return "differs";
    case wvNotConfirmed:
      return "not_confirmed";
    case wvLinkLost:
      return "link_lost";
  }
  return "";
}

// Schedules as the device stores them (slots), both channels: what a comparison needs.
void PrintWriteResult(const TWriteResult& AResult) {
  const TStaticReadBack& Held = AResult.Held;
  QJsonArray Differences;
  for (const TStaticDiff& Diff : AResult.Diffs) {
    Differences.append(QJsonObject{{"field", FromDeviceText(Diff.Field)},
                                   {"written", FromDeviceText(Diff.Written)},
                                   {"held", FromDeviceText(Diff.Held)}});
  }
  QJsonArray Messages;
  for (const std::string& Line : WriteFailureLines(AResult)) Messages.append(FromDeviceText(Line));
  // QJsonValue() is null: the keys are present in any case, and a null "held" says that nothing
  // was read back, a null MMSI that the stored number was 0, which stands for none.
  QJsonObject Object{
      {"verified", AResult.Verified()},
      {"verdict", QLatin1String(VerdictName(AResult.Verdict))},
      {"written", StaticValuesJson(AResult.Written)},
      {"held", Held.Any() ? QJsonValue(StaticValuesJson(Held.Values, Held.AID, Held.ACF, Held.ACG, Held.CBR))
                          : QJsonValue()},
      {"differences", Differences},
      {"deleted_mmsi", AResult.DeletedMMSI != 0 ? QJsonValue(AResult.DeletedMMSI) : QJsonValue()},
      {"maybe_deleted_mmsi",
       AResult.MaybeDeletedMMSI != 0 ? QJsonValue(AResult.MaybeDeletedMMSI) : QJsonValue()},
      {"messages", Messages},
  };
  std::fputs(QJsonDocument(Object).toJson(QJsonDocument::Indented).constData(), stdout);
  std::fflush(stdout);
}

// Service access ---------------------------------------------------------------------------------------

enum class TAccess : std::uint8_t { Granted, Refused, Cancelled };

// Overwrites the bytes before the buffer is given up, with a libsodium call that the compiler does
// not optimise away as it may a plain memset. QByteArray shares its data between copies and data()
// detaches from them, so a text to be wiped must not be copied elsewhere.
void Wipe(QByteArray& AText) {
  if (!AText.isEmpty()) sodium_memzero(AText.data(), static_cast<std::size_t>(AText.size()));
  AText.clear();
}

// Looks for a stored code before it prompts, so nobody types one in vain. The three results keep a
// refusal apart from a Ctrl-C, which RunConfig reports with different exit codes.
TAccess AskServiceAccess() {
  if (!ServiceCodeIsSet()) {
    PrintErr(
        QStringLiteral("No service access code is set; nothing was sent. "
                       "Set one with: tidewren-cli --set-service-code"));
    return TAccess::Refused;
  }
  // Blocks, before anything is opened or sent; Ctrl-C gives up.
  QByteArray Code;
  const TConsoleRead Read = ReadHiddenLine(stdin, stderr, "Service access code: ", Code);
  if (Read == TConsoleRead::Interrupted) {
    Wipe(Code);
    PrintErr(QStringLiteral("Cancelled."));
    return TAccess::Cancelled;
  }
  // An empty entry is refused without asking CheckServiceCode. Read results other than Interrupted
  // arrive here as well, so a read that yielded nothing ends as a refusal.
  const bool Granted = !Code.isEmpty() && CheckServiceCode(Code);
  // Wiped as soon as the comparison is done, ahead of both returns below, so neither leaves the
  // typed code in this buffer.
  Wipe(Code);
  if (!Granted) {
    PrintErr(QStringLiteral("Access refused: wrong service access code; nothing was sent."));
    return TAccess::Refused;
  }
  return TAccess::Granted;
}

// Bootloader exchange ------------------------------------------------------------------------------------

// The exchange on the session's link, with its log, messages and outcome reported on standard error.
class TBootLRun {
 public:
  // Connects the exchange to the timer, the device and the link, and its reports to the progress
  // bar and standard error. What the outcome means is left to the command, which sets SetOnOutcome
  // itself. The callbacks capture this, so the run must last until Session.Exec returns.
  TBootLRun(TCliSession& ASession, std::int32_t ATimeout)
      : FSession(ASession), FProgress(stderr, IsInteractive(stderr)) {
    Timer.SetOnTick([this] { Exchange.Timer_BootLTimer(); });
    Exchange.Attach(&ASession.Device());
    // Holds because the commands make this run only after Session.Open has succeeded.
    Exchange.SetCOM_PortIsOpen(true);
    Exchange.SetBootKey(ToDeviceText(BootloaderKey()));
    Exchange.SetNoReplyLimit(ATimeout);
    // Every received line goes to the exchange, as while the firmware window is open.
    ASession.Device().FirmwareUpdate(true);
    ASession.Link().SetOnFirmwareLine([this](const std::string& Line) {
      FSession.Device().Received();
      Exchange.Eval_BootL_Comm(Line);
    });
    // The exchange logs what it sends, without the blocks' bytes; the link's echo would print them.
    ASession.Link().SetOnEcho(nullptr);
    if (ASession.Verbose()) {
      Exchange.SetOnLog([this](const std::string& Line) {
        // Whatever the exchange still logs once the session is finishing is left out, so it cannot
        // follow the command's closing message.
        if (FSession.Finishing()) return;
        FProgress.Interrupt(false);
        PrintErr(Readable(Line));
      });
    }
    Exchange.SetOnMessage([this](const std::string&, const std::string& Text, TBootL_Icon) {
      if (FSession.Finishing()) return;
      Say(FromDeviceText(Text));
    });
    Exchange.SetOnProgress([this](const TBootL_Progress& Progress) { ShowProgress(Progress); });
    // Both also end an update that waits for the device's confirmation, so that it is recorded.
    ASession.SetOnCancel([this] {
      Exchange.Cancel();
      FProgress.Interrupt(true);
    });
    ASession.SetOnPortLost([this](const QString& Message) {
      // The port's message is printed here only when the exchange returns false for the loss; with
      // true the telling is left to the exchange and its outcome.
      if (!Exchange.PortLost(Message.toStdString())) Say(Message);
    });
  }

  // A message of the run's own, below the progress bar.
  void Say(const QString& AText) {
    FProgress.Interrupt(true);
    PrintErr(AText);
  }

  // The timer first: the exchange holds it from its construction on.
  TBootL_QtTimer Timer;
  TBootL_Exchange Exchange{Timer};

 private:
  // Turns the exchange's byte counts into the state of the bar: the transfer clock gets the time
  // and bytes of a block and derives from them the rate and the seconds left.
  void ShowProgress(const TBootL_Progress& AProgress) {
    // The end of an exchange reports zero bytes; the bar keeps what was sent.
    if (FSession.Finishing() || AProgress.BytesSent == 0) return;
    // The clock starts with the first block reported, not with the run, so the wait for the
    // bootloader does not lower the rate. That first block is therefore entered at about 0 ms.
    if (!FClock.isValid()) FClock.start();
    FTransferClock.BlockSent(FClock.elapsed(), AProgress.BytesSent);
    FTransfer.Sent = AProgress.BytesSent;
    FTransfer.Total = AProgress.BytesTotal;
    FTransfer.Rate = FTransferClock.Rate();
    FTransfer.SecondsLeft = FTransferClock.SecondsLeft(AProgress.BytesTotal);
    FProgress.Show(FTransfer);
  }

  TCliSession& FSession;
  TCliProgress FProgress;
  QElapsedTimer FClock;
  TBootL_TransferClock FTransferClock;
  TCliTransfer FTransfer;
};

}  // namespace

// Write fields ------------------------------------------------------------------------------------------

// Runs the panel's own checks on a copy of the model, to name the field a technician has to correct.
QString RefusedField(const TStaticDataGUI& AGUI, const TAtoN& AtoN) {
  // SetGUItoAtoN writes into the model it is given. On the real one this trial would already
  // replace the MMSI that StartWrite's save has to turn into the one to delete.
  TAtoN Scratch = AtoN;
  TStaticDataField Failed = sfNone;
  // The same call and mode as StartWrite's save, plus the field that failed; so a wrong value is
  // named while the port is still closed.
  SetGUItoAtoN(AGUI, Scratch, sdSave, &Failed);
  switch (Failed) {
    case sfNone:
      return {};
    case sfMMSI:
      return QStringLiteral("--mmsi");
    case sfName:
      return QStringLiteral("--name");
    case sfType:
      return QStringLiteral("--type");
    case sfInterval:
      return QStringLiteral("--interval");
    case sfUTC_Minute:
      return QStringLiteral("--utc-minute");
    case sfFATDMA_Slot:
      return QStringLiteral("--slot");
  }
  return {};
}

// Commands ----------------------------------------------------------------------------------------------

int RunPorts(bool AJson) {
  const std::vector<TPortListed> Ports = AvailablePorts();
  if (AJson) {
    QJsonArray List;
    for (const TPortListed& Port : Ports) {
      List.append(QJsonObject{{"path", Port.Location},
                              {"name", Port.Name},
                              {"description", Port.Description},
                              {"manufacturer", Port.Manufacturer},
                              {"serial_number", Port.SerialNumber}});
    }
    std::fputs(QJsonDocument(List).toJson(QJsonDocument::Indented).constData(), stdout);
    std::fflush(stdout);
    return exOK;
  }
  // Finding no port is no failure: the note goes to standard error and the exit code stays exOK.
  // In JSON the same case is an empty array.
  if (Ports.empty()) PrintErr(QStringLiteral("No serial ports found."));
  for (const TPortListed& Port : Ports) {
    // All four texts go into one arg call. Chained calls would also replace a "%2" that happened
    // to stand in a port's own description.
    PrintOut(QStringLiteral("%1\t%2\t%3\t%4").arg(Port.Location, Port.Description, Port.Manufacturer, Port.SerialNumber));
  }
  return exOK;
}

// Runs one parameter scan. It can end complete, failed, cancelled or with the port lost, and each
// of these puts a record in the register. The last two do not call Finish here: the session ends
// the run itself.
int RunRead(TConsoleSignals& ASignals, const TCliCommon& ACommon) {
  TModelHold Model;
  TCliSession Session(ASignals, ACommon.Verbose);
  if (!Session.Open(ACommon.Port)) return exPort;
  TParameterRun Run(Session, Model.AtoN());
  TCliRegister Register;
  const auto Record = [&](bool ASuccess, const QString& AReason) {
    TUnitRecord Unit = ReadUnitRecord(uaRead, ACommon, Model.AtoN(), Run.Record);
    Unit.Success = ASuccess;
    Unit.Reason = ToRecordText(AReason);
    // A failed scan may have filled only some groups, and the zeros and blanks of the others would
    // look like settings of the unit. So the values go on record after a success only.
    if (ASuccess) Unit.After = Run.Record.Values;
    Register.Add(Unit);
  };
  Run.OnFinish = [&](bool ASuccess) {
    if (!ASuccess) {
      PrintErr(QStringLiteral("AtoN reading failed !"));
      Record(false, QStringLiteral("AtoN reading failed !"));
      Session.Finish(exDevice);
      return;
    }
    Run.AfterRead();
    PrintRecord(Run.Record, Model.AtoN(), ACommon.Json);
    PrintErr(QStringLiteral("AtoN reading OK !"));
    Record(true, {});
    Session.Finish(exOK);
  };
  Session.SetOnPortLost([&](const QString& AMessage) {
    PrintErr(AMessage);
    Record(false, AMessage);
  });
  Session.SetOnCancel([&] { Record(false, QStringLiteral("Cancelled.")); });
  return Session.Exec([&] { Run.Start(true); });
}

// Works in two phases on one session: a complete parameter read, then a wait for the unit's own
// message 21. Wait is idle during the read, is started with the values read, and leaves its
// waiting state through Heard, Tick or Cancel. Only agreement gives exOK; a difference and silence
// both end with exDevice.
int RunAirCheck(TConsoleSignals& ASignals, const TCliCommon& ACommon, std::optional<std::int32_t> ATimeout) {
  TModelHold Model;
  TCliSession Session(ASignals, ACommon.Verbose);
  if (!Session.Open(ACommon.Port)) return exPort;
  TParameterRun Run(Session, Model.AtoN());
  TCliRegister Register;
  QElapsedTimer Clock;
  // The assembler and the wait share this clock. The times given to Add, Start, Heard and Tick
  // must count from the same moment, or the time-outs would be wrong.
  Clock.start();
  TAirCheckWait Wait;
  TAIS_Assembler Assembler;
  TAIS_Message Message;  // the one that ended the wait
  // 0 before the wait starts and also for a wait without a limit; the JSON shows it as a null
  // "timeout_s".
  std::int64_t TimeoutMs = 0;
  QTimer Deadline;
  Deadline.setSingleShot(true);

  const auto Record = [&](const std::optional<QString>& AReason) {
    TUnitRecord Unit = ReadUnitRecord(uaAirCheck, ACommon, Model.AtoN(), Run.Record);
    AirCheckRecord(Unit, Wait, TimeoutMs);
    // A given reason, for a wait cut off, replaces the one AirCheckRecord may have set. End passes
    // nullopt, which leaves that one in place.
    if (AReason) Unit.Reason = ToRecordText(*AReason);
    Register.Add(Unit);
  };
  const auto Report = [&] {
    const TAirCheckWait::TState State = Wait.State();
    // Message is filled only when the wait ended with one of these two states; in the others it is
    // still empty and must not be printed.
    const bool Heard = State == TAirCheckWait::awAgrees || State == TAirCheckWait::awDiffers;
    // Rounded up to whole seconds: 1,500 ms give (1500 + 999) / 1000 = 2, while 3,000 ms stay 3.
    const QString Seconds = QString::number((TimeoutMs + 999) / 1000);
    if (ACommon.Json) {
      QJsonArray Differences;
      // The difference type is shared with the write check. Here its Written is the value the unit
      // stores and its Held the value heard on the air, hence the other key names.
      for (const TStaticDiff& Diff : Wait.Check().Diffs)
        Differences.append(QJsonObject{{"field", FromDeviceText(Diff.Field)},
                                       {"stored", FromDeviceText(Diff.Written)},
                                       {"on_the_air", FromDeviceText(Diff.Held)},
                                       {"line", FromDeviceText(AirDiffLine(Diff))}});
      const char* Verdict = State == TAirCheckWait::awAgrees    ? "agrees"
                            : State == TAirCheckWait::awDiffers ? "differs"
                                                                : "not_heard";
      const QJsonObject Object{{"agrees", State == TAirCheckWait::awAgrees},
                               {"verdict", QLatin1String(Verdict)},
                               {"stored", StaticValuesJson(Wait.Stored())},
                               {"heard", Heard ? QJsonValue(AisMessageJson(Message)) : QJsonValue()},
                               {"differences", Differences},
                               {"timeout_s", TimeoutMs > 0 ? QJsonValue(Seconds.toInt()) : QJsonValue()}};
      std::fputs(QJsonDocument(Object).toJson(QJsonDocument::Indented).constData(), stdout);
      std::fflush(stdout);
    } else if (Heard) {
      PrintOut(QStringLiteral("On the air: %1").arg(FromDeviceText(AIS_Describe(Message))));
      for (const TStaticDiff& Diff : Wait.Check().Diffs) PrintOut(FromDeviceText(AirDiffLine(Diff)));
    }
    if (State == TAirCheckWait::awAgrees)
      PrintErr(QStringLiteral("The unit broadcasts what it stores."));
    else if (State == TAirCheckWait::awDiffers)
      PrintErr(QStringLiteral("The unit's broadcast differs from what it stores."));
    else
      PrintErr(QStringLiteral("Not heard: the unit's message 21 did not come within %1 s.").arg(Seconds));
  };
  // Called once the wait is over, by a message or by time. The deadline is stopped first, so it
  // cannot fire again while the run is finishing.
  const auto End = [&] {
    Deadline.stop();
    Report();
    Record(std::nullopt);
    Session.Finish(Wait.State() == TAirCheckWait::awAgrees ? exOK : exDevice);
  };

  Run.OnAIS = [&](const std::string& ALine) {
    // Sentences reach the assembler during the read as well, so a message whose first fragment
    // came before the wait began can still be completed. Wait.Heard decides whether a complete
    // message ends the wait.
    TAIS_Message Heard;
    std::string Reason;
    const TAIS_Assembler::TResult Result = Assembler.Add(ALine, Clock.elapsed(), Heard, Reason);
    // Refused sentences are mentioned during the wait alone; while the read runs they are passed
    // over in silence.
    if (Result == TAIS_Assembler::asRefused && Wait.Waiting())
      PrintErr(QStringLiteral("Refused (%1): %2").arg(FromDeviceText(Reason), Readable(ALine)));
    if (Result == TAIS_Assembler::asMessage && Wait.Heard(Heard, Clock.elapsed())) {
      // Must precede End, whose report and JSON describe Message, not the local Heard.
      Message = Heard;
      End();
    }
  };
  // The timer is single-shot and has to be started again when Tick says that time is not up. The
  // lower bound of 1 ms keeps a remainder of 0 from firing again at once.
  QObject::connect(&Deadline, &QTimer::timeout, &Session, [&] {
    if (Wait.Tick(Clock.elapsed())) {
      End();
      return;
    }
    // A timer may fire a little early; the wait itself decides.
    if (Wait.Waiting())
      Deadline.start(static_cast<int>(std::max<std::int64_t>(1, Wait.RemainingMs(Clock.elapsed()))));
  });
  Run.OnFinish = [&](bool ASuccess) {
    if (!ASuccess) {
      PrintErr(QStringLiteral("AtoN reading failed !"));
      // Built without the Record helper: the wait has not started, so there is no outcome for
      // AirCheckRecord to enter.
      TUnitRecord Unit = ReadUnitRecord(uaAirCheck, ACommon, Model.AtoN(), Run.Record);
      Unit.Reason = "AtoN reading failed !";
      Register.Add(Unit);
      Session.Finish(exDevice);
      return;
    }
    Run.AfterRead();
    PrintErr(QStringLiteral("AtoN reading OK !"));
    // Widened before the multiplication: 3,000,000 s are 3,000,000,000 ms, more than 32 bits hold.
    // Without a given time-out the limit is worked out from the values just read.
    TimeoutMs = ATimeout ? std::int64_t{*ATimeout} * 1000 : AirWaitMs(Run.Record.Values);
    // 0: for ever, as the other commands' --timeout 0; a century will do.
    const std::int64_t WaitMs = TimeoutMs > 0 ? TimeoutMs : std::int64_t{100} * 365 * 86400 * 1000;
    Wait.Start(Run.Record.Values, Clock.elapsed(), WaitMs);
    PrintErr(
        TimeoutMs > 0
            ? QStringLiteral("Waiting up to %1 s for the unit's message 21…").arg((TimeoutMs + 999) / 1000)
            : QStringLiteral("Waiting for the unit's message 21…"));
    // QTimer takes an int of milliseconds, which ends just under 25 days; a 30-day wait of
    // 2,592,000,000 ms is capped to that. With no limit the timer stays off, and a message, a
    // cancel or a lost port ends the wait.
    if (TimeoutMs > 0) Deadline.start(static_cast<int>(std::min<std::int64_t>(WaitMs, 0x7FFFFFFF)));
  };
  // Cut off by the user or the line, during the read or the wait: on record all the same. A check that
  // has ended is on record already.
  const auto CutOff = [&](const QString& AWhy) {
    Deadline.stop();
    if (Wait.Waiting()) {
      // Cancelled before the record is made, because AirCheckRecord fills the record from Wait.
      Wait.Cancel();
      Record(AWhy);
    } else if (Wait.State() == TAirCheckWait::awIdle) {
      TUnitRecord Unit = ReadUnitRecord(uaAirCheck, ACommon, Model.AtoN(), Run.Record);
      Unit.Reason = ToRecordText(AWhy);
      Register.Add(Unit);
    }
  };
  Session.SetOnCancel([&] { CutOff(QStringLiteral("Cancelled.")); });
  Session.SetOnPortLost([&](const QString& AMessage) {
    PrintErr(AMessage);
    CutOff(AMessage);
  });
  return Session.Exec([&] { Run.Start(true); });
}

// Checks the name's length, the panel's fields and the kind of MMSI before the port is opened.
// Then it reads the unit, unless the MMSI to delete is given, asks the register for another
// holder, and writes through Run.Check, which also compares the read-back. AForce passes over the
// two MMSI objections, not over a wrong field.
int RunWrite(TConsoleSignals& ASignals, const TCliCommon& ACommon, const TStaticDataGUI& AGUI,
             std::optional<std::int32_t> ADeleteMMSI, bool AForce) {
  TModelHold Model;
  TAtoN& AtoN = Model.AtoN();
  // The window cuts a long name while it is typed, where the technician sees it; here nobody would.
  if (AGUI.Name.size() > ATON_NAME_MAX) {
    PrintErr(QStringLiteral("Wrong AtoN parameter! Please check!"));
    PrintErr(QStringLiteral("Refused: --name: at most %1 characters, %2 given")
                 .arg(ATON_NAME_MAX)
                 .arg(AGUI.Name.size()));
    return exUsage;
  }
  if (const QString Field = RefusedField(AGUI, AtoN); !Field.isEmpty()) {
    PrintErr(QStringLiteral("Wrong AtoN parameter! Please check!"));
    PrintErr(QStringLiteral("Refused: %1").arg(Field));
    return exUsage;
  }
  // Ships and base stations take a ship's MMSI, or one of no country, for another station than an AtoN.
  TAtoN Scratch = AtoN;
  // The result needs no test, as RefusedField has just passed the same values. The save serves to
  // turn the panel's text into the number checked below, again without touching the real model.
  SetGUItoAtoN(AGUI, Scratch, sdSave);
  if (const std::string Problem = MMSIAtoNProblem(static_cast<std::uint32_t>(Scratch.MMSI()));
      !Problem.empty()) {
    PrintErr(QString::fromStdString(Problem));
    if (!AForce) {
      PrintErr(
          QStringLiteral("Refused: --mmsi (give --force to program it all the same); nothing was written."));
      return exUsage;
    }
    PrintErr(QStringLiteral("Writing it all the same (--force)."));
  }
  TCliSession Session(ASignals, ACommon.Verbose);
  if (!Session.Open(ACommon.Port)) return exPort;
  TParameterRun Run(Session, AtoN);
  TCliRegister Register;
  // What the device held before, when it was read first.
  std::optional<TStaticValues> Before;
  // A run that ends before the write starts has written nothing, but it reached the unit: on record.
  const auto NothingWritten = [&](const QString& AWhy) {
    TUnitRecord Unit = ReadUnitRecord(uaWrite, ACommon, AtoN, Run.Record);
    Unit.Before = Before;
    Unit.Reason = ToRecordText(AWhy + QStringLiteral(" Nothing was written."));
    Register.Add(Unit);
  };

  // Runs as Exec's start function when the MMSI to delete is named, otherwise after a complete
  // read. It replaces the cancel and port-lost handlers: from here on a run cut off goes through
  // Run.Check and its result, no longer through NothingWritten.
  const auto StartWrite = [&] {
    // The panel's Save: the model's MMSI (the device's, or the one named) becomes the one deleted.
    if (!SetGUItoAtoN(AGUI, AtoN, sdSave)) {
      PrintErr(QStringLiteral("Wrong AtoN parameter! Please check!"));
      Session.Finish(exUsage);
      return;
    }
    // Two AtoNs sending one MMSI confuse every ship's display: ask the register who has it now.
    bool Checked = false;
    if (AtoN.SNO().empty()) {
      // Written without reading first: nothing tells this unit from the one on record.
      PrintErr(
          QStringLiteral("The duplicate-MMSI check was skipped: the unit was not read, so its serial number "
                         "is not known."));
    } else if (const auto Holder = Register.OtherHolderOf(AtoN.MMSI(), AtoN.SNO(), Checked)) {
      PrintErr(HolderText(AtoN.MMSI(), *Holder));
      if (!AForce) {
        PrintErr(QStringLiteral(
            "Refused: --mmsi (give --force to program it all the same); nothing was written."));
        Session.Finish(exUsage);
        return;
      }
      PrintErr(QStringLiteral("Writing it all the same (--force)."));
    } else if (!Checked) {
      // OtherHolderOf returns nothing both when no other unit has the MMSI and when the register
      // could not be read; Checked tells the two apart.
      PrintErr(QStringLiteral("The duplicate-MMSI check was skipped: the register could not be read."));
    }
    // The save above has set this from the model's former MMSI. If the unit was read as 992111111
    // and the panel names 992111112, the first is deleted. 0 means that there is nothing to
    // delete.
    if (AtoN.MMSI_Delete() != 0)
      PrintErr(QStringLiteral("The write deletes MMSI %1 first.").arg(AtoN.MMSI_Delete()));
    Run.Check.SetOnResult([&](const TWriteResult& AResult) {
      if (ACommon.Json) PrintWriteResult(AResult);
      TUnitRecord Unit = ReadUnitRecord(uaWrite, ACommon, AtoN, Run.Record);
      Unit.Before = Before;
      // Only a complete read-back counts as the unit's new configuration. A partial one still
      // shows in the JSON and in the reason.
      if (AResult.Held.Complete()) Unit.After = AResult.Held.Values;
      Unit.Success = AResult.Verified();
      QStringList Why;
      for (const std::string& Line : WriteFailureLines(AResult)) Why << FromDeviceText(Line);
      Unit.Reason = ToRecordText(Why.join(QStringLiteral(" ")));
      Register.Add(Unit);
      // A lost link has said so already; these lines extend its message, and the run ends with exPort.
      if (AResult.Verdict != wvLinkLost) {
        PrintErr(AResult.Verified() ? QStringLiteral("AtoN successfully programmed !")
                                    : QStringLiteral("AtoN programming failed !"));
      }
      for (const std::string& Line : WriteFailureLines(AResult)) PrintErr(FromDeviceText(Line));
      // A lost link gets no Finish here. That verdict also comes from a cancel, which calls
      // LinkLost too, and in both cases the session ends the run with its own exit code.
      if (AResult.Verdict != wvLinkLost) Session.Finish(AResult.Verified() ? exOK : exDevice);
    });
    Session.SetOnPortLost([&](const QString& AMessage) {
      // Printed before LinkLost, because the result callback adds its lines below this message.
      PrintErr(AMessage);
      Run.Check.LinkLost();
    });
    // Stopped half-way, the device may have lost its old entry: say what the write had done.
    Session.SetOnCancel([&] { Run.Check.LinkLost(); });
    // Comes last: the result, cancel and port-lost handlers must be in place before the first
    // request can be answered or cut off.
    Run.Check.Start();
  };

  if (ADeleteMMSI) {
    // Puts the named MMSI where a read would have put the device's, so the save in StartWrite
    // makes it the one to delete. The serial number stays empty, which is why that path skips the
    // duplicate check.
    AtoN.SetMMSI(*ADeleteMMSI);
    return Session.Exec(StartWrite);
  }
  // What the device holds now is what the write must delete: read it first.
  Session.SetOnCancel([&] { NothingWritten(QStringLiteral("Cancelled.")); });
  Session.SetOnPortLost([&](const QString& AMessage) {
    PrintErr(AMessage);
    NothingWritten(AMessage);
  });
  Run.OnFinish = [&](bool ASuccess) {
    if (!ASuccess) {
      PrintErr(QStringLiteral("AtoN reading failed !"));
      PrintErr(
          QStringLiteral("Nothing was written. Name the MMSI to delete with --delete-mmsi to write "
                         "without reading first."));
      NothingWritten(QStringLiteral("AtoN reading failed !"));
      Session.Finish(exDevice);
      return;
    }
    Run.AfterRead();
    // Kept apart from Run.Record for the register, as the state of the unit before the write; it
    // stays unset when the unit was not read first.
    Before = Run.Record.Values;
    // Not from inside the engine's own report.
    QTimer::singleShot(0, &Session, StartWrite);
  };
  return Session.Exec([&] { Run.Start(true); });
}

int RunUpdate(TConsoleSignals& ASignals, const TCliCommon& ACommon, const QString& AFile,
              std::int32_t ATimeout) {
  // The file is read in full and its header found before the port is opened, so a wrong file ends
  // with exUsage and the device is not disturbed.
  QFile File(AFile);
  if (!File.open(QIODevice::ReadOnly)) {
    PrintErr(QStringLiteral("Please open update file!"));
    PrintErr(QStringLiteral("Cannot read %1: %2").arg(AFile, File.errorString()));
    return exUsage;
  }
  const QByteArray Bytes = File.readAll();
  File.close();
  // Built with an explicit length: an update file may contain zero bytes, and the constructor from
  // a plain char pointer would stop at the first.
  std::string Data(Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
  const std::optional<TUpdateHeader> Header = ScanUpdateHeader(Data);
  if (!Header) {
    PrintErr(QStringLiteral("Please open update file!"));
    PrintErr(QStringLiteral("%1 is not an update file.").arg(AFile));
    return exUsage;
  }

  TCliSession Session(ASignals, ACommon.Verbose);
  if (!Session.Open(ACommon.Port)) return exPort;
  TBootLRun Run(Session, ATimeout);
  TCliRegister Register;
  // The unit as its bootloader announces itself on the restart that opens the update.
  TUnitRecord Unit = StampedUnitRecord(uaFirmwareUpdate, ACommon.Port);
  // Name, version and hash identify the update in the register. The directory is dropped from the
  // name, and the hash covers the bytes exactly as read from the file.
  Unit.UpdateFile = ToRecordText(QFileInfo(AFile).fileName());
  Unit.UpdateVersion = Header->SWver;
  Unit.UpdateSha256 = QCryptographicHash::hash(Bytes, QCryptographicHash::Sha256).toHex().toStdString();
  Run.Exchange.SetOnBootLoaderInfo([&](const TNMEA_BOOTL& AInfo) { SetUnitIdentity(Unit, AInfo); });
  // An update can reach Record by more than one way, such as the restart time-out followed by a
  // late outcome. The first result stands and the unit gets one record.
  bool Recorded = false;
  const auto Record = [&](bool ASuccess, const QString& AReason) {
    if (Recorded) return;
    Recorded = true;
    Unit.Success = ASuccess;
    Unit.Reason = ToRecordText(AReason);
    Register.Add(Unit);
  };
  // A failure, with what the exchange knows of where it left the device; -v has shown that in the log.
  const auto Failed = [&](const QString& AWhy) {
    const QString LeftOff = FromDeviceText(Run.Exchange.LeftOff());
    if (!LeftOff.isEmpty() && !ACommon.Verbose) Run.Say(LeftOff);
    // The register gets the position where the device was left even with -v, when the console
    // message is skipped.
    Record(false, LeftOff.isEmpty() ? AWhy : AWhy + QLatin1Char(' ') + LeftOff);
  };

  // The exchange ends at "Transmission finished"; the device's "Restarting" may take a while longer.
  QTimer RestartWait;
  RestartWait.setSingleShot(true);
  QObject::connect(&RestartWait, &QTimer::timeout, &Session, [&] {
    Run.Exchange.ForgetUpdate();
    Run.Say(QStringLiteral("The device did not confirm the update within %1 s.").arg(ATimeout));
    Failed(QStringLiteral("The device did not confirm the update within %1 s.").arg(ATimeout));
    Session.Finish(exDevice);
  });
  Run.Exchange.SetOnOutcome([&](TBootL_Outcome AOutcome) {
    switch (AOutcome) {
      case TBootL_Outcome::TransmissionFinished:
        // Reported before the last block goes out; say it after the bar has shown that block.
        QTimer::singleShot(0, &Session, [&] {
          if (Session.Finishing()) return;
          Run.Say(QStringLiteral("Transmission finished; waiting for the device to restart."));
        });
        // The wait for the restart begins only now, so the transfer itself does not use it up.
        // With 0 no timer runs, and the command waits until another outcome ends it.
        if (ATimeout > 0) RestartWait.start(ATimeout * 1000);
        break;
      case TBootL_Outcome::UpdateSucceeded:
        // Without this the timer could still fire while the session ends, and report a missing
        // confirmation after a success.
        RestartWait.stop();
        Record(true, {});
        Session.Finish(exOK);
        break;
      case TBootL_Outcome::DeviceError:
        Failed(QStringLiteral("Data currupted - Cancel"));
        Session.Finish(exDevice);
        break;
      case TBootL_Outcome::NoReply:
        Failed(QStringLiteral("The bootloader does not answer - Cancel"));
        Session.Finish(exDevice);
        break;
      case TBootL_Outcome::UpdateUnconfirmed:
        Failed(QStringLiteral("The device did not confirm the update."));
        Session.Finish(exDevice);
        break;
      case TBootL_Outcome::PortLost:
        Failed(QStringLiteral("The connection was lost."));
        Session.Finish(exPort);
        break;
      case TBootL_Outcome::Cancelled:
        // Recorded but not finished here: the cancel came from the session, which ends the run
        // with its own exit code.
        Failed(QStringLiteral("Cancelled."));
        break;
      // Outcomes of the configuration jobs in RunConfig. Listing them in place of a default lets
      // the compiler point out a new outcome that this switch does not handle.
      case TBootL_Outcome::ConfigSucceeded:
      case TBootL_Outcome::ConfigNotConfirmed:
      case TBootL_Outcome::FactoryResetConfirmed:
      case TBootL_Outcome::FactoryResetRefused:
        break;
    }
  });
  PrintErr(QStringLiteral("Update firmware version: %1").arg(FromDeviceText(Header->SWver)));
  const std::string Path = AFile.toStdString();
  return Session.Exec([&, Path] {
    // Gives Data up to the exchange, so the start function works once, and whatever needs the
    // content, such as the header and the hash, is taken before. False means that the exchange did
    // not start.
    if (!Run.Exchange.StartUpdate(Path, std::move(Data))) Session.Finish(exUsage);
  });
}

// Checks the rows first, then the service code, and only then opens the port, so a bad row or a
// wrong code leaves the unit untouched. The code is asked for reading too. Each action sets its
// handlers and returns from within its case, which keeps that case's locals alive while Exec runs.
int RunConfig(TConsoleSignals& ASignals, const TCliCommon& ACommon, TConfigAction AAction,
              const TConfigRows& ARows, std::int32_t ATimeout) {
  TConfigRows Rows = ARows;
  if (AAction == TConfigAction::Write) {
    // Builds the block from a copy just to learn whether it can be built; SendConfig later gets
    // the rows as the caller gave them.
    TConfigRows Trial = Rows;
    std::string Error;
    if (!BuildConfigBlock(Trial, Error)) {
      PrintErr(FromDeviceText(Error));
      return exUsage;
    }
  }
  switch (AskServiceAccess()) {
    case TAccess::Granted:
      break;
    case TAccess::Refused:
      return exRefused;
    case TAccess::Cancelled:
      return exCancelled;
  }

  TCliSession Session(ASignals, ACommon.Verbose);
  if (!Session.Open(ACommon.Port)) return exPort;
  TBootLRun Run(Session, ATimeout);
  QTimer Wait;
  Wait.setSingleShot(true);
  TCliRegister Register;

  switch (AAction) {
    case TConfigAction::Read: {
      QObject::connect(&Wait, &QTimer::timeout, &Session, [&] {
        PrintErr(QStringLiteral("No device information within %1 s.").arg(ATimeout));
        Session.Finish(exDevice);
      });
      Run.Exchange.SetOnBootLoaderInfo([&](const TNMEA_BOOTL& AInfo) {
        // The unit may announce itself again before the event loop ends; a second result must not
        // be printed after the first.
        if (Session.Finishing()) return;
        Wait.stop();
        TConfigRows Info;
        UpdateBootLoaderInfo(Info, AInfo.PartNo, AInfo.HW_Rev, AInfo.BL_Ver, AInfo.SW_Ver, AInfo.Date,
                             AInfo.SNR);
        if (ACommon.Json) {
          // In the order of the rows: Keys[i] names Info[i], as ConfigRowLabels[i] does in the
          // text form. A row added or moved has to change in all three.
          const char* Keys[] = {"hardware_revision",  "serial_number",      "model_number",
                                "date_of_production", "bootloader_version", "firmware_version"};
          QJsonObject Object;
          for (std::size_t i = 0; i < Info.size(); ++i) Object[Keys[i]] = FromDeviceText(Info[i]);
          std::fputs(QJsonDocument(Object).toJson(QJsonDocument::Indented).constData(), stdout);
          std::fflush(stdout);
        } else {
          for (std::size_t i = 0; i < Info.size(); ++i) {
            const QString Label = QString::fromLatin1(ConfigRowLabels[i].data(),
                                                      static_cast<qsizetype>(ConfigRowLabels[i].size()));
            PrintOut(QStringLiteral("%1 %2").arg(Label + QLatin1Char(':'), -20).arg(FromDeviceText(Info[i])));
          }
        }
        Session.Finish(exOK);
      });
      return Session.Exec([&] {
        // Started before the request, so that an answer handled within ReadConfig finds the timer
        // running and stops it. 0 waits without limit.
        if (ATimeout > 0) Wait.start(ATimeout * 1000);
        Run.Exchange.ReadConfig();
      });
    }
    case TConfigAction::Write: {
      // The unit as it reports itself: on the restart that opens the bootloader, and on the read-back.
      TUnitRecord Unit = StampedUnitRecord(uaIdentityWrite, ACommon.Port);
      Run.Exchange.SetOnBootLoaderInfo([&](const TNMEA_BOOTL& AInfo) { SetUnitIdentity(Unit, AInfo); });
      const auto Record = [&](bool ASuccess, const QString& AReason) {
        Unit.Success = ASuccess;
        Unit.Reason = ToRecordText(AReason);
        Register.Add(Unit);
      };
      Run.Exchange.SetOnOutcome([&](TBootL_Outcome AOutcome) {
        switch (AOutcome) {
          case TBootL_Outcome::ConfigSucceeded:
            Record(true, {});
            Session.Finish(exOK);
            break;
          case TBootL_Outcome::ConfigNotConfirmed:
            Record(false, QStringLiteral("The device did not take the configuration."));
            Session.Finish(exDevice);
            break;
          case TBootL_Outcome::DeviceError:
          case TBootL_Outcome::NoReply:
            Record(false, QStringLiteral("The bootloader refused or did not answer."));
            Session.Finish(exDevice);
            break;
          case TBootL_Outcome::PortLost:
            Record(false, QStringLiteral("The connection was lost."));
            Session.Finish(exPort);
            break;
          default:
            break;
        }
      });
      return Session.Exec([&] {
        // False means that nothing was started and no outcome will follow, so the run has to be
        // ended here.
        if (!Run.Exchange.SendConfig(Rows)) Session.Finish(exUsage);
      });
    }
    case TConfigAction::FactoryReset: {
      // Done only when the device acknowledges it.
      TUnitRecord Unit = StampedUnitRecord(uaFactoryReset, ACommon.Port);
      // The one end for a confirmed, a refused and an unanswered reset. It stops the timer, so an
      // answer is not followed by a time-out message, and enters the text as a reason only on
      // failure.
      const auto End = [&](bool ASuccess, const QString& AText) {
        Wait.stop();
        PrintErr(AText);
        Unit.Success = ASuccess;
        if (!ASuccess) Unit.Reason = ToRecordText(AText);
        Register.Add(Unit);
        Session.Finish(ASuccess ? exOK : exDevice);
      };
      QObject::connect(&Wait, &QTimer::timeout, &Session, [&] {
        Run.Exchange.ForgetFactoryReset();
        End(false, QStringLiteral("The device did not confirm the factory reset within %1 s.").arg(ATimeout));
      });
      Run.Exchange.SetOnOutcome([&](TBootL_Outcome AOutcome) {
        if (AOutcome == TBootL_Outcome::FactoryResetConfirmed)
          End(true, QStringLiteral("Factory reset confirmed by the device."));
        else if (AOutcome == TBootL_Outcome::FactoryResetRefused)
          End(false, QStringLiteral("The device refused the factory reset."));
      });
      return Session.Exec([&] {
        // Running before the command goes out, for the same reason as in the read; with 0 only an
        // outcome, a cancel or a lost port ends the wait.
        if (ATimeout > 0) Wait.start(ATimeout * 1000);
        Run.Exchange.FactoryReset();
        // Says no more than that the request went out. The result comes later, from the outcome
        // callback or the timer.
        PrintErr(QStringLiteral("Factory reset sent."));
      });
    }
  }
  // Reached only by a value outside the three actions, since each case above returns.
  return exUsage;
}

}  // namespace tidewren
