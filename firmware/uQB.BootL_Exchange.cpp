#include "firmware/uQB.BootL_Exchange.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "codec/uQB.NMEA_Codec_AtoN.h"

namespace tidewren {

namespace {

constexpr std::int32_t kOpeningInterval = 1000;
constexpr std::int32_t kRunningInterval = 100;
// After its block the device stores it and starts its application; then it is restarted to report the
// identity it holds. A device that does not report within this time is asked once more.
constexpr std::int64_t kConfigReportMs = 5000;
constexpr int kConfigReads = 2;

// The bootloader frames its replies like every other sentence; the texts compared are built the same way
// so that a reply is recognised by its checksum too. "Error" and "Repeat" are recognised whatever follows.
std::string Framed(std::string_view ABody) {
  return NMEA_Sentence(ABody).substr(1);
}

const std::string& ReplyInitialized() {
  static const std::string Text = Framed("RUZU,BOO,Initialized");
  return Text;
}
const std::string& ReplyNext() {
  static const std::string Text = Framed("RUZU,BOO,Next");
  return Text;
}
const std::string& ReplyRestarting() {
  static const std::string Text = Framed("RUZU,BOO,Restarting");
  return Text;
}
const std::string& ReplyAck() {
  static const std::string Text = Framed("RUZU,RES,ACK");
  return Text;
}
const std::string& ReplyNack() {
  static const std::string Text = Framed("RUZU,RES,NACK");
  return Text;
}
constexpr std::string_view kReplyError = "RUZU,BOO,Error";
constexpr std::string_view kReplyRepeat = "RUZU,BOO,Repeat";

constexpr const char* kPressConnect = "Please press \"Connect\" to COM-Port first.";
constexpr const char* kChooseFile = "Please choose \"Update file\" first.";
constexpr const char* kOpenFile = "Please open update file!";
constexpr const char* kUnconfirmed =
    "The whole update was sent, but the device did not confirm it: it may run the new firmware or still "
    "wait in its bootloader.";

bool IsWaiting(std::int32_t AState) {
  return AState == 3 || AState == 6 || AState == 52 || AState == 56;
}

// From the bootloader command on, the device waits in its bootloader for the image.
bool UpdateInBootloader(std::int32_t AState) {
  return AState >= 3 && AState <= 9;
}

std::int32_t Units256(std::size_t ABytes) {
  return static_cast<std::int32_t>(std::min<std::size_t>(
      ABytes / 256, static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())));
}

}  // namespace

TBootL_Exchange::TBootL_Exchange(IBootL_Timer& ATimer) : FTimer(ATimer) {}

// Reports ---------------------------------------------------------------------------------------------

void TBootL_Exchange::Log(const std::string& ALine) {
  if (FOnLog) FOnLog(ALine);
}

void TBootL_Exchange::Message(const char* ACaption, const std::string& AText, TBootL_Icon AIcon) {
  if (FOnMessage) FOnMessage(ACaption, AText, AIcon);
}

void TBootL_Exchange::Outcome(TBootL_Outcome AOutcome) {
  if (FOnOutcome) FOnOutcome(AOutcome);
}

void TBootL_Exchange::ReportProgress() {
  if (FOnProgress) FOnProgress(FProgress);
}

void TBootL_Exchange::Send(const std::string& AData) {
  if (FCommunication) FCommunication->SendToDevice(AData);
}

void TBootL_Exchange::SendNMEA(const std::string& send) {
  const std::string Sentence = NMEA_Sentence(send);
  Log("-->" + Sentence);
  Send(Sentence);
}

// Timer -----------------------------------------------------------------------------------------------

void TBootL_Exchange::StartTimer(std::int32_t AInterval) {
  FInterval = AInterval;
  FTimerActive = true;
  FTickSoon = false;
  FTimer.Start(AInterval);
}

void TBootL_Exchange::SetInterval(std::int32_t AInterval) {
  FInterval = AInterval;
  if (FTimerActive) {
    FTickSoon = false;
    FTimer.Start(AInterval);
  }
}

void TBootL_Exchange::StopTimer() {
  FTimerActive = false;
  FTickSoon = false;
  FTimer.Stop();
}

