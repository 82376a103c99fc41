// Writes judged by what the device holds afterwards, on fake time, against a device that answers late,
// refuses a sentence or falls silent: the verdict, what the technician is told, and the MMSI the next
// Save deletes.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "codec/uQB.NMEA_Codec_AtoN.h"
#include "device/uQB.AtoN.h"
#include "device/uQB.AtoN_DeviceScan.h"
#include "device/uQB.AtoN_WriteCheck.h"
#include "tests/unit/FakeLink.h"

namespace tidewren {
namespace {

using test::FakeLink;

const TStaticValues OLD_VALUES{992111222, "OLD BUOY", 1, 0, 200, 13500, 3, 1225, 13500};
const TStaticValues NEW_VALUES{992333444, "NEW BUOY", 13, 1, 1200, 9000, 3, 1200, 9000};

// A transponder that stores what it is told and answers each sentence in turn, each reply ADelay ms after
// its sentence (the first one AFirstDelay ms more), never overtaking an earlier reply.
class TimedAtoN {
 public:
  TStaticValues Held = OLD_VALUES;
  std::int64_t Delay = 0;
  std::int64_t FirstDelay = 0;
  std::set<std::string> Refuse;  // addresses of commands answered with NACK
  bool AnswerQueries = true;

  struct TReply {
    std::int64_t Due;
    std::string Line;
  };
  std::deque<TReply> Queue;

  void Receive(std::int64_t ANow, const std::string& ASentence) {
    std::string Reply;
    // Queries are too short for the sentence splitter; their group follows the address.
    if (ASentence.rfind("$AIAIQ,", 0) == 0) {
      if (!AnswerQueries) return;
      Reply = Query(ASentence.substr(7, 3));
    } else {
      std::vector<std::string> Items;
      const TNMEA_Typ Kind = Extract_NMEA(ASentence + "\r", Items);
      if (!Items.empty() && Refuse.count(Items[0].substr(1)) != 0) {
        Reply = NMEA_Sentence("RUZU,RES,NACK");
      } else {
        Store(Kind, Items);
        Reply = NMEA_Sentence("RUZU,RES,ACK");
      }
    }
    std::int64_t Due = ANow + Delay + (FFirstDone ? 0 : FirstDelay);
    FFirstDone = true;
    if (!Queue.empty()) Due = std::max(Due, Queue.back().Due);
    Queue.push_back(TReply{Due, Reply + "\r"});
  }

 private:
  std::string Query(const std::string& AWhat) const {
    if (AWhat == "AID") return NMEA_SetAID(TNMEA_AID{Held.MMSI});
    if (AWhat == "ACF") return NMEA_SetACF(TNMEA_ACF{Held.MMSI, Held.Typ});
    if (AWhat == "ACG") return NMEA_SetACG(TNMEA_ACG{Held.MMSI, Held.Name});
    return NMEA_SetCBR(TNMEA_CBR{Held.MMSI, Held.UTC_Min_A, Held.StartSlot_A, Held.Interval_A, Held.UTC_Min_B,
                                 Held.StartSlot_B, Held.Interval_B});
  }

  void Store(TNMEA_Typ AKind, const std::vector<std::string>& AItems) {
    switch (AKind) {
      case nmAID:
        if (AItems[2] == "1") Held.MMSI = AID_Packet(AItems).MMSI;
        if (AItems[2] == "0" && AID_Packet(AItems).MMSI == Held.MMSI) Held.MMSI = 0;
        break;
      case nmACF:
        Held.Typ = ACF_Packet(AItems).Typ;
        break;
      case nmACG:
        Held.Name = ACG_Packet(AItems).Name;
        break;
      case nmCBR: {
        const TNMEA_CBR CBR = CBR_Packet(AItems);
        Held.UTC_Min_A = CBR.UTC_min_A;
        Held.StartSlot_A = CBR.StartSLot_A;
        Held.Interval_A = CBR.Interval_A;
        Held.UTC_Min_B = CBR.UTC_min_B;
        Held.StartSlot_B = CBR.StartSLot_B;
        Held.Interval_B = CBR.Interval_B;
        break;
      }
      default:
        break;
    }
  }

