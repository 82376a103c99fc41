// What ships see against what the unit stores: the unit's own message 21, heard on the air, compared with
// the static data it reported. A verified write proves the stored values; only this proves the broadcast.
// The window and the command line both check through here, and the terminal's one-line summary of an
// AIS message is written here too, because it names AtoN types as the panel does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/uQB.AIS_Codec.h"
#include "device/uQB.AtoN_WriteCheck.h"
#include "device/uQB.MmsiForm.h"

namespace tidewren {

// One line for the terminal: kind, MMSI and the fields a technician looks for.
std::string AIS_Describe(const TAIS_Message& AMessage);
// The AtoN type as the panel lists it ("20: Floating Cardinal N"), or "type N" when out of the list.
std::string AtoNTypeText(std::int32_t AType);

// The result of comparing one heard message 21 with the unit's static data. Differences use the panel's
// field names; Written holds what the unit stores, Held what is on the air.
struct TAirCheck {
  std::vector<TStaticDiff> Diffs;
  bool Agrees() const { return Diffs.empty(); }
};

// Compares MMSI, name (with its extension) and type, and whether the MMSI's form (physical or virtual)
// matches the virtual flag on the air. Fields the message lacks are differences too: a ship cannot see
// what is not sent.
TAirCheck CompareAir(const TStaticValues& AStored, const TAIS_Msg21& AAir);
// "Name: stored "NEW BUOY", on the air "OLD BUOY""
std::string AirDiffLine(const TStaticDiff& ADiff);

// How long to wait for the next broadcast: the longer reporting interval of the two channels and a margin
// for the start minute and slot; three minutes when the schedule is unknown.
std::int64_t AirWaitMs(const TStaticValues& AStored);

// Waiting for the unit's next message 21 after a read or a write. Its own report ("!AIVDO") counts, and so
// does a message 21 another receiver heard with the unit's MMSI. The core has no clock: the caller says
// what time it is, in milliseconds of a steady clock, and ticks it to find the end of the wait.
class TAirCheckWait {
 public:
  enum TState : std::uint8_t { awIdle, awWaiting, awAgrees, awDiffers, awNotHeard, awCancelled };

  void Start(const TStaticValues& AStored, std::int64_t ANowMs, std::int64_t ATimeoutMs);
  void Cancel();
  // True when the message ended the wait.
  bool Heard(const TAIS_Message& AMessage, std::int64_t ANowMs);
  // True when the wait ran out at ANowMs.
  bool Tick(std::int64_t ANowMs);

  TState State() const { return FState; }
  bool Waiting() const { return FState == awWaiting; }
  std::int64_t RemainingMs(std::int64_t ANowMs) const;
  const TStaticValues& Stored() const { return FStored; }
  const TAirCheck& Check() const { return FCheck; }
  // The message 21 that ended the wait.
  const TAIS_Msg21& HeardMsg() const { return FHeard; }

 private:
  TState FState = awIdle;
  TStaticValues FStored;
  std::int64_t FDeadlineMs = 0;
  TAirCheck FCheck;
  TAIS_Msg21 FHeard;
};

}  // namespace tidewren