void TBootL_Exchange::TickSoon() {
  // A stopped timer stays stopped: a state made due while idle waits, as it always has, for a start.
  if (!FTimerActive || FTickSoon) return;
  FTickSoon = true;
  FTimer.Start(0);
}

void TBootL_Exchange::ResetSilence() {
  FSilentMs = 0;
  FNextNoticeMs = NoticeEveryMs;
}

bool TBootL_Exchange::CountSilence() {
  FSilentMs += FInterval;
  if (FNoReplyLimit > 0 && FSilentMs >= std::int64_t{FNoReplyLimit} * 1000) {
    Log("The bootloader has not answered for " + std::to_string(FNoReplyLimit) + " s - Cancel.");
    LogUpdateLeftOff("start the update again");
    status_reset();
    Message("ERROR", "The bootloader does not answer - Cancel", TBootL_Icon::Error);
    Outcome(TBootL_Outcome::NoReply);
    return true;
  }
  if (FSilentMs >= FNextNoticeMs) {
    Log("The bootloader has not answered for " + std::to_string(FNextNoticeMs / 1000) + " s.");
    FNextNoticeMs += NoticeEveryMs;
  }
  return false;
}

// Operations ------------------------------------------------------------------------------------------

void TBootL_Exchange::status_reset() {
  QBC_Stream.Close();
  FComState = 0;
  // Once the last block is out the bar stays full, also when the exchange has ended: every byte went.
  FProgress.Position = FAllSent ? FProgress.Max : 0;
  FProgress.BytesSent = 0;
  StopTimer();
  ResetSilence();
  ReportProgress();
}

std::optional<TUpdateHeader> TBootL_Exchange::AboutUpdate(std::optional<std::string_view> AFile) {
  std::optional<TUpdateHeader> Header;
  if (AFile) Header = ScanUpdateHeader(*AFile);
  if (!Header) Message("Warning", kOpenFile, TBootL_Icon::Warning);
  return Header;
}

bool TBootL_Exchange::StartUpdate(const std::string& APath, std::optional<std::string> AFile) {
  FAllSent = false;
  if (!FCOM_PortIsOpen) {
    Log(kPressConnect);
    Message("Information", "Close this window and then Connect to COM-Port first.", TBootL_Icon::Information);
    return false;
  }
  if (APath.empty()) {
    Log(kChooseFile);
    Message("Warning", kChooseFile, TBootL_Icon::Information);
    return false;
  }
  EndUnconfirmedUpdate();
  QBC_Stream.Close();
  if (!AFile || !QBC_Stream.Open(std::move(*AFile))) {
    Log((AFile ? "Not an update file: " : "Failed to open ") + APath);
    // The previous exchange lost its stream above; its timer must not go on to act on a stray reply.
    status_reset();
    Message("Warning", kOpenFile, TBootL_Icon::Information);
    return false;
  }
  FProgress = TBootL_Progress{0, Units256(QBC_Stream.Size()), 0, QBC_Stream.PayloadSize()};
  ReportProgress();
  FLeftOff.clear();
  FComState = 1;
  ResetSilence();
  StartTimer(kOpeningInterval);
  Log("Sending Initstring.");
  return true;
}

bool TBootL_Exchange::SendConfig(TConfigRows& Rows) {
  FAllSent = false;
  std::string Error;
  const std::optional<TConfigBuffer> Block = BuildConfigBlock(Rows, Error);
  if (!Block) {
    Message("Error", Error, TBootL_Icon::Error);
    return false;
  }
  FconfigBuffer = *Block;
  FConfigRows = Rows;
  FConfigReads = 0;
  Log("-> Conf-String = " + HexBytes(FconfigBuffer.data(), FconfigBuffer.size()));
  if (!FCOM_PortIsOpen) {
    Log(kPressConnect);
    Message("Warning", "Close this window and then \"Connect\" to COM-Port first.", TBootL_Icon::Information);
    return false;
  }
  EndUnconfirmedUpdate();
  FComState = 50;
  ResetSilence();
  StartTimer(kOpeningInterval);
  Log("Sending Initstring.");
  return true;
}

void TBootL_Exchange::ReadConfig() {
  EndUnconfirmedUpdate();
  SendNMEA("RUZU,SET,RESET");
}

