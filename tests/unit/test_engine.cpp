// The engine's dialogues with a device: what went out, what came back, what was reported, on fake time.
#include <gtest/gtest.h>

#include <charconv>
#include <map>
#include <string>
#include <vector>

#include "codec/uQB.NMEA_Codec_AtoN.h"
#include "device/uQB.AtoN.h"
#include "device/uQB.AtoN_DeviceScan.h"
#include "tests/unit/FakeLink.h"

namespace tidewren {
namespace {

using test::FakeLink;
using Dialogue = std::vector<std::string>;

// Replies of a device holding the station below; bodies only, framed with their checksum when delivered.
const std::string AID_REPLY = "AIAID,992111111,1,992111111,R,C";
// The four empty fields must stay: they keep the 13 at item 13, where the decoder looks for Typ,
// and bring the count with the checksum to the required 17.
const std::string ACF_REPLY = "AIACF,992111111,1,,,,,0,2087,2088,2087,2088,1,13,0,C";
const std::string ACG_REPLY = "AIACG,992111111,0,0,1,0,1,OUTER MOLE,0000000000,C";
const std::string CBR_REPLY = "AICBR,992111111,21,0,24,1,100,13500,0,24,2,1225,13500,C";
// Decodes to 1234 / 100 = 12.34 volts and 150 * 100 / 200 = 75 percent, the numbers in ACCU_EVENT.
const std::string ACCU_REPLY = "RUZU,RES,ACCU,150,200,0,0,1234";
const std::string VER_REPLY = "RUZU,RES,MMSI,0,0,2.1.0,0";
const std::string VER2_REPLY = "RUZU,RES,VER,0,0,0,0,0,SN0042,PN-7A,2.1.0,HW3,2023-11-30";
const std::string ACK = "RUZU,RES,ACK";
const std::string NACK = "RUZU,RES,NACK";

// These texts must match, character for character, what the fixture's handlers write into the log.
const std::string AID_EVENT = "AID 992111111";
const std::string ACF_EVENT = "ACF 13";
const std::string ACG_EVENT = "ACG OUTER MOLE";
const std::string CBR_EVENT = "CBR 1 100 13500 2 1225 13500";
const std::string ACCU_EVENT = "ACCU 12.34 75";
const std::string VER2_EVENT = "VER2 SN0042 PN-7A 2.1.0 HW3 2023-11-30";

// The checksums are written out here rather than computed by NMEA_Sentence, so an error in that
// function cannot hide in both the expected and the sent text.
const std::string GET_AID = "$AIAIQ,AID*31";
const std::string GET_ACF = "$AIAIQ,ACF*39";
const std::string GET_ACG = "$AIAIQ,ACG*38";
const std::string GET_CBR = "$AIAIQ,CBR*2E";
const std::string GET_ACCU = "$RUZU,GET,ACCU*4A";
const std::string GET_VER2 = "$RUZU,GET,VER*1F";

// The write sentences for the station the fixture puts in the model.
const std::string SET_AID = NMEA_Sentence("AIAID,992111111,1,992111111,R,C");
const std::string SET_ACF = NMEA_Sentence("AIACF,992111111,1,,,,,0,2087,2088,2087,2088,1,13,0,C");
const std::string SET_ACG = NMEA_Sentence("AIACG,992111111,0,0,1,0,1,OUTER MOLE,0000000000,C");
const std::string SET_CBR = NMEA_Sentence("AICBR,992111111,21,0,24,1,100,13500,0,24,2,1225,13500,C");

// Turns a bare body into a line as the device delivers it, with frame, checksum and closing
// carriage return.
std::string Line(const std::string& ABody) {
  return NMEA_Sentence(ABody) + "\r";
}

// Appends one accepted round at time ATime: the request goes out, the reply comes back, its event (if any)
// is reported, the timer is disarmed.
void Round(Dialogue& D, std::int64_t ATime, const std::string& ASent, const std::string& AReply,
           const std::string& AEvent) {
  // Log entries begin with the fake time, so comparing logs checks the timing as well as the
  // order.
  const std::string At = "@" + std::to_string(ATime) + " ";
  D.push_back(At + "start 1000");
  D.push_back(At + "send " + ASent);
  D.push_back(At + "recv " + AReply);
  if (!AEvent.empty()) D.push_back(At + AEvent);
  D.push_back(At + "stop");
}

// Joins the scanner to a fake link and keeps one log for timer, sends, receptions and reported
// events. A request goes from the scanner to OnSend, which looks up Replies and posts the answer;
// Deliver then hands it to the scanner, whose handlers note the result. Because it all lands in
// one log, a test can check the order between these parts.
class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    // The model is a shared single instance, so the values a test depends on are set here instead
    // of being left over from an earlier test.
    AtoN = TAtoN::GetInstance();
    AtoN->SetMMSI(992111111);
    // Zero means that a write job has no delete step; the write tests set another number to get
    // one.
    AtoN->SetMMSI_Delete(0);
    AtoN->SetTyp(13);
    AtoN->SetName("OUTER MOLE");
    AtoN->SetUTC_Min_A(1);
    AtoN->SetStartSlot_A(100);
    AtoN->SetInterval_A(13500);
    AtoN->SetUTC_Min_B(2);
    AtoN->SetStartSlot_B(1225);
    AtoN->SetInterval_B(13500);

