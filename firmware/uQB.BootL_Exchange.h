// The bootloader exchange: the firmware update and the configuration transfer as one state machine,
// ComState, moved on by the ticks of its timer (which do all the sending) and by the bootloader's replies.
// It reaches the device only through IDev_Communication and keeps time only by counting ticks, so the
// window and the command-line tool drive the same rules, and tests drive them with fakes.
//
// States: 0 idle; 1 restart due; 2 bootloader command due; 3 waiting for "Initialized"; 4 IV and header block
// due; 6 waiting for the bootloader's request; 7 next data block due; 8 resend of the last block due;
// 9 finished, cancelled or failed, ended at the next tick; 50 to 54 the same opening for the configuration
// block (50 restart due, 51 bootloader command due, 52 waiting, 53 block due, 54 sent); then the read-back
// of the identity: 55 restart due, 56 waiting for the device information, which must match the block.
//
// An update is not over when its exchange is: after the last block the exchange is idle within a tick, but
// the update stays open until the device answers it ("Restarting" or "Error"), is cancelled, loses its
// port, or another exchange begins. Whatever ends it reports one outcome, so every update that reached
// the device can be recorded once.
//
// Re-entrancy: the link's sends may run pending events, so a reply, a tick or a port loss can be handled
// inside a send. Every operation that sends therefore settles its state, log and progress first and makes
// the send its last step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/uQB.NMEA_Class_AtoN.h"
#include "device/uQB.Communication.h"
#include "firmware/uQB.BootL_Config.h"
#include "firmware/uQB.BootL_Key.h"
#include "firmware/uQB.BootL_Timer.h"
#include "firmware/uQB.BootL_UpdateFile.h"

namespace tidewren {

enum class TBootL_Icon : std::uint8_t { Information, Warning, Error };

// How an exchange ended, for callers that act on it (the command-line tool's exit code).
enum class TBootL_Outcome : std::uint8_t {
  TransmissionFinished,  // the last block went out; the device confirms with "Restarting"
  UpdateSucceeded,
  ConfigSucceeded,
  ConfigNotConfirmed,     // the device reports another identity than was written, or none
  FactoryResetConfirmed,  // the device acknowledged the factory-reset command
  FactoryResetRefused,    // the device refused it
  DeviceError,
  Cancelled,
  NoReply,
  PortLost,
  UpdateUnconfirmed  // sent in full, and another exchange began before the device confirmed it
};

struct TBootL_Progress {
  // The progress bar: position and maximum in units of 256 bytes of the update file.
  std::int32_t Position = 0;
  std::int32_t Max = 0;
  // Of the bytes that go to the device (IV and header block and data), how many have been handed to the link.
  std::size_t BytesSent = 0;
  std::size_t BytesTotal = 0;
};

// One line of the window's log, without line end (an empty line is a line of its own).
using TBootL_LogEvent = std::function<void(const std::string& ALine)>;
using TBootL_MessageEvent =
    std::function<void(const std::string& ACaption, const std::string& AText, TBootL_Icon AIcon)>;
using TBootL_ProgressEvent = std::function<void(const TBootL_Progress& AProgress)>;
using TBootL_InfoEvent = std::function<void(const TNMEA_BOOTL& AInfo)>;
using TBootL_OutcomeEvent = std::function<void(TBootL_Outcome AOutcome)>;

class TBootL_Exchange {
 public:
  static constexpr std::int32_t NoticeEveryMs = 10000;

  explicit TBootL_Exchange(IBootL_Timer& ATimer);

  void Attach(IDev_Communication* AObserver) { FCommunication = AObserver; }
  void Remove(IDev_Communication* /*AObserver*/) { FCommunication = nullptr; }

  bool COM_PortIsOpen() const { return FCOM_PortIsOpen; }
  void SetCOM_PortIsOpen(bool Value) { FCOM_PortIsOpen = Value; }
  const std::string& BootKey() const { return FBootKey; }
  void SetBootKey(std::string Value) { FBootKey = std::move(Value); }
  // Seconds without any reply in a waiting state after which the exchange ends as failed; 0, the default,
  // waits for ever (a bootloader erasing its flash may be slow, and the user can cancel).
  std::int32_t NoReplyLimit() const { return FNoReplyLimit; }
  void SetNoReplyLimit(std::int32_t ASeconds) { FNoReplyLimit = ASeconds < 0 ? 0 : ASeconds; }

  void SetOnLog(TBootL_LogEvent Value) { FOnLog = std::move(Value); }
  void SetOnMessage(TBootL_MessageEvent Value) { FOnMessage = std::move(Value); }
  void SetOnProgress(TBootL_ProgressEvent Value) { FOnProgress = std::move(Value); }
  void SetOnBootLoaderInfo(TBootL_InfoEvent Value) { FOnBootLoaderInfo = std::move(Value); }
  void SetOnOutcome(TBootL_OutcomeEvent Value) { FOnOutcome = std::move(Value); }

