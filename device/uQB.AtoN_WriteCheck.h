// A write is done only when the device says so. The engine pairs replies with requests by order alone, so
// an acknowledgement that comes late completes the wrong sentence and a refusal can arrive after the job
// has "finished". After every write job, successful or not, the groups it wrote are read back and
// compared with what was sent; only a match is a success, and a failure says what the device holds now.
// The window and the command line both run their writes through this.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "device/uQB.AtoN.h"
#include "device/uQB.AtoN_DeviceScan.h"

namespace tidewren {

// What the AtoN broadcasts in message 21 and a write sets.
struct TStaticValues {
  std::int32_t MMSI = 0;
  std::string Name;
  std::int32_t Typ = 0;
  std::int32_t UTC_Min_A = 0;
  std::int32_t StartSlot_A = 0;
  std::int32_t Interval_A = 0;
  std::int32_t UTC_Min_B = 0;
  std::int32_t StartSlot_B = 0;
  std::int32_t Interval_B = 0;

  bool operator==(const TStaticValues&) const = default;
};

TStaticValues StaticValuesOf(const TAtoN& AtoN);
// Both channels' schedule as a CBR reply carries it.
void SetSchedule(TStaticValues& AValues, std::int32_t AMin, std::int32_t ASlot, std::int32_t AInt,
                 std::int32_t BMin, std::int32_t BSlot, std::int32_t BInt);

// What a read-back got: the values, and which of the four groups the device reported.
struct TStaticReadBack {
  TStaticValues Values;
  bool AID = false;
  bool ACF = false;
  bool ACG = false;
  bool CBR = false;

  bool Any() const { return AID || ACF || ACG || CBR; }
  bool Complete() const { return AID && ACF && ACG && CBR; }
};

// The name as the device broadcasts it: trailing blanks and "@", the six-bit padding, say nothing.
std::string_view SignificantAtoNName(std::string_view AName);

// One value the device holds otherwise than written, in the panel's words.
struct TStaticDiff {
  std::string Field;
  std::string Written;
  std::string Held;

  bool operator==(const TStaticDiff&) const = default;
};

// The differences in the groups the read-back reported, in the panel's order, channel A before B.
std::vector<TStaticDiff> CompareStatic(const TStaticValues& AWritten, const TStaticReadBack& AHeld);

// "FATDMA-Slot: written 1200, device holds 200"
std::string DiffLine(const TStaticDiff& ADiff);

enum TWriteVerdict : std::uint8_t {
  wvVerified,      // the read-back matches everything written
  wvDiffers,       // the device reported all four groups, and some value is not what was written
  wvNotConfirmed,  // the read-back went unanswered (in part or whole)
  wvLinkLost,      // the link went before the device confirmed anything
};

struct TWriteResult {
  TWriteVerdict Verdict = wvNotConfirmed;
  // Every write sentence was acknowledged (which by itself proves nothing; see above).
  bool WriteAcknowledged = false;
  // The MMSI whose entry the device acknowledged deleting; 0 when no delete step was acknowledged.
  std::int32_t DeletedMMSI = 0;
  // The MMSI whose delete went out without an acknowledgement: the sentence may have reached the device
  // and only its answer been lost, so the entry may be gone. 0 when no such delete was sent.
  std::int32_t MaybeDeletedMMSI = 0;
  TStaticValues Written;
  TStaticReadBack Held;
  std::vector<TStaticDiff> Diffs;

  bool Verified() const { return Verdict == wvVerified; }
};

// What to tell after "AtoN programming failed !" (or after the loss message): why the values were not
// confirmed, each difference, and what became of a deleted entry. Empty for a verified write.
std::vector<std::string> WriteFailureLines(const TWriteResult& AResult);

class TAtoN_WriteCheck {
 public:
  using TResultEvent = std::function<void(const TWriteResult& AResult)>;

  // Neither is owned; the engine's event handlers stay with the caller, who hands the reports on below.
  TAtoN_WriteCheck(TAtoN_DevScan& AEngine, TAtoN& AAtoN);

  // Writes what the model holds now, then reads it back. The result comes through OnResult, once.
  void Start();
  bool Running() const { return FPhase != phIdle; }
  // The link is gone: the job ends here, nothing more is sent, and the result says what is known.
  void LinkLost();

  // The engine's reports. Each returns true when the check took it because it runs; the caller then
  // leaves its display alone (the panel keeps what the user typed).
  bool Finish(bool ASuccess);
  bool ResAID(std::int32_t MMSI);
  bool ResACF(std::int32_t AtoN_Type);
  bool ResACG(const std::string& AToN_Name);
  bool ResCBR(std::int32_t AMin, std::int32_t ASlot, std::int32_t AInt, std::int32_t BMin, std::int32_t BSlot,
              std::int32_t BInt);

  void SetOnResult(TResultEvent Value) { FOnResult = std::move(Value); }

 private:
  enum TPhase : std::uint8_t { phIdle, phWrite, phReadBack };

  // Where the write's delete stands once the write phase ends, by whatever.
  void NoteDelete();
  void Conclude(TWriteVerdict AVerdict);

  TAtoN_DevScan& FEngine;
  TAtoN& FAtoN;
  TPhase FPhase = phIdle;
  std::int32_t FDeleteMMSI = 0;
  TWriteResult FResult;
  TResultEvent FOnResult;
};

}  // namespace tidewren