    Scan.Attach(&Link);
    // The scanner learns of an expired wait through this call, and the link keeps the clock, so
    // time moves just when a test advances it.
    Link.OnTimeOut = [this] { Scan.TimeOut_NMEA_ParameterResponse(); };
    Link.OnSend = [this](const std::string& ASent) {
      const auto Answer = Replies.find(ASent);
      // The answer is posted, not delivered at once, so the link decides whether it runs inside
      // the send or later. The lambda holds its own copy of the text, so a test may change Replies
      // while an answer is still waiting.
      if (Answer != Replies.end()) Link.Post([this, Reply = Answer->second] { Deliver(Reply); });
    };

    Scan.SetOnFinish([this](TAtoN_DevScan* Sender, bool ASuccess) {
      EXPECT_EQ(Sender, &Scan);
      Link.Note(ASuccess ? "finish true" : "finish false");
    });
    Scan.SetOnResAID([this](TAtoN_DevScan* Sender, std::int32_t MMSI) {
      EXPECT_EQ(Sender, &Scan);
      Link.Note("AID " + std::to_string(MMSI));
    });
    Scan.SetOnResACF([this](TAtoN_DevScan* Sender, std::int32_t Typ) {
      EXPECT_EQ(Sender, &Scan);
      Link.Note("ACF " + std::to_string(Typ));
    });
    Scan.SetOnResACG([this](TAtoN_DevScan* Sender, const std::string& Name) {
      EXPECT_EQ(Sender, &Scan);
      Link.Note("ACG " + Name);
    });
    Scan.SetOnResCBR([this](TAtoN_DevScan* Sender, std::int32_t AMin, std::int32_t ASlot, std::int32_t AInt,
                            std::int32_t BMin, std::int32_t BSlot, std::int32_t BInt) {
      EXPECT_EQ(Sender, &Scan);
      Link.Note("CBR " + std::to_string(AMin) + " " + std::to_string(ASlot) + " " + std::to_string(AInt) +
                " " + std::to_string(BMin) + " " + std::to_string(BSlot) + " " + std::to_string(BInt));
    });
    Scan.SetOnResACCU([this](TAtoN_DevScan* Sender, long double Volt, std::int32_t Level) {
      EXPECT_EQ(Sender, &Scan);
      // Not printf: its "%Lf" writes the process locale's decimal comma.
      char Volts[32];
      // to_chars writes no terminating zero, so the string below must be built from the start and
      // the returned end pointer.
      const auto Written =
          std::to_chars(Volts, Volts + sizeof Volts, static_cast<double>(Volt), std::chars_format::fixed, 2);
      Link.Note("ACCU " + std::string(Volts, Written.ptr) + " " + std::to_string(Level));
    });
    // No expected dialogue contains this event, so a version reply wrongly taken as an answer
    // would appear as an extra log entry.
    Scan.SetOnResVER([this](TAtoN_DevScan* Sender, const std::string& Ver) {
      EXPECT_EQ(Sender, &Scan);
      Link.Note("VER " + Ver);
    });
    Scan.SetOnResVER2([this](TAtoN_DevScan* Sender, const std::string& SNO, const std::string& PN,
                             const std::string& SW, const std::string& HW, const std::string& Date) {
      EXPECT_EQ(Sender, &Scan);
      Link.Note("VER2 " + SNO + " " + PN + " " + SW + " " + HW + " " + Date);
    });
  }
  void TearDown() override { TAtoN::Release(); }