  bool FFirstDone = false;
};

class WriteCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // As a read of the device and a Save of the panel leave the model.
    Put(NEW_VALUES);
    AtoN->SetMMSI_Delete(OLD_VALUES.MMSI);
    Scan.Attach(&Link);
    Link.OnTimeOut = [this] { Scan.TimeOut_NMEA_ParameterResponse(); };
    Link.OnSend = [this](const std::string& ASent) { Device.Receive(Link.Now(), ASent); };
    Scan.SetOnFinish([this](TAtoN_DevScan*, bool ASuccess) {
      if (!Check.Finish(ASuccess)) ++StrayReports;
    });
    Scan.SetOnResAID([this](TAtoN_DevScan*, std::int32_t MMSI) {
      if (!Check.ResAID(MMSI)) ++StrayReports;
    });
    Scan.SetOnResACF([this](TAtoN_DevScan*, std::int32_t Typ) {
      if (!Check.ResACF(Typ)) ++StrayReports;
    });
    Scan.SetOnResACG([this](TAtoN_DevScan*, const std::string& Name) {
      if (!Check.ResACG(Name)) ++StrayReports;
    });
    Scan.SetOnResCBR([this](TAtoN_DevScan*, std::int32_t AMin, std::int32_t ASlot, std::int32_t AInt,
                            std::int32_t BMin, std::int32_t BSlot, std::int32_t BInt) {
      if (!Check.ResCBR(AMin, ASlot, AInt, BMin, BSlot, BInt)) ++StrayReports;
    });
    Check.SetOnResult([this](const TWriteResult& AResult) {
      Results.push_back(AResult);
      SentAtResult = Link.Sent().size();
    });
  }
  void TearDown() override { TAtoN::Release(); }

  void Put(const TStaticValues& V) {
    AtoN->SetMMSI(V.MMSI);
    AtoN->SetName(V.Name);
    AtoN->SetTyp(V.Typ);
    AtoN->SetUTC_Min_A(V.UTC_Min_A);
    AtoN->SetStartSlot_A(V.StartSlot_A);
    AtoN->SetInterval_A(V.Interval_A);
    AtoN->SetUTC_Min_B(V.UTC_Min_B);
    AtoN->SetStartSlot_B(V.StartSlot_B);
    AtoN->SetInterval_B(V.Interval_B);
  }

  // Replies and time-outs in the order of their times, until AUntil.
  void RunUntil(std::int64_t AUntil) {
    for (;;) {
      const bool Reply = !Device.Queue.empty() && Device.Queue.front().Due <= AUntil;
      const bool Expiry = Link.Armed() && Link.Deadline() <= AUntil;
      if (!Reply && !Expiry) break;
      // A reply due with the expiry comes first: it was on the wire before the timer ran out.
      if (Reply && (!Expiry || Device.Queue.front().Due <= Link.Deadline())) {
        const TimedAtoN::TReply Next = Device.Queue.front();
        Device.Queue.pop_front();
        Link.AdvanceTo(std::max(Next.Due, Link.Now()));
        Scan.Eval_NMEA_ParameterResponse(Next.Line);
      } else {
        Link.AdvanceTo(Link.Deadline());
      }
    }
    Link.AdvanceTo(AUntil);
  }

  const TWriteResult& Only() {
    EXPECT_EQ(Results.size(), 1u);
    if (Results.empty()) Results.emplace_back();
    return Results.front();
  }

  TAtoN* AtoN = TAtoN::GetInstance();
  FakeLink Link;
  TAtoN_DevScan Scan;
  TAtoN_WriteCheck Check{Scan, *AtoN};
  TimedAtoN Device;
  std::vector<TWriteResult> Results;
  std::size_t SentAtResult = 0;
  int StrayReports = 0;
};

std::vector<std::string> Fields(const TWriteResult& AResult) {
  std::vector<std::string> Names;
  for (const TStaticDiff& Diff : AResult.Diffs) Names.push_back(Diff.Field);
  return Names;
}