void TBootL_Exchange::FactoryReset() {
  EndUnconfirmedUpdate();
  // Settled before the send: the answer may be handled inside it.
  FFactoryResetPending = true;
  SendNMEA("RUZU,SET,FACTORY");
}

// An exchange runs while its timer does; a state moved by a stray reply while idle is no exchange.
bool TBootL_Exchange::Cancel() {
  if (!FTimerActive && !FAwaitingRestart) return false;
  Log("Cancelled by the user.");
  LogUpdateLeftOff("start the update again");
  FAwaitingRestart = false;
  if (FTimerActive) status_reset();
  Outcome(TBootL_Outcome::Cancelled);
  return true;
}

bool TBootL_Exchange::PortLost(const std::string& AMessage) {
  FCOM_PortIsOpen = false;
  if (!FTimerActive && !FAwaitingRestart) return false;
  Log(AMessage);
  LogUpdateLeftOff("connect again and start the update again");
  FAwaitingRestart = false;
  if (FTimerActive) status_reset();
  Message("Error", AMessage, TBootL_Icon::Error);
  Outcome(TBootL_Outcome::PortLost);
  return true;
}

void TBootL_Exchange::ForgetUpdate() {
  if (!FAwaitingRestart) return;
  LogUpdateLeftOff("");
  FAwaitingRestart = false;
}

void TBootL_Exchange::EndUnconfirmedUpdate() {
  if (!FAwaitingRestart) return;
  ForgetUpdate();
  Outcome(TBootL_Outcome::UpdateUnconfirmed);
}

// Replies ---------------------------------------------------------------------------------------------

void TBootL_Exchange::Eval_BootL_Comm(const std::string& Data) {
  ResetSilence();
  std::string_view Line = Data;
  if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
  Log(std::string(Line));

  if (NMEA.Analyze("$" + Data) == nmBOO) {
    // A copy: the handler may let another line in, which would overwrite the analyser's record.
    const TNMEA_BOOTL Info = NMEA.BOOTL();
    if (FOnBootLoaderInfo) FOnBootLoaderInfo(Info);
    if (FComState == 56) ConfigReported(Info);
    return;
  }

  // The prefixes exclude each other, so at most one branch is taken.
  const std::string_view Reply = Data;
  if (FFactoryResetPending && (Reply.starts_with(ReplyAck()) || Reply.starts_with(ReplyNack()))) {
    FFactoryResetPending = false;
    const bool Taken = Reply.starts_with(ReplyAck());
    Log(Taken ? "Factory reset confirmed." : "Factory reset refused by the device.");
    Outcome(Taken ? TBootL_Outcome::FactoryResetConfirmed : TBootL_Outcome::FactoryResetRefused);
    return;
  }
  if (Reply.starts_with(ReplyInitialized())) {
    Log("Got init sequence.");
    ++FComState;
    if (FComState == 4 || FComState == 7 || FComState == 8 || FComState == 53) TickSoon();
  } else if (Reply.starts_with(kReplyError)) {
    // The device's own word: what it says of the update replaces the guess of an unconfirmed one.
    FAwaitingRestart = false;
    Log("Data corrupted - Cancel.");
    LogUpdateLeftOff("start the update again");
    // Settled before the message: a modal box lets ticks run, and a block due now must not go out.
    FComState = 9;
    Message("ERROR", "Data currupted - Cancel", TBootL_Icon::Error);
    Outcome(TBootL_Outcome::DeviceError);
  } else if (Reply.starts_with(ReplyNext())) {
    FComState = 7;
    TickSoon();
  } else if (Reply.starts_with(kReplyRepeat)) {
    FComState = 8;
    TickSoon();
  } else if (Reply.starts_with(ReplyRestarting())) {
    // A configuration exchange restarts the device too; only an update reports success.
    if (FComState < 10) {
      FComState = 9;
      FAwaitingRestart = false;
      FLeftOff.clear();
      Log("Update successfully finished.");
      Message("Information", "Update successfully finished.", TBootL_Icon::Information);
      Outcome(TBootL_Outcome::UpdateSucceeded);
    }
  }
}

// Ticks -----------------------------------------------------------------------------------------------

void TBootL_Exchange::SendBlock(const char* AKeyword) {
  FProgress.BytesSent = QBC_Stream.PayloadSent();
  ReportProgress();
  Send(AKeyword + FsendBuf);
}