  void Deliver(const std::string& ABody) {
    // Noted before the scanner sees the line, so the reception stands ahead of the events it
    // causes.
    Link.Note("recv " + ABody);
    Scan.Eval_NMEA_ParameterResponse(Line(ABody));
  }

  // Gives each of the six read requests its proper data reply. Tests that need a silent device or
  // other answers leave this out or fill Replies themselves.
  void AnswerReads() {
    Replies = {{GET_AID, AID_REPLY}, {GET_ACF, ACF_REPLY},   {GET_ACG, ACG_REPLY},
               {GET_CBR, CBR_REPLY}, {GET_ACCU, ACCU_REPLY}, {GET_VER2, VER2_REPLY}};
  }

  TAtoN* AtoN = nullptr;
  FakeLink Link;
  // Declared after Link and so destroyed before it, since the scanner is attached to the link by
  // pointer.
  TAtoN_DevScan Scan;
  // What the device answers to each request; a request not listed goes unanswered.
  std::map<std::string, std::string> Replies;
};

// Whether the link lets pending events (the device's reply, the timer) run inside SendToDevice.
class EngineReentrant : public Engine, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(Delivery, EngineReentrant, ::testing::Values(false, true),
                         [](const auto& Info) { return Info.param ? "InsideSend" : "AfterSend"; });

// Both delivery modes must give the same log. With InsideSend the reply is handled before
// SendToDevice has returned, so the current item must be set and the timer started before the
// sentence goes out; otherwise the reply would be judged against the previous item, or the timer
// would be started after its answer.
TEST_P(EngineReentrant, ReadAsksForSixItemsInOrderAndReportsEach) {
  AnswerReads();
  Link.RunPendingInSend = GetParam();
  EXPECT_TRUE(Scan.Start_NMEA_ParameterScan(nullptr, true));
  // In the AfterSend case the whole chain runs here: each accepted reply sends the next request,
  // which posts another reply.
  Link.RunPending();

  Dialogue Expected;
  Round(Expected, 0, GET_AID, AID_REPLY, AID_EVENT);
  Round(Expected, 0, GET_ACF, ACF_REPLY, ACF_EVENT);
  Round(Expected, 0, GET_ACG, ACG_REPLY, ACG_EVENT);
  Round(Expected, 0, GET_CBR, CBR_REPLY, CBR_EVENT);
  Round(Expected, 0, GET_ACCU, ACCU_REPLY, ACCU_EVENT);
  Round(Expected, 0, GET_VER2, VER2_REPLY, VER2_EVENT);
  Expected.push_back("@0 finish true");
  EXPECT_EQ(Link.Log, Expected);

  const TScanProc& State = Scan.DeviceScan();
  EXPECT_TRUE(State.Finished);
  EXPECT_TRUE(State.Success);
  EXPECT_TRUE(State.Reading);
  // Job holds the items still to be sent, so it is empty at the end, while Item keeps pointing to
  // the last one.
  EXPECT_EQ(State.Job, 0);
  EXPECT_EQ(State.Item, REQ_VER2);
  EXPECT_FALSE(Link.Armed());
}