  std::int32_t ComState() const { return FComState; }
  bool TimerActive() const { return FTimerActive; }
  // An exchange is under way and not merely ending: state 9 ends at the next tick by itself.
  bool Running() const { return FTimerActive && FComState != 9; }
  std::int32_t TimerInterval() const { return FInterval; }
  const std::string& sendBuf() const { return FsendBuf; }
  const TConfigBuffer& configBuffer() const { return FconfigBuffer; }
  const TBootL_Progress& Progress() const { return FProgress; }

  // "About update": the header of the update file, or nothing after "Please open update file!" when the
  // file could not be read (no bytes) or is not an update file.
  std::optional<TUpdateHeader> AboutUpdate(std::optional<std::string_view> AFile);
  // "Start Update": APath as the user chose it, AFile its bytes or nothing when it could not be read.
  bool StartUpdate(const std::string& APath, std::optional<std::string> AFile);
  // "Config Kestavan": builds the block from the grid (its CRC goes into row 5) and starts the exchange.
  bool SendConfig(TConfigRows& Rows);
  // "Read Config": the restarted device announces itself with its device information.
  void ReadConfig();
  // Sends the factory-reset command; the device's acknowledgement (or refusal) is reported as an outcome.
  // The caller decides how long to wait for it.
  void FactoryReset();
  bool FactoryResetPending() const { return FFactoryResetPending; }
  // Stop waiting for the acknowledgement: one that comes later reports nothing.
  void ForgetFactoryReset() { FFactoryResetPending = false; }
  // Ends the running exchange (one runs while its timer does), or stops waiting for the confirmation of
  // an update sent in full; nothing more is sent. False when there was neither.
  bool Cancel();
  // The serial port is gone: a running exchange, or an update waiting for its confirmation, ends,
  // AMessage saying why. True when it did, and the loss has been reported through OnMessage.
  bool PortLost(const std::string& AMessage);
  // The last block of an update went out and the device has neither confirmed nor refused it yet.
  bool AwaitingRestart() const { return FAwaitingRestart; }
  // Stop waiting for that confirmation (the caller's own time is up): logs what is known of the device
  // and reports nothing; a "Restarting" that comes later still says so.
  void ForgetUpdate();
  // What is known of the device after the last update ended unconfirmed, as the log said it: left in its
  // bootloader, or sent in full without a word from the device. Empty after a confirmed one.
  const std::string& LeftOff() const { return FLeftOff; }

  // One received line, without "$" and LF, ending in its CR.
  void Eval_BootL_Comm(const std::string& Data);
  void Timer_BootLTimer();
  void status_reset();
  // Frames the body, logs it and sends it.
  void SendNMEA(const std::string& send);

 private:
  void Log(const std::string& ALine);
  void Message(const char* ACaption, const std::string& AText, TBootL_Icon AIcon);
  void Outcome(TBootL_Outcome AOutcome);
  void ReportProgress();
  void Send(const std::string& AData);

  void StartTimer(std::int32_t AInterval);
  void SetInterval(std::int32_t AInterval);
  void StopTimer();
  // The due block goes out at once instead of at the next tick, from the event loop and not from inside
  // the receive handler.
  void TickSoon();
  void ResetSilence();
  // True when the tick ended the exchange.
  bool CountSilence();
  void SendBlock(const char* AKeyword);
  // The identity the device reported after a configuration: success only when it is what was written.
  void ConfigReported(const TNMEA_BOOTL& AInfo);
  void ConfigFailed(const std::vector<std::string>& ALines);
  // After a failed update the technician needs to know where the device stands.
  void LogUpdateLeftOff(const char* AWhatNext);
  // A new exchange or command ends an update still waiting for its confirmation, which cannot come now.
  void EndUnconfirmedUpdate();

  IBootL_Timer& FTimer;
  IDev_Communication* FCommunication = nullptr;
  TNMEA NMEA;
  TBootL_UpdateFile QBC_Stream;
  std::string FsendBuf;
  TConfigBuffer FconfigBuffer{};
  bool FAllSent = false;
  bool FAwaitingRestart = false;
  std::string FLeftOff;
  bool FFactoryResetPending = false;
  TConfigRows FConfigRows;
  int FConfigReads = 0;
  TBootL_Progress FProgress;
  std::int32_t FComState = 0;
  bool FCOM_PortIsOpen = false;
  std::string FBootKey{BootL_DefaultKey};
  std::int32_t FNoReplyLimit = 0;

  bool FTimerActive = false;
  bool FTickSoon = false;
  std::int32_t FInterval = 1000;
  std::int64_t FSilentMs = 0;
  std::int64_t FNextNoticeMs = NoticeEveryMs;

  TBootL_LogEvent FOnLog;
  TBootL_MessageEvent FOnMessage;
  TBootL_ProgressEvent FOnProgress;
  TBootL_InfoEvent FOnBootLoaderInfo;
  TBootL_OutcomeEvent FOnOutcome;
};

}  // namespace tidewren