void TBootL_Exchange::Timer_BootLTimer() {
  if (!FTimerActive) return;
  if (FTickSoon) {
    FTickSoon = false;
    FTimer.Start(FInterval);
  }
  if (!FCOM_PortIsOpen) return;

  if (FComState == 56 && FSilentMs + FInterval >= kConfigReportMs) {
    if (FConfigReads >= kConfigReads) {
      ConfigFailed({"The device did not report its identity after the configuration."});
      return;
    }
    FComState = 55;
  }
  if (IsWaiting(FComState)) {
    CountSilence();
    return;
  }
  ResetSilence();

  switch (FComState) {
    case 1:
    case 50:
      ++FComState;
      SetInterval(kOpeningInterval);
      SendNMEA("RUZU,SET,RESET");
      break;
    case 2:
    case 51:
      ++FComState;
      SetInterval(kRunningInterval);
      SendNMEA("RUZU,BOO," + FBootKey);
      break;
    case 4:
    case 7:
    case 8:
      if (!QBC_Stream.IsOpen()) {
        // Only a stray reply during a configuration exchange, or after an update ended, gets here.
        Log("No update file open - Cancel.");
        status_reset();
        break;
      }
      if (FComState == 4) {
        FsendBuf = QBC_Stream.Read(BootL_IVSize);
        FComState = 6;
        Log("--> send IV and header");
        SendBlock("DataStart");
        break;
      }
      if (FComState == 7) FsendBuf = QBC_Stream.Read(BootL_BlockSize);
      FProgress.Position += Units256(FsendBuf.size());
      if (QBC_Stream.AtEnd()) {
        FComState = 9;
        FAllSent = true;
        FAwaitingRestart = true;
        Log("--> send data block");
        Log("Transmission finished");
        Outcome(TBootL_Outcome::TransmissionFinished);
      } else {
        FComState = 6;
        Log("--> send data block");
      }
      SendBlock("DataNext");
      break;
    case 9:
      status_reset();
      break;
    case 53:
      FComState = 54;
      Log("ConfigStart");
      Log("");
      if (FCommunication) {
        FCommunication->SendTextToDevice("ConfigStart");
        FCommunication->SendBufToDevice(FconfigBuffer.data(),
                                        static_cast<std::int32_t>(FconfigBuffer.size()));
      }
      break;
    case 54:
      FComState = 55;
      SetInterval(kOpeningInterval);
      break;
    case 55:
      ++FConfigReads;
      FComState = 56;
      SetInterval(kRunningInterval);
      Log("Reading back the identity.");
      SendNMEA("RUZU,SET,RESET");
      break;
    default:
      break;
  }
}

void TBootL_Exchange::ConfigReported(const TNMEA_BOOTL& AInfo) {
  const std::vector<TConfigDiff> Diffs = CompareConfig(FConfigRows, AInfo);
  if (!Diffs.empty()) {
    std::vector<std::string> Lines = {"The device did not take the configuration:"};
    for (const TConfigDiff& Diff : Diffs) Lines.push_back(ConfigDiffLine(Diff));
    ConfigFailed(Lines);
    return;
  }
  Log("Config successfully finished.");
  status_reset();
  Message("Information", "Config successfully finished.", TBootL_Icon::Information);
  Outcome(TBootL_Outcome::ConfigSucceeded);
}

void TBootL_Exchange::ConfigFailed(const std::vector<std::string>& ALines) {
  std::string Text;
  for (const std::string& Line : ALines) {
    Log(Line);
    Text += (Text.empty() ? "" : "\n") + Line;
  }
  status_reset();
  Message("Error", Text, TBootL_Icon::Error);
  Outcome(TBootL_Outcome::ConfigNotConfirmed);
}

void TBootL_Exchange::LogUpdateLeftOff(const char* AWhatNext) {
  if (FAwaitingRestart)
    FLeftOff = kUnconfirmed;
  else if (UpdateInBootloader(FComState))
    FLeftOff = std::string("The device is left in its bootloader: ") + AWhatNext + ".";
  else
    FLeftOff.clear();
  if (!FLeftOff.empty()) Log(FLeftOff);
}

}  // namespace tidewren