// The request goes out at 0, 1000 and 2000, and the third expiry at 3000 ends the job with a
// failure report.
TEST_P(EngineReentrant, SilentDeviceGetsThreeTriesAThousandMillisecondsApartThenGiveUp) {
  if (GetParam()) {
    // The expiry becomes due while the send is still in progress and is handled inside it.
    Link.OnSend = [this](const std::string&) { Link.Advance(1000); };
  }
  Scan.Start_NMEA_ParameterScan(nullptr, true);
  // In the InsideSend case the nested advances have already brought the clock to 3000 during the
  // start, so nothing is left to happen here.
  Link.AdvanceTo(3000);
  // There is no stop entry at the end, because the timer has run out by itself.
  const Dialogue Expected = {"@0 start 1000",         "@0 send " + GET_AID, "@1000 start 1000",
                             "@1000 send " + GET_AID, "@2000 start 1000",   "@2000 send " + GET_AID,
                             "@3000 finish false"};
  EXPECT_EQ(Link.Log, Expected);

  // Given up: nothing more goes out, whatever time passes or however often the timer is reported.
  Link.AdvanceTo(60000);
  Scan.TimeOut_NMEA_ParameterResponse();
  EXPECT_EQ(Link.Log, Expected);
  const TScanProc& State = Scan.DeviceScan();
  EXPECT_EQ(State.Trials, 0);
  // Finished stays false although the finish handler was called: it tells that the job ran through
  // its items, not that an outcome was reported.
  EXPECT_FALSE(State.Finished);
  EXPECT_FALSE(State.Success);
  EXPECT_EQ(State.Item, REQ_AID);
  // An item leaves Job when it is sent, not when it is answered. The other five are still there,
  // which lets a late reply resume the job.
  EXPECT_EQ(State.Job, REQ_MASK_READ & ~(1u << REQ_AID));
}

// Unrelated lines arrive 100 ms into the wait. The resend must still come at 1000, neither earlier
// nor pushed back to 1100.
TEST_F(Engine, LinesThatDoNotAnswerTheCurrentItemNeitherCompleteNorShortenTheWait) {
  Scan.Start_NMEA_ParameterScan(nullptr, true);
  Link.AdvanceTo(100);
  const std::string Ignored[] = {
      NACK,                                                // a refusal only fails by its time-outs
      ACF_REPLY,                                           // a reply for another item
      VER2_REPLY,                                          //
      VER_REPLY,                                           // the version reply: in no job
      "RUZU,BOO,DEVICE,PN:1,HW:2,BL:3,SW:4,DATE:5,SNR:6",  // the bootloader
      "AIAIQ,AID",                                         // our own query echoed back
  };
  for (const std::string& Body : Ignored) {
    SCOPED_TRACE(Body);
    const std::size_t Before = Link.Log.size();
    Deliver(Body);
    EXPECT_EQ(Link.Log.size(), Before + 1) << "only the reception itself may appear";
  }
  // An AID reply with a wrong checksum, and a line that is no sentence at all.
  Scan.Eval_NMEA_ParameterResponse("$" + AID_REPLY + "*00\r");
  // These two go straight to the scanner, past Deliver, so not even a reception is logged.
  Scan.Eval_NMEA_ParameterResponse("~~noise~~\r");

  const std::size_t Before = Link.Log.size();
  Link.AdvanceTo(999);
  EXPECT_EQ(Link.Log.size(), Before);
  Link.AdvanceTo(1000);
  const Dialogue Resend = {"@1000 start 1000", "@1000 send " + GET_AID};
  EXPECT_EQ(Dialogue(Link.Log.begin() + static_cast<std::ptrdiff_t>(Before), Link.Log.end()), Resend);
  // Trials counts down from 3: it is 2 after the first resend and 0 once the scanner has given up.
  EXPECT_EQ(Scan.DeviceScan().Trials, 2);
}

