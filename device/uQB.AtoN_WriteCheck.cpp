#include "device/uQB.AtoN_WriteCheck.h"

#include "device/uQB.StaticData.h"

namespace tidewren {

namespace {

std::string MMSIText(std::int32_t AMMSI) {
  return AMMSI == 0 ? std::string("none") : std::to_string(AMMSI);
}

// The panel offers whole minutes; anything else the device may hold shows as it is stored.
std::string IntervalText(std::int32_t ASlots) {
  if (ASlots > 0 && ASlots % IntervalSlots(1) == 0) return std::to_string(ASlots / IntervalSlots(1)) + " min";
  return std::to_string(ASlots) + " slots";
}

void Differ(std::vector<TStaticDiff>& ADiffs, const char* AField, const std::string& AWritten,
            const std::string& AHeld) {
  if (AWritten != AHeld) ADiffs.push_back(TStaticDiff{AField, AWritten, AHeld});
}

}  // namespace

TStaticValues StaticValuesOf(const TAtoN& AtoN) {
  TStaticValues Values;
  Values.MMSI = AtoN.MMSI();
  Values.Name = AtoN.Name();
  Values.Typ = AtoN.Typ();
  Values.UTC_Min_A = AtoN.UTC_Min_A();
  Values.StartSlot_A = AtoN.StartSlot_A();
  Values.Interval_A = AtoN.Interval_A();
  Values.UTC_Min_B = AtoN.UTC_Min_B();
  Values.StartSlot_B = AtoN.StartSlot_B();
  Values.Interval_B = AtoN.Interval_B();
  return Values;
}

void SetSchedule(TStaticValues& AValues, std::int32_t AMin, std::int32_t ASlot, std::int32_t AInt,
                 std::int32_t BMin, std::int32_t BSlot, std::int32_t BInt) {
  AValues.UTC_Min_A = AMin;
  AValues.StartSlot_A = ASlot;
  AValues.Interval_A = AInt;
  AValues.UTC_Min_B = BMin;
  AValues.StartSlot_B = BSlot;
  AValues.Interval_B = BInt;
}

std::string_view SignificantAtoNName(std::string_view AName) {
  while (!AName.empty() && (AName.back() == ' ' || AName.back() == '@')) AName.remove_suffix(1);
  return AName;
}

std::vector<TStaticDiff> CompareStatic(const TStaticValues& AWritten, const TStaticReadBack& AHeld) {
  const TStaticValues& Held = AHeld.Values;
  std::vector<TStaticDiff> Diffs;
  if (AHeld.AID) Differ(Diffs, "MMSI", MMSIText(AWritten.MMSI), MMSIText(Held.MMSI));
  if (AHeld.ACG) {
    const std::string_view Written = SignificantAtoNName(AWritten.Name);
    const std::string_view Device = SignificantAtoNName(Held.Name);
    if (Written != Device)
      Diffs.push_back(
          TStaticDiff{"Name", "\"" + std::string(Written) + "\"", "\"" + std::string(Device) + "\""});
  }
  if (AHeld.ACF) Differ(Diffs, "Type", std::to_string(AWritten.Typ), std::to_string(Held.Typ));
  if (AHeld.CBR) {
    Differ(Diffs, "Reporting Interval", IntervalText(AWritten.Interval_A), IntervalText(Held.Interval_A));
    Differ(Diffs, "UTC-Minute (Start)", std::to_string(AWritten.UTC_Min_A), std::to_string(Held.UTC_Min_A));
    Differ(Diffs, "FATDMA-Slot", std::to_string(AWritten.StartSlot_A), std::to_string(Held.StartSlot_A));
    Differ(Diffs, "Reporting Interval, channel B", IntervalText(AWritten.Interval_B),
           IntervalText(Held.Interval_B));
    Differ(Diffs, "UTC-Minute (Start), channel B", std::to_string(AWritten.UTC_Min_B),
           std::to_string(Held.UTC_Min_B));
    Differ(Diffs, "FATDMA-Slot, channel B", std::to_string(AWritten.StartSlot_B),
           std::to_string(Held.StartSlot_B));
  }
  return Diffs;
}

std::string DiffLine(const TStaticDiff& ADiff) {
  return ADiff.Field + ": written " + ADiff.Written + ", device holds " + ADiff.Held;
}

std::vector<std::string> WriteFailureLines(const TWriteResult& AResult) {
  std::vector<std::string> Lines;
  if (AResult.Verified()) return Lines;
  if (AResult.Verdict != wvDiffers) Lines.emplace_back("The device did not confirm the new values.");
  for (const TStaticDiff& Diff : AResult.Diffs) Lines.push_back(DiffLine(Diff));
  // An unanswered delete is told like an answered one: the technician must look for an empty table
  // either way.
  const bool Acknowledged = AResult.DeletedMMSI != 0;
  const std::int32_t Gone = Acknowledged ? AResult.DeletedMMSI : AResult.MaybeDeletedMMSI;
  if (Gone != 0) {
    const std::string Deleted = "The entry of MMSI " + std::to_string(Gone) +
                                (Acknowledged ? " was deleted" : " may have been deleted");
    const std::int32_t Held = AResult.Held.Values.MMSI;
    if (!AResult.Held.AID) {
      Lines.push_back(Deleted +
                      " and the new values were not confirmed: the AtoN may hold no MMSI until a write "
                      "succeeds.");
    } else if (Held == 0) {
      Lines.push_back(Deleted + ": the AtoN holds no MMSI until a write succeeds.");
    } else if (Held != Gone && Held != AResult.Written.MMSI) {
      Lines.push_back(Deleted + "; the AtoN holds MMSI " + std::to_string(Held) + ".");
    }
  }
  return Lines;
}

TAtoN_WriteCheck::TAtoN_WriteCheck(TAtoN_DevScan& AEngine, TAtoN& AAtoN) : FEngine(AEngine), FAtoN(AAtoN) {}

void TAtoN_WriteCheck::Start() {
  FResult = TWriteResult{};
  FResult.Written = StaticValuesOf(FAtoN);
  FDeleteMMSI = FAtoN.MMSI_Delete();
  FPhase = phWrite;
  FEngine.Start_NMEA_ParameterScan(nullptr, false);
}

// The delete is the write job's first sentence, sent by Start itself, so from then on it has gone out.
// The engine leaves the delete item only once the device has acknowledged it; a give-up stays on it, as
// does a job cut off while the acknowledgement is on its way.
void TAtoN_WriteCheck::NoteDelete() {
  if (FPhase != phWrite || FDeleteMMSI == 0) return;
  if (FEngine.DeviceScan().Item > REQ_Delete)
    FResult.DeletedMMSI = FDeleteMMSI;
  else
    FResult.MaybeDeletedMMSI = FDeleteMMSI;
}

void TAtoN_WriteCheck::LinkLost() {
  if (!Running()) return;
  NoteDelete();
  FEngine.Stop_NMEA_ParameterScan();
  FResult.Diffs = CompareStatic(FResult.Written, FResult.Held);
  Conclude(wvLinkLost);
}

bool TAtoN_WriteCheck::Finish(bool ASuccess) {
  switch (FPhase) {
    case phIdle:
      return false;
    case phWrite:
      FResult.WriteAcknowledged = ASuccess;
      NoteDelete();
      // After a refusal too: the read-back is what tells the technician what the device holds now. It
      // replaces the given-up job, so a late reply cannot resume the write.
      FPhase = phReadBack;
      FEngine.Start_NMEA_VerifyScan(nullptr);
      return true;
    case phReadBack:
      FResult.Diffs = CompareStatic(FResult.Written, FResult.Held);
      if (ASuccess && FResult.Held.Complete())
        Conclude(FResult.Diffs.empty() ? wvVerified : wvDiffers);
      else
        Conclude(wvNotConfirmed);
      return true;
  }
  return false;
}

void TAtoN_WriteCheck::Conclude(TWriteVerdict AVerdict) {
  FResult.Verdict = AVerdict;
  // The next Save deletes the model's MMSI: make it the one the device was last seen to hold, so that it
  // neither leaves a stale entry behind nor tries to delete one that is already gone.
  const std::int32_t Seen = FResult.Held.AID ? FResult.Held.Values.MMSI : FDeleteMMSI;
  FAtoN.SetMMSI(Seen);
  FAtoN.SetMMSI_Delete(Seen);
  FPhase = phIdle;
  // A copy: the handler may start the next write, which clears the result.
  const TWriteResult Result = FResult;
  if (FOnResult) FOnResult(Result);
}

bool TAtoN_WriteCheck::ResAID(std::int32_t MMSI) {
  if (!Running()) return false;
  if (FPhase == phReadBack) {
    FResult.Held.AID = true;
    FResult.Held.Values.MMSI = MMSI;
  }
  return true;
}

bool TAtoN_WriteCheck::ResACF(std::int32_t AtoN_Type) {
  if (!Running()) return false;
  if (FPhase == phReadBack) {
    FResult.Held.ACF = true;
    FResult.Held.Values.Typ = AtoN_Type;
  }
  return true;
}

bool TAtoN_WriteCheck::ResACG(const std::string& AToN_Name) {
  if (!Running()) return false;
  if (FPhase == phReadBack) {
    FResult.Held.ACG = true;
    FResult.Held.Values.Name = AToN_Name;
  }
  return true;
}

bool TAtoN_WriteCheck::ResCBR(std::int32_t AMin, std::int32_t ASlot, std::int32_t AInt, std::int32_t BMin,
                              std::int32_t BSlot, std::int32_t BInt) {
  if (!Running()) return false;
  if (FPhase == phReadBack) {
    FResult.Held.CBR = true;
    SetSchedule(FResult.Held.Values, AMin, ASlot, AInt, BMin, BSlot, BInt);
  }
  return true;
}

}  // namespace tidewren