TEST_F(WriteCheck, AWriteThatTheReadBackConfirmsIsVerified) {
  Check.Start();
  RunUntil(60000);

  const std::vector<std::string> Expected = {
      NMEA_DelAID(TNMEA_AID{OLD_VALUES.MMSI}),
      NMEA_SetAID(TNMEA_AID{NEW_VALUES.MMSI}),
      NMEA_SetACF(TNMEA_ACF{NEW_VALUES.MMSI, NEW_VALUES.Typ}),
      NMEA_SetACG(TNMEA_ACG{NEW_VALUES.MMSI, NEW_VALUES.Name}),
      NMEA_SetCBR(TNMEA_CBR{NEW_VALUES.MMSI, 1, 1200, 9000, 3, 1200, 9000}),
      NMEA_GetAID(),
      NMEA_GetACF(),
      NMEA_GetACG(),
      NMEA_GetCBR()};
  EXPECT_EQ(Link.Sent(), Expected);
  const TWriteResult& Result = Only();
  EXPECT_TRUE(Result.Verified());
  EXPECT_TRUE(Result.WriteAcknowledged);
  EXPECT_TRUE(Result.Diffs.empty());
  EXPECT_TRUE(WriteFailureLines(Result).empty());
  EXPECT_EQ(Device.Held, NEW_VALUES);
  // The next Save deletes what the device now holds.
  EXPECT_EQ(AtoN->MMSI_Delete(), NEW_VALUES.MMSI);
  EXPECT_EQ(AtoN->MMSI(), NEW_VALUES.MMSI);
  EXPECT_EQ(StrayReports, 0);
  EXPECT_FALSE(Check.Running());
}

struct FaultCase {
  const char* Name;
  std::int64_t Delay;
  std::int64_t FirstDelay;
  std::set<std::string> Refuse;
  TWriteVerdict Verdict;
  std::vector<std::string> Differing;
};

class WriteCheckFaults : public WriteCheck, public ::testing::WithParamInterface<FaultCase> {};