// Item still stands at REQ_START, which no reply answers, so valid lines and a stray time-out
// cause no event, send or timer action.
TEST_F(Engine, NothingHappensBeforeTheFirstJob) {
  Deliver(AID_REPLY);
  Deliver(ACK);
  Scan.TimeOut_NMEA_ParameterResponse();
  EXPECT_EQ(Link.Log, (Dialogue{"@0 recv " + AID_REPLY, "@0 recv " + ACK}));
  EXPECT_EQ(Scan.DeviceScan().Item, REQ_START);
  EXPECT_FALSE(Scan.DeviceScan().Finished);
}

// An acknowledgement carries no value, so the four items it completes move on without an event.
// For ACCU and VER2 it is ignored, and the request stays open until the data arrives.
TEST_F(Engine, AckCompletesTheFourStandardItemsOfAReadButNotTheProprietaryOnes) {
  Replies = {{GET_AID, ACK}, {GET_ACF, ACK},  {GET_ACG, ACK},
             {GET_CBR, ACK}, {GET_ACCU, ACK}, {GET_VER2, ACK}};
  Scan.Start_NMEA_ParameterScan(nullptr, true);
  Link.RunPending();
  // The later data comes 200 ms after its request, well inside the 1000 ms wait, so no resend
  // mixes into the log.
  Link.AdvanceTo(200);
  Deliver(ACCU_REPLY);
  Link.RunPending();
  Link.AdvanceTo(400);
  Deliver(VER2_REPLY);

  Dialogue Expected;
  Round(Expected, 0, GET_AID, ACK, "");
  Round(Expected, 0, GET_ACF, ACK, "");
  Round(Expected, 0, GET_ACG, ACK, "");
  Round(Expected, 0, GET_CBR, ACK, "");
  Expected.insert(Expected.end(),
                  {"@0 start 1000", "@0 send " + GET_ACCU, "@0 recv " + ACK,  // ignored
                   "@200 recv " + ACCU_REPLY, "@200 " + ACCU_EVENT, "@200 stop", "@200 start 1000",
                   "@200 send " + GET_VER2, "@200 recv " + ACK,  // ignored
                   "@400 recv " + VER2_REPLY, "@400 " + VER2_EVENT, "@400 stop", "@400 finish true"});
  EXPECT_EQ(Link.Log, Expected);
}

// One write job: the number to delete first, if any, and the sentences expected on the link in
// their order.
struct WriteCase {
  const char* Name;
  std::int32_t MMSI_Delete;
  std::vector<std::string> Sentences;
};

class EngineWrite : public Engine, public ::testing::WithParamInterface<WriteCase> {};