INSTANTIATE_TEST_SUITE_P(
    Device, WriteCheckFaults,
    ::testing::Values(
        // Each acknowledgement completes the sentence after its own; the device still got every sentence.
        FaultCase{"LateFirstAck", 0, 1500, {}, wvVerified, {}},
        FaultCase{"EveryReplyLate", 1500, 0, {}, wvVerified, {}},
        // The refusal of the last sentence arrives after the shifted acknowledgements have ended the job.
        FaultCase{"RefusedScheduleAfterShift",
                  0,
                  1500,
                  {"AICBR"},
                  wvDiffers,
                  {"Reporting Interval", "UTC-Minute (Start)", "FATDMA-Slot", "Reporting Interval, channel B",
                   "FATDMA-Slot, channel B"}},
        // The write gives up at the name; the schedule is never sent.
        FaultCase{"RefusedName",
                  0,
                  0,
                  {"AIACG"},
                  wvDiffers,
                  {"Name", "Reporting Interval", "UTC-Minute (Start)", "FATDMA-Slot",
                   "Reporting Interval, channel B", "FATDMA-Slot, channel B"}},
        // A shifted acknowledgement hides the refusal, and the schedule goes out after it.
        FaultCase{"RefusedNameEveryReplyLate", 1500, 0, {"AIACG"}, wvDiffers, {"Name"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_P(WriteCheckFaults, TheVerdictIsWhatTheDeviceHolds) {
  const FaultCase& Case = GetParam();
  Device.Delay = Case.Delay;
  Device.FirstDelay = Case.FirstDelay;
  Device.Refuse = Case.Refuse;
  Check.Start();
  RunUntil(120000);

  const TWriteResult& Result = Only();
  EXPECT_EQ(Result.Verdict, Case.Verdict);
  EXPECT_EQ(Fields(Result), Case.Differing);
  EXPECT_EQ(Result.Verified(), Device.Held == NEW_VALUES);
  EXPECT_EQ(Result.Held.Values, Device.Held) << "the result reports what the device holds";
  // Every case got as far as writing the new MMSI, so that is the one the next Save deletes.
  EXPECT_EQ(Device.Held.MMSI, NEW_VALUES.MMSI);
  EXPECT_EQ(AtoN->MMSI_Delete(), NEW_VALUES.MMSI);
  // The write ended with the read-back: nothing went out after the verdict, however late replies came.
  EXPECT_EQ(Link.Sent().size(), SentAtResult);
  EXPECT_FALSE(Link.Armed());
}

TEST_F(WriteCheck, ADifferenceNamesTheValueWrittenAndTheValueHeld) {
  Device.Refuse = {"AICBR"};
  Check.Start();
  RunUntil(60000);
  const std::vector<std::string> Lines = WriteFailureLines(Only());
  const std::vector<std::string> Expected = {
      "Reporting Interval: written 2 min, device holds 3 min",
      "UTC-Minute (Start): written 1, device holds 0", "FATDMA-Slot: written 1200, device holds 200",
      "Reporting Interval, channel B: written 2 min, device holds 3 min",
      "FATDMA-Slot, channel B: written 1200, device holds 1225"};
  EXPECT_EQ(Lines, Expected);
}

TEST_F(WriteCheck, ARefusedMMSIAfterTheDeleteSaysTheAtoNHoldsNone) {
  // Only the AID that sets the new MMSI is refused, not the one that deletes.
  Link.OnSend = [this](const std::string& ASent) {
    Device.Refuse = ASent == NMEA_SetAID(TNMEA_AID{NEW_VALUES.MMSI}) ? std::set<std::string>{"AIAID"}
                                                                     : std::set<std::string>{};
    Device.Receive(Link.Now(), ASent);
  };
  Check.Start();
  RunUntil(60000);

  const TWriteResult& Result = Only();
  EXPECT_EQ(Result.Verdict, wvDiffers);
  EXPECT_EQ(Result.DeletedMMSI, OLD_VALUES.MMSI);
  const std::vector<std::string> Lines = WriteFailureLines(Result);
  ASSERT_FALSE(Lines.empty());
  EXPECT_EQ(Lines.front(), "MMSI: written 992333444, device holds none");
  EXPECT_EQ(Lines.back(),
            "The entry of MMSI 992111222 was deleted: the AtoN holds no MMSI until a write succeeds.");
  // Nothing to delete next time: a second Save must not stop at deleting an entry that is gone.
  EXPECT_EQ(AtoN->MMSI_Delete(), 0);
}

TEST_F(WriteCheck, AnUnansweredReadBackIsNeverASuccess) {
  Device.AnswerQueries = false;
  Check.Start();
  RunUntil(60000);

  const TWriteResult& Result = Only();
  EXPECT_EQ(Result.Verdict, wvNotConfirmed);
  EXPECT_TRUE(Result.WriteAcknowledged);
  EXPECT_EQ(WriteFailureLines(Result),
            (std::vector<std::string>{"The device did not confirm the new values.",
                                      "The entry of MMSI 992111222 was deleted and the new values were not "
                                      "confirmed: the AtoN may hold no MMSI until a write succeeds."}));
  // Not seen since the read before the write: the next Save deletes what it deleted this time.
  EXPECT_EQ(AtoN->MMSI_Delete(), OLD_VALUES.MMSI);
}

TEST_F(WriteCheck, LosingTheLinkAfterTheDeleteEndsAtOnceAndSaysWhichMMSIWasDeleted) {
  Device.Delay = 300;
  Check.Start();
  RunUntil(450);  // the delete is acknowledged, the new MMSI is on its way
  ASSERT_EQ(Link.Sent().size(), 2u);
  Check.LinkLost();
  RunUntil(60000);

  const TWriteResult& Result = Only();
  EXPECT_EQ(Result.Verdict, wvLinkLost);
  EXPECT_EQ(Result.DeletedMMSI, OLD_VALUES.MMSI);
  EXPECT_EQ(
      WriteFailureLines(Result).back(),
      "The entry of MMSI 992111222 was deleted and the new values were not confirmed: the AtoN may hold "
      "no MMSI until a write succeeds.");
  EXPECT_EQ(Link.Sent().size(), 2u) << "nothing is sent after the loss";
  EXPECT_FALSE(Link.Armed());
  EXPECT_EQ(AtoN->MMSI_Delete(), OLD_VALUES.MMSI);
  EXPECT_FALSE(Check.Running());
}

// A delete that went out and was never acknowledged may still have emptied the table: the sentence can
// have arrived and only its answer been lost. Unless the read-back shows the device still holds an MMSI,
// the technician is told that the AtoN may hold none, by the MMSI concerned.
TEST_F(WriteCheck, ADeleteSentButNeverAcknowledgedMayHaveDeletedTheEntry) {
  const std::string MayHoldNone =
      "The entry of MMSI 992111222 may have been deleted and the new values were not confirmed: the AtoN "
      "may hold no MMSI until a write succeeds.";
  const struct {
    const char* Name;
    std::int64_t Delay;
    std::set<std::string> Refuse;
    std::int64_t CutAt;  // the link is lost then; 0: never
    std::vector<std::string> Lines;
  } Rows[] = {
      {"link lost while the acknowledgement is on its way",
       300,
       {},
       100,
       {"The device did not confirm the new values.", MayHoldNone}},
      {"every answer past the time-out",
       3500,
       {},
       0,
       {"The device did not confirm the new values.", MayHoldNone}},
      // The read-back shows the entry is still there: nothing was deleted after all.
      {"delete refused",
       0,
       {"AIAID"},
       0,
       {"MMSI: written 992333444, device holds 992111222",
        "Name: written \"NEW BUOY\", device holds \"OLD BUOY\"", "Type: written 13, device holds 1",
        "Reporting Interval: written 2 min, device holds 3 min",
        "UTC-Minute (Start): written 1, device holds 0", "FATDMA-Slot: written 1200, device holds 200",
        "Reporting Interval, channel B: written 2 min, device holds 3 min",
        "FATDMA-Slot, channel B: written 1200, device holds 1225"}},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    Results.clear();
    Device = TimedAtoN{};
    Device.Delay = Row.Delay;
    Device.Refuse = Row.Refuse;
    Put(NEW_VALUES);
    AtoN->SetMMSI_Delete(OLD_VALUES.MMSI);
    Check.Start();
    if (Row.CutAt > 0) {
      RunUntil(Row.CutAt);
      Check.LinkLost();
    }
    RunUntil(Link.Now() + 60000);
    const TWriteResult& Result = Only();
    EXPECT_EQ(Result.DeletedMMSI, 0);
    EXPECT_EQ(Result.MaybeDeletedMMSI, OLD_VALUES.MMSI);
    EXPECT_EQ(WriteFailureLines(Result), Row.Lines);
    const std::vector<std::string> Sent = Link.Sent();
    EXPECT_EQ(std::count(Sent.begin(), Sent.end(), NMEA_SetAID(TNMEA_AID{NEW_VALUES.MMSI})), 0)
        << "an unacknowledged delete is never followed by the new MMSI";
  }
}

TEST(WriteCheckCompare, PaddingIsNoDifferenceAndOnlyReportedGroupsCount) {
  TStaticReadBack Held;
  Held.Values = NEW_VALUES;
  Held.Values.Name = "NEW BUOY@@@   ";
  Held.Values.StartSlot_B = 7;
  Held.ACG = true;
  EXPECT_TRUE(CompareStatic(NEW_VALUES, Held).empty());
  Held.CBR = true;
  EXPECT_EQ(CompareStatic(NEW_VALUES, Held),
            (std::vector<TStaticDiff>{{"FATDMA-Slot, channel B", "1200", "7"}}));
  Held.Values.Name = "NEW BUOY 2";
  Held.Values.Interval_A = 1234;
  EXPECT_EQ(CompareStatic(NEW_VALUES, Held),
            (std::vector<TStaticDiff>{{"Name", "\"NEW BUOY\"", "\"NEW BUOY 2\""},
                                      {"Reporting Interval", "2 min", "1234 slots"},
                                      {"FATDMA-Slot, channel B", "1200", "7"}}));
}

}  // namespace
}  // namespace tidewren