// The delete and set sentences differ in the item after the first MMSI, 0 to delete and 1 to set.
// With the same MMSI they are therefore still two different requests.
INSTANTIATE_TEST_SUITE_P(
    DeleteStep, EngineWrite,
    ::testing::Values(
        WriteCase{"None", 0, {SET_AID, SET_ACF, SET_ACG, SET_CBR}},
        WriteCase{"PreviousMMSI",
                  992000001,
                  {NMEA_Sentence("AIAID,992000001,0,992000001,R,C"), SET_AID, SET_ACF, SET_ACG, SET_CBR}},
        // Right after a read that left the MMSI as it was, the delete step still runs.
        WriteCase{"SameMMSI",
                  992111111,
                  {NMEA_Sentence("AIAID,992111111,0,992111111,R,C"), SET_AID, SET_ACF, SET_ACG, SET_CBR}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_P(EngineWrite, SendsTheModelsValuesEachCompletedByAnAck) {
  AtoN->SetMMSI_Delete(GetParam().MMSI_Delete);
  // Only the expected sentences are answered, so one that differs would meet silence and the job
  // would not finish.
  for (const std::string& Sentence : GetParam().Sentences) Replies[Sentence] = ACK;
  Scan.Start_NMEA_ParameterScan(nullptr, false);
  Link.RunPending();

  Dialogue Expected;
  for (const std::string& Sentence : GetParam().Sentences) Round(Expected, 0, Sentence, ACK, "");
  Expected.push_back("@0 finish true");
  EXPECT_EQ(Link.Log, Expected);
  EXPECT_FALSE(Scan.Reading());
  EXPECT_TRUE(Scan.DeviceScan().Finished);
  // A write ends with CBR; the accumulator and version requests belong to reading.
  EXPECT_EQ(Scan.DeviceScan().Item, REQ_CBR);
}

// The delete step accepts an acknowledgement alone. The first AID reply is passed over, the ACK
// ends the deletion, and the same AID reply then completes the set step that follows.
TEST_F(Engine, WriteItemsAreAlsoCompletedByTheirOwnDataReply) {
  AtoN->SetMMSI_Delete(992000001);
  Scan.Start_NMEA_ParameterScan(nullptr, false);
  Deliver(AID_REPLY);  // no AID reply completes the delete step
  Deliver(ACK);
  Deliver(AID_REPLY);
  Deliver(ACF_REPLY);
  Deliver(ACK);
  Deliver(CBR_REPLY);

  const std::string Delete = NMEA_Sentence("AIAID,992000001,0,992000001,R,C");
  // Written out by hand because the delete step has two receptions, while Round describes one.
  Dialogue Expected = {"@0 start 1000", "@0 send " + Delete, "@0 recv " + AID_REPLY, "@0 recv " + ACK,
                       "@0 stop"};
  Round(Expected, 0, SET_AID, AID_REPLY, AID_EVENT);
  Round(Expected, 0, SET_ACF, ACF_REPLY, ACF_EVENT);
  Round(Expected, 0, SET_ACG, ACK, "");
  Round(Expected, 0, SET_CBR, CBR_REPLY, CBR_EVENT);
  Expected.push_back("@0 finish true");
  EXPECT_EQ(Link.Log, Expected);
}

// A sentence is built again from the model for each try, so a value changed during the wait goes
// out with the next resend instead of the old text being repeated.
TEST_F(Engine, AResendCarriesTheModelsCurrentValues) {
  Scan.Start_NMEA_ParameterScan(nullptr, false);
  AtoN->SetMMSI(992222222);
  Link.AdvanceTo(1000);
  EXPECT_EQ(Link.Sent(),
            (std::vector<std::string>{SET_AID, NMEA_Sentence("AIAID,992222222,1,992222222,R,C")}));
}

// Giving up leaves the current item and the remaining ones in place, so a matching reply picks the
// job up where it stopped. The failure is not taken back: even with all items answered the job
// ends with a second "finish false".
TEST_F(Engine, ALateReplyAfterAGiveUpResumesTheJobWithoutSuccess) {
  Scan.Start_NMEA_ParameterScan(nullptr, true);
  Link.AdvanceTo(3500);
  // Filled in after the give-up, so the three earlier tries met silence.
  AnswerReads();
  Deliver(AID_REPLY);
  Link.RunPending();

  Dialogue Expected = {"@0 start 1000",      "@0 send " + GET_AID,
                       "@1000 start 1000",   "@1000 send " + GET_AID,
                       "@2000 start 1000",   "@2000 send " + GET_AID,
                       "@3000 finish false", "@3500 recv " + AID_REPLY,
                       "@3500 " + AID_EVENT, "@3500 stop"};
  Round(Expected, 3500, GET_ACF, ACF_REPLY, ACF_EVENT);
  Round(Expected, 3500, GET_ACG, ACG_REPLY, ACG_EVENT);
  Round(Expected, 3500, GET_CBR, CBR_REPLY, CBR_EVENT);
  Round(Expected, 3500, GET_ACCU, ACCU_REPLY, ACCU_EVENT);
  Round(Expected, 3500, GET_VER2, VER2_REPLY, VER2_EVENT);
  // The handler therefore hears of one job twice, once at the give-up and once at the end.
  Expected.push_back("@3500 finish false");
  EXPECT_EQ(Link.Log, Expected);
  EXPECT_TRUE(Scan.DeviceScan().Finished);
  EXPECT_FALSE(Scan.DeviceScan().Success);
}

TEST_F(Engine, ALateReplyToTheLastItemFinishesAtOnceWithoutSuccess) {
  AtoN->SetMMSI_Delete(0);
  Replies = {{SET_AID, ACK}, {SET_ACF, ACK}, {SET_ACG, ACK}};  // the CBR sentence goes unanswered
  Scan.Start_NMEA_ParameterScan(nullptr, false);
  Link.RunPending();
  // The CBR sentence went out at 0, 1000 and 2000 and was given up at 3000, so the ACK below
  // arrives 2000 ms after the failure report.
  Link.AdvanceTo(5000);
  const std::size_t Before = Link.Log.size();
  Deliver(ACK);
  EXPECT_EQ(Dialogue(Link.Log.begin() + static_cast<std::ptrdiff_t>(Before), Link.Log.end()),
            (Dialogue{"@5000 recv " + ACK, "@5000 stop", "@5000 finish false"}));
  EXPECT_EQ(Link.Sent().size(), 6u);  // three items once, the CBR sentence three times
}

// The second start drops the read without a finish report and begins a fresh wait.
TEST_F(Engine, ANewJobReplacesTheRunningOne) {
  Scan.Start_NMEA_ParameterScan(nullptr, true);
  Link.AdvanceTo(500);
  Scan.Start_NMEA_ParameterScan(nullptr, false);
  EXPECT_FALSE(Scan.Reading());
  // The wait counts from the new start, 500 + 1000; the old deadline of 1000 no longer applies.
  EXPECT_EQ(Link.Deadline(), 1500);
  // The read's late AID reply is judged against the write's current item, which it completes.
  Link.AdvanceTo(600);
  Deliver(AID_REPLY);
  // The ACF sentence went out at 600 and is due again at 1600, so the log is read one millisecond
  // before its resend.
  Link.AdvanceTo(1599);

  const Dialogue Expected = {
      "@0 start 1000",          "@0 send " + GET_AID, "@500 start 1000", "@500 send " + SET_AID,
      "@600 recv " + AID_REPLY, "@600 " + AID_EVENT,  "@600 stop",       "@600 start 1000",
      "@600 send " + SET_ACF};
  EXPECT_EQ(Link.Log, Expected);
}

// After the end the last item remains current, so another matching reply runs the completion
// again. A finish handler must therefore cope with being called more than once for a job.
TEST_F(Engine, ADuplicateOfTheLastReplyReportsTheFinishAgain) {
  for (const std::string& Sentence : {SET_AID, SET_ACF, SET_ACG, SET_CBR}) Replies[Sentence] = ACK;
  Scan.Start_NMEA_ParameterScan(nullptr, false);
  Link.RunPending();
  const std::size_t Before = Link.Log.size();
  Link.AdvanceTo(300);
  Deliver(ACK);  // the answer to a resend that crossed the first ACK
  // After the finish a reported time-out neither resends nor turns the success into a failure, so
  // it leaves no entry below.
  Scan.TimeOut_NMEA_ParameterResponse();
  EXPECT_EQ(Dialogue(Link.Log.begin() + static_cast<std::ptrdiff_t>(Before), Link.Log.end()),
            (Dialogue{"@300 recv " + ACK, "@300 stop", "@300 finish true"}));
}

// After a write, a late acknowledgement must not pass for the value a read-back asks for.
TEST_F(Engine, AReadBackTakesOnlyDataRepliesForTheFourGroupsAWriteSets) {
  Replies = {{GET_AID, ACK}, {GET_ACF, ACF_REPLY}, {GET_ACG, ACG_REPLY}, {GET_CBR, CBR_REPLY}};
  // This job asks for AID, ACF, ACG and CBR, and unlike the plain read it passes over
  // acknowledgements. The ACK to the AID request leaves that item waiting until the data reply at
  // 500.
  Scan.Start_NMEA_VerifyScan(nullptr);
  Link.RunPending();
  Link.AdvanceTo(500);
  Deliver(AID_REPLY);
  Link.RunPending();

  Dialogue Expected = {"@0 start 1000",          "@0 send " + GET_AID, "@0 recv " + ACK,  // ignored
                       "@500 recv " + AID_REPLY, "@500 " + AID_EVENT,  "@500 stop"};
  Round(Expected, 500, GET_ACF, ACF_REPLY, ACF_EVENT);
  Round(Expected, 500, GET_ACG, ACG_REPLY, ACG_EVENT);
  Round(Expected, 500, GET_CBR, CBR_REPLY, CBR_EVENT);
  Expected.push_back("@500 finish true");
  EXPECT_EQ(Link.Log, Expected);
  EXPECT_TRUE(Scan.Reading());

  // A read started afterwards takes acknowledgements again, as it always has.
  Link.Log.clear();
  // The strict rule must end with the verify job. Here the ACK completes AID at once, and the log
  // stops at the ACF request because nothing answers it.
  Replies = {{GET_AID, ACK}};
  Scan.Start_NMEA_ParameterScan(nullptr, true);
  Link.RunPending();
  EXPECT_EQ(Link.Log, (Dialogue{"@500 start 1000", "@500 send " + GET_AID, "@500 recv " + ACK, "@500 stop",
                                "@500 start 1000", "@500 send " + GET_ACF}));
}

// Stopping disarms the timer and makes the scanner deaf to replies that would have completed the
// current item. This differs from giving up, after which a late reply resumes the job.
TEST_F(Engine, AStoppedJobSendsNothingMoreAndNoLateReplyRevivesIt) {
  Scan.Start_NMEA_ParameterScan(nullptr, false);
  Link.AdvanceTo(400);
  Scan.Stop_NMEA_ParameterScan();
  EXPECT_FALSE(Link.Armed());
  // Taken after the stop, so the slice below shows just the two receptions; neither a resend nor a
  // finish report follows them.
  const std::size_t Before = Link.Log.size();

  Deliver(ACK);
  Deliver(AID_REPLY);
  Link.AdvanceTo(10000);
  Scan.TimeOut_NMEA_ParameterResponse();
  EXPECT_EQ(Dialogue(Link.Log.begin() + static_cast<std::ptrdiff_t>(Before), Link.Log.end()),
            (Dialogue{"@400 recv " + ACK, "@400 recv " + AID_REPLY}));
  EXPECT_FALSE(Scan.DeviceScan().Finished);
}

// Takes a scanner without handlers through the item events, a finish, a repeated finish and a
// give-up, so an unchecked call to an empty handler would show.
TEST_F(Engine, RunsWithoutAnyHandlerAssigned) {
  TAtoN_DevScan Bare;
  Bare.Attach(&Link);
  // The fixture had tied the timer to its own scanner; this points it at the bare one, which
  // otherwise would not notice the unanswered write below.
  Link.OnTimeOut = [&Bare] { Bare.TimeOut_NMEA_ParameterResponse(); };
  Bare.Start_NMEA_ParameterScan(nullptr, true);
  // The bodies follow the order of the read requests, so each one answers the item that is current
  // when it arrives.
  for (const std::string& Body : {AID_REPLY, ACF_REPLY, ACG_REPLY, CBR_REPLY, ACCU_REPLY, VER2_REPLY}) {
    Bare.Eval_NMEA_ParameterResponse(Line(Body));
  }
  EXPECT_TRUE(Bare.DeviceScan().Finished);
  Bare.Eval_NMEA_ParameterResponse(Line(VER2_REPLY));
  Bare.Start_NMEA_ParameterScan(nullptr, false);
  // Nothing answers the write, so its three tries run out at 3000 and the failure path is taken
  // without a handler as well.
  Link.AdvanceTo(3000);
  EXPECT_FALSE(Bare.DeviceScan().Success);
}

}  // namespace
}  // namespace tidewren
