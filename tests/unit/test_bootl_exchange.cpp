// The bootloader exchange as a dialogue on fake time: what went out on the wire, what the bootloader
// answered, what the window was told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "codec/uQB.NMEA_Codec_AtoN.h"
#include "firmware/uQB.BootL_Exchange.h"
#include "tests/unit/FakeLink.h"

namespace tidewren {
namespace {

using test::FakeLink;
using Lines = std::vector<std::string>;

// Checksums worked out by hand from the rule.
const std::string RESET = "$RUZU,SET,RESET*1F";
// The open command as sent while no SetBootKey has been called; ConfigurationDialogue sets another
// key and so expects another checksum.
const std::string OPEN = "$RUZU,BOO,SYwcpsjnmx*46";

// Runs on the link's fake clock; an interval of 0 fires at the current time.
class FakeTickTimer final : public IBootL_Timer {
 public:
  explicit FakeTickTimer(FakeLink& ALink) : Link(ALink) {}
  // A second Start replaces the due time of the first, so there is never more than one tick
  // pending.
  void Start(std::int32_t AInterval) override {
    Running = true;
    Interval = AInterval;
    Next = Link.Now() + AInterval;
  }
  // Interval and Next keep their old values, so a check for a pending tick has to look at Running
  // first, as TickAsked does.
  void Stop() override { Running = false; }

  // Held by reference: the link has to be built before the timer and outlive it.
  FakeLink& Link;
  bool Running = false;
  std::int32_t Interval = 0;
  std::int64_t Next = 0;
};

// Bytes the link must pass through untouched: NUL, CR, LF, the top half.
std::string Binary(std::size_t ACount, unsigned ASeed) {
  std::string Bytes;
  // The first byte is a CR whatever the seed. With seed 11 the pattern repeats after 256 bytes,
  // and 1552 = 6 * 256 + 16, so the second block starts at another point of the pattern than the
  // first. A block sent twice or out of order therefore shows up in a comparison.
  for (std::size_t i = 0; i < ACount; ++i) Bytes += static_cast<char>((i * ASeed + 0x0D) & 0xFF);
  return Bytes;
}

const std::string HEADER = "Tidewren update\r\nSWver: 2.1.0\r\n\r\n";
// The length 5 is given because the literal starts with a NUL, which would otherwise end it at
// once. 5 + 27 makes the 32 bytes of the IV.
const std::string IV = std::string("\0\r\n\x80\xFF", 5) + Binary(27, 3);

// ADataSize counts the bytes after the IV; the file itself is longer by the header and 32.
std::string UpdateFile(std::size_t ADataSize, const std::string& AHeader = HEADER) {
  return AHeader + IV + Binary(ADataSize, 11);
}

// The exchange wired to fakes, recording what it reports.
struct Rig {
  // The callbacks capture this, so a Rig must stay where it was built and must not be copied. The
  // port is marked open here because the start functions refuse a closed one.
  Rig() {
    X.Attach(&Link);
    X.SetCOM_PortIsOpen(true);
    X.SetOnLog([this](const std::string& ALine) { Log.push_back(ALine); });
    X.SetOnMessage([this](const std::string& ACaption, const std::string& AText, TBootL_Icon AIcon) {
      // Messages are kept as "caption|text|icon", so a test can compare all three with one string.
      const char* Icon = AIcon == TBootL_Icon::Information ? "information"
                         : AIcon == TBootL_Icon::Warning   ? "warning"
                                                           : "error";
      Messages.push_back(ACaption + "|" + AText + "|" + Icon);
    });
    X.SetOnProgress([this](const TBootL_Progress& AProgress) { Progress.push_back(AProgress); });
    X.SetOnOutcome([this](TBootL_Outcome AOutcome) { Outcomes.push_back(AOutcome); });
  }

  // Moves fake time on, ticking the timer wherever it is due.
  void Advance(std::int64_t AMs) {
    const std::int64_t Target = Link.Now() + AMs;
    int Spins = 0;
    // A tick due exactly at the target still fires. Advance(0) therefore runs the tick that a
    // reply has asked for with interval 0, without moving the clock.
    while (Timer.Running && Timer.Next <= Target) {
      // A tick that leaves the interval at 0 would keep this loop going for good; the limit turns
      // that into a failure.
      ASSERT_LT(++Spins, 100000) << "the timer keeps firing without time passing";
      Link.AdvanceTo(Timer.Next);
      // The next due time is set before the tick runs, so that a Start or Stop made inside the
      // tick has the last word.
      Timer.Next = Link.Now() + Timer.Interval;
      X.Timer_BootLTimer();
    }
    Link.AdvanceTo(Target);
  }
  // A reply framed by the rule, as the link hands it over: without "$", with its CR.
  void Reply(const std::string& ABody) { X.Eval_BootL_Comm(NMEA_Sentence(ABody).substr(1) + "\r"); }
  // Sends the line without adding a checksum, for replies with a wrong one, none, or text after
  // it.
  void Raw(const std::string& ALine) { X.Eval_BootL_Comm(ALine + "\r"); }

  // Interval 0 is how the receive handler asks for the timer to act at once instead of sending by
  // itself.
  bool TickAsked() const { return Timer.Running && Timer.Interval == 0; }
  std::size_t SentCount() const { return Link.Sent().size(); }

  // The update opened and the bootloader asked for: state 3 at 2000 ms.
  void UntilWaitingForInit(std::size_t ADataSize = 3104) {
    // A failed ASSERT leaves only this helper, not the test that called it, so later failures in
    // the same test may just follow from this one.
    ASSERT_TRUE(X.StartUpdate("fw.qbc", UpdateFile(ADataSize)));
    Advance(2000);
    ASSERT_EQ(X.ComState(), 3);
  }
  // The IV and header block sent: state 6.
  void UntilWaitingForRequest(std::size_t ADataSize = 3104) {
    UntilWaitingForInit(ADataSize);
    // The reply only moves the state on; Advance(0) then runs the tick that sends "DataStart" and
    // the IV.
    Reply("RUZU,BOO,Initialized");
    Advance(0);
    ASSERT_EQ(X.ComState(), 6);
  }
  // The configuration block built and the bootloader asked for: state 52.
  void UntilConfigWaiting() {
    TConfigRows Rows = {"3", "123456789", "AB12", "050324", "0", ""};
    ASSERT_TRUE(X.SendConfig(Rows));
    Advance(2000);
    ASSERT_EQ(X.ComState(), 52);
  }
  // Answers "Next" until the exchange stops sending blocks; the sizes of the data blocks sent.
  std::vector<std::size_t> RequestAllBlocks() {
    std::vector<std::size_t> Sizes;
    // The state leaves 6 once the last block is out, which ends the loop. The limit of 1000 and
    // the break below keep a test from hanging if that does not happen.
    while (X.ComState() == 6 && Sizes.size() < 1000) {
      const std::size_t Before = SentCount();
      Reply("RUZU,BOO,Next");
      Advance(0);
      if (SentCount() == Before) break;
      // 8 is the length of "DataNext", which stands before the data in each block.
      Sizes.push_back(Link.Sent().back().size() - 8);
    }
    return Sizes;
  }

  // Members are built in this order, and it matters: the timer takes the link and the exchange
  // takes the timer.
  FakeLink Link;
  FakeTickTimer Timer{Link};
  TBootL_Exchange X{Timer};
  Lines Log;
  Lines Messages;
  std::vector<TBootL_Progress> Progress;
  std::vector<TBootL_Outcome> Outcomes;
};

// Gives each TEST_F a fresh Rig whose members can be used by name; the table tests build one more
// Rig per row. The states seen in an update are 3 waiting for Initialized, 4 IV due, 6 waiting for
// a request, 7 next block due, 8 resend due and 9 ending. A configuration uses 52 waiting for
// Initialized, 53 and 54 sending, and 56 waiting for the identity. 0 is idle.
class BootL : public ::testing::Test, public Rig {};

TEST_F(BootL, UpdateDialogueOnTheWire) {
  // 1553 data bytes are one full block and a single byte, so the short last block is covered too.
  const std::string File = UpdateFile(1553);
  const std::string Data = File.substr(HEADER.size() + 32);
  ASSERT_TRUE(X.StartUpdate("fw.qbc", File));
  // StartUpdate sends nothing itself: the reset follows after 1000 ms and the open command after
  // 2000 ms.
  EXPECT_TRUE(Link.Calls.empty());
  Advance(2000);
  Advance(350);  // the bootloader takes its time; waiting ticks send nothing
  Reply("RUZU,BOO,Initialized");
  EXPECT_EQ(SentCount(), 2u) << "the block goes out from the timer, not from inside the receive handler";
  EXPECT_TRUE(TickAsked());
  Advance(0);
  Advance(40);
  Reply("RUZU,BOO,Next");
  Advance(0);
  Advance(800);
  Reply("RUZU,BOO,Next");
  Advance(0);
  EXPECT_EQ(X.ComState(), 9);
  // The tick after the last block ends the transfer and stops the timer. The success message has
  // to wait for Restarting from the device.
  Advance(100);
  EXPECT_EQ(X.ComState(), 0);
  EXPECT_FALSE(Timer.Running);
  EXPECT_TRUE(Messages.empty()) << "no success before the device confirms";
  Reply("RUZU,BOO,Restarting");

  struct Sent {
    std::int64_t At;
    std::string Data;
    bool operator==(const Sent&) const = default;
  };
  std::vector<Sent> Wire;
  for (const FakeLink::TCall& Call : Link.Calls) Wire.push_back({Call.At, Call.Data});
  // The times are the sums of the advances above: 2000 + 350 = 2350 for the IV, + 40 = 2390 for
  // the first block and + 800 = 3190 for the second. Each block leaves at the moment its request
  // came in.
  const std::vector<Sent> Expected = {
      {1000, RESET},
      {2000, OPEN},
      {2350, "DataStart" + IV},
      {2390, "DataNext" + Data.substr(0, 1552)},
      {3190, "DataNext" + Data.substr(1552)},
  };
  EXPECT_EQ(Wire, Expected);
  // "DataStart" has 9 characters, and 9 + 32 = 41.
  EXPECT_EQ(Link.Calls[2].Data.size(), 41u);
  EXPECT_EQ(Log, (Lines{"Sending Initstring.", "-->" + RESET, "-->" + OPEN, "RUZU,BOO,Initialized*06",
                        "Got init sequence.", "--> send IV and header", "RUZU,BOO,Next*6D",
                        "--> send data block", "RUZU,BOO,Next*6D", "--> send data block",
                        "Transmission finished", "RUZU,BOO,Restarting*7D", "Update successfully finished."}));
  EXPECT_EQ(Messages, (Lines{"Information|Update successfully finished.|information"}));
  EXPECT_EQ(Outcomes, (std::vector<TBootL_Outcome>{TBootL_Outcome::TransmissionFinished,
                                                   TBootL_Outcome::UpdateSucceeded}));
}

TEST_F(BootL, DataPartIsSentInBlocksOf1552UpToTheEnd) {
  struct Case {
    std::size_t DataSize;
    std::vector<std::size_t> Blocks;
  };
  // 3104 is exactly two blocks, and no empty one follows them. With no data at all one empty block
  // still goes out, a bare "DataNext".
  for (const Case& C : {Case{3104, {1552, 1552}}, Case{1553, {1552, 1}}, Case{0, {0}}}) {
    SCOPED_TRACE(C.DataSize);
    // The rig is used again for each size, so the calls of the last round must go or the index
    // below would count from the wrong place.
    Link.Calls.clear();
    UntilWaitingForRequest(C.DataSize);
    EXPECT_EQ(RequestAllBlocks(), C.Blocks);
    EXPECT_EQ(X.ComState(), 9);
    std::string Data;
    // The first three calls are the reset, the open command and the IV block; the data starts at
    // index 3.
    for (std::size_t i = 3; i < Link.Calls.size(); ++i) Data += Link.Calls[i].Data.substr(8);
    EXPECT_EQ(Data, Binary(C.DataSize, 11));
    Advance(100);
    EXPECT_EQ(X.ComState(), 0);
  }
}

TEST_F(BootL, RepeatSendsTheLastBlockAgain) {
  UntilWaitingForRequest();
  Reply("RUZU,BOO,Repeat");
  Advance(0);
  EXPECT_EQ(Link.Sent().back(), "DataNext" + IV) << "a resend after DataStart goes out as DataNext";
  Reply("RUZU,BOO,Next");
  Advance(0);
  const std::string Block = Link.Sent().back();
  // Repeat is recognised by how the line begins, so neither a missing checksum nor text after it
  // stops the resend.
  Raw("RUZU,BOO,Repeat,whatever follows");
  Advance(0);
  EXPECT_EQ(Link.Sent().back(), Block);
  EXPECT_EQ(X.ComState(), 6);
}

TEST_F(BootL, ProgressOfA100000ByteFile) {
  // 400 bytes of header leave 64 full blocks and one of 240 bytes.
  const std::string Header = std::string(396, 'h') + "\r\n\r\n";
  // 99568 data bytes: 64 * 1552 = 99328, and 240 are left for the last block.
  ASSERT_TRUE(X.StartUpdate("fw.qbc", UpdateFile(100000 - 400 - 32, Header)));
  EXPECT_EQ(X.Progress().Max, 390);
  // The total leaves out the 400 header bytes but counts the IV, so BytesSent stands at 32 before
  // any data has gone.
  EXPECT_EQ(X.Progress().BytesTotal, 99600u);
  Advance(2000);
  Reply("RUZU,BOO,Initialized");
  Advance(0);
  EXPECT_EQ(X.Progress().Position, 0);
  EXPECT_EQ(X.Progress().BytesSent, 32u);
  Reply("RUZU,BOO,Next");
  Advance(0);
  EXPECT_EQ(X.Progress().Position, 6);
  EXPECT_EQ(X.Progress().BytesSent, 32u + 1552u);
  Reply("RUZU,BOO,Repeat");
  Advance(0);
  // At 6 steps a block, the resend brings the bar to 12, and the 63 full blocks still to come
  // bring it to 12 + 378 = 390. That is already Max, so the bar must not move further with the
  // last block.
  EXPECT_EQ(X.Progress().Position, 12) << "a resent full block counts again";
  EXPECT_EQ(X.Progress().BytesSent, 32u + 1552u) << "but brings the file no further";
  const std::vector<std::size_t> Blocks = RequestAllBlocks();
  // One full block went out before this call, so 63 full ones and the short one remain.
  ASSERT_EQ(Blocks.size(), 64u);
  EXPECT_EQ(Blocks.back(), 240u);
  EXPECT_EQ(X.Progress().Position, 390);
  EXPECT_EQ(X.Progress().BytesSent, 99600u);
  // The exchange ends at the next tick; every byte went out, so the bar stays full.
  Advance(100);
  EXPECT_EQ(X.ComState(), 0);
  EXPECT_EQ(Progress.back().Position, 390);
  // The byte count goes back to 0 at the end although the bar does not.
  EXPECT_EQ(Progress.back().BytesSent, 0u);
}

// One row for each reply and state. Initialized moves the state on by one wherever it arrives: 0
// to 1, 3 to 4, 6 to 7, 52 to 53. Initialized and Next are ignored when their checksum is wrong,
// while Error counts even with a wrong checksum or none. Restarting reports success even while
// idle, because the exchange is already idle when a real update is confirmed, but it is ignored in
// a configuration.
TEST_F(BootL, RepliesInEveryState) {
  struct Case {
    const char* Name;
    std::function<void(Rig&)> Setup;
    std::string Line;  // as received, CR added
    std::int32_t State;
    bool Tick;
    std::string Message;  // empty: none
  };
  const auto Idle = [](Rig&) {};
  const auto Init = [](Rig& T) { T.UntilWaitingForInit(); };
  const auto Request = [](Rig& T) { T.UntilWaitingForRequest(); };
  const auto Config = [](Rig& T) { T.UntilConfigWaiting(); };
  // NMEA_Sentence puts "$" before the body and "*" after it, so skipping the body's length + 2 in
  // the row below leaves just the checksum.
  const std::string Device = "RUZU,BOO,DEVICE,PN:QB-7,HW:3,BL:1.4,SW:2.0.1,DATE:050324,SNR:123456789";
  const std::string Error = "ERROR|Data currupted - Cancel|error";
  const Case Cases[] = {
      {"Initialized while idle", Idle, "RUZU,BOO,Initialized*06", 1, false, ""},
      {"Initialized after the open command", Init, "RUZU,BOO,Initialized*06", 4, true, ""},
      {"Initialized in the transfer", Request, "RUZU,BOO,Initialized*06", 7, true, ""},
      {"Initialized for the configuration", Config, "RUZU,BOO,Initialized*06", 53, true, ""},
      {"Initialized with its wrong checksum", Init, "RUZU,BOO,Initialized*0E", 3, false, ""},
      {"Next", Request, "RUZU,BOO,Next*6D", 7, true, ""},
      {"Next with another checksum", Request, "RUZU,BOO,Next*65", 6, false, ""},
      {"Repeat", Request, "RUZU,BOO,Repeat*7D", 8, true, ""},
      {"Error in the transfer", Request, "RUZU,BOO,Error*12", 9, false, Error},
      {"Error with anything after it", Init, "RUZU,BOO,Error*00 junk", 9, false, Error},
      {"Error while idle", Idle, "RUZU,BOO,Error", 9, false, Error},
      {"Error cut short", Request, "RUZU,BOO,Erro", 6, false, ""},
      {"Restarting while idle", Idle, "RUZU,BOO,Restarting*7D", 9, false,
       "Information|Update successfully finished.|information"},
      {"Restarting in the configuration", Config, "RUZU,BOO,Restarting*7D", 52, false, ""},
      {"device information", Init, Device + "*" + NMEA_Sentence(Device).substr(Device.size() + 2), 3, false,
       ""},
      {"device information, bad checksum", Init, Device + "*00", 3, false, ""},
      {"something else", Request, "RUZU,BOO,Busy*00", 6, false, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Rig T;
    C.Setup(T);
    const std::size_t Sent = T.SentCount();
    // Setup has logged lines of its own; without this, the front of the log would not be the reply
    // under test.
    T.Log.clear();
    T.Raw(C.Line);
    EXPECT_EQ(T.X.ComState(), C.State);
    EXPECT_EQ(T.TickAsked(), C.Tick);
    EXPECT_EQ(T.SentCount(), Sent) << "nothing is sent from inside the receive handler";
    EXPECT_EQ(T.Messages, C.Message.empty() ? Lines{} : Lines{C.Message});
    ASSERT_FALSE(T.Log.empty());
    EXPECT_EQ(T.Log.front(), C.Line) << "every line is logged as it came";
  }
}

// Replies change the state even when nothing was started, but with the timer stopped no tick comes
// to act on it.
TEST_F(BootL, StateMovedWhileIdleWaitsForAStart) {
  Reply("RUZU,BOO,Initialized");
  Reply("RUZU,BOO,Next");
  Reply("RUZU,BOO,Repeat");
  Advance(5000);
  EXPECT_TRUE(Link.Calls.empty());
  EXPECT_FALSE(Timer.Running);
  EXPECT_FALSE(X.Cancel()) << "no exchange runs";
}

TEST_F(BootL, DeviceInformationIsHandedOn) {
  std::optional<TNMEA_BOOTL> Info;
  X.SetOnBootLoaderInfo([&](const TNMEA_BOOTL& A) { Info = A; });
  // ReadConfig sends the reset at once, without waiting for a tick; the device information then
  // comes in as an ordinary reply.
  X.ReadConfig();
  Reply("RUZU,BOO,DEVICE,PN:QB-7,HW:3,BL:1.4,SW:2.0.1,DATE:050324,SNR:123456789");
  ASSERT_TRUE(Info.has_value());
  EXPECT_EQ(Info->PartNo, "QB-7");
  EXPECT_EQ(Info->SNR, "123456789");
  EXPECT_EQ(Link.Sent(), Lines{RESET});
}

TEST_F(BootL, ConfigurationDialogue) {
  // The key has to be set before the open command goes out, 2000 ms after SendConfig.
  X.SetBootKey("k3y");
  TConfigRows Rows = {"3", "123456789", "AB12", "050324", "0", ""};
  ASSERT_TRUE(X.SendConfig(Rows));
  // SendConfig puts the checksum of the block into the grid, the same value the ConfigBlock test
  // expects for these rows.
  EXPECT_EQ(Rows[cfgSW_Ver], "F50152F0");
  Advance(2000);
  Reply("RUZU,BOO,Initialized");
  Advance(0);
  EXPECT_EQ(X.ComState(), 54);
  Advance(100);

  ASSERT_EQ(Link.Calls.size(), 4u);
  EXPECT_EQ(Link.Calls[0].Data, RESET);
  EXPECT_EQ(Link.Calls[1].Data, "$RUZU,BOO,k3y*6B");
  // The keyword and the block are two calls: the first goes as text, the second as a buffer
  // because it contains NUL bytes.
  EXPECT_EQ(Link.Calls[2].Op, FakeLink::TOp::SendText);
  EXPECT_EQ(Link.Calls[2].Data, "ConfigStart");
  EXPECT_EQ(Link.Calls[3].Op, FakeLink::TOp::SendBuf);
  // The literal is split where a digit follows an escape: "\x03" would take in the digits of the
  // serial number, and "\0" before "05" would be read as an octal number. The length 28 keeps the
  // NULs inside.
  EXPECT_EQ(Link.Calls[3].Data, std::string("\x03"
                                            "123456789\0AB12\0"
                                            "050324\0\0\xF0\x52\x01\xF5",
                                            28));
  // Nothing is confirmed by the block going out: the device is restarted to report what it holds.
  EXPECT_TRUE(Messages.empty());
  Advance(1000);
  ASSERT_EQ(Link.Calls.size(), 5u);
  EXPECT_EQ(Link.Calls[4].Data, RESET);
  EXPECT_EQ(X.ComState(), 56);
  // Model number, hardware revision and serial number match what was written. BL and SW differ
  // from the grid rows, and the configuration still counts as taken.
  Reply("RUZU,BOO,DEVICE,PN:AB12,HW:3,BL:1.2,SW:2.1.0,DATE:050324,SNR:123456789");

  EXPECT_EQ(
      Log,
      (Lines{
          "-> Conf-String = 033132333435363738390041423132003035303332340000F05201F5", "Sending Initstring.",
          "-->" + RESET, "-->$RUZU,BOO,k3y*6B", "RUZU,BOO,Initialized*06", "Got init sequence.",
          "ConfigStart", "", "Reading back the identity.", "-->" + RESET,
          NMEA_Sentence("RUZU,BOO,DEVICE,PN:AB12,HW:3,BL:1.2,SW:2.1.0,DATE:050324,SNR:123456789").substr(1),
          "Config successfully finished."}));
  EXPECT_EQ(Messages, (Lines{"Information|Config successfully finished.|information"}));
  EXPECT_EQ(Outcomes, std::vector<TBootL_Outcome>{TBootL_Outcome::ConfigSucceeded});
  EXPECT_EQ(X.ComState(), 0);
  EXPECT_FALSE(Timer.Running);
}

// The block went out, but the device reports something else, or nothing at all.
TEST_F(BootL, AConfigurationTheDeviceDidNotTakeIsAFailure) {
  UntilConfigWaiting();
  Reply("RUZU,BOO,Initialized");
  // 1100 ms cover the tick at once, the 100 ms after it and the 1000 ms before the reset that
  // makes the device report its identity.
  Advance(1100);
  Reply("RUZU,BOO,DEVICE,PN:TW01,HW:2,BL:1.2,SW:2.1.0,DATE:050324,SNR:SN000123");
  EXPECT_EQ(Messages, (Lines{"Error|The device did not take the configuration:\n"
                             "Hardware-Revision: written 3, device reports 2\n"
                             "Serial-Number: written 123456789, device reports SN000123\n"
                             "Model-Number: written AB12, device reports TW01|error"}));
  EXPECT_EQ(Outcomes, std::vector<TBootL_Outcome>{TBootL_Outcome::ConfigNotConfirmed});
  // The message box gets the differences as one text, while the log gets a line for each of them.
  EXPECT_EQ(Log.back(), "Model-Number: written AB12, device reports TW01");
  EXPECT_FALSE(Timer.Running);

  // Silence: asked twice, five seconds each, then given up.
  Rig T;
  T.UntilConfigWaiting();
  T.Reply("RUZU,BOO,Initialized");
  T.Advance(1100);
  // Counted after the first request for the identity, so the one added below is the second and
  // last.
  const std::size_t Sent = T.SentCount();
  T.Advance(5000);
  EXPECT_EQ(T.SentCount(), Sent + 1) << "the identity is asked for again";
  T.Advance(5000);
  EXPECT_EQ(T.Messages,
            (Lines{"Error|The device did not report its identity after the configuration.|error"}));
  EXPECT_EQ(T.Outcomes, std::vector<TBootL_Outcome>{TBootL_Outcome::ConfigNotConfirmed});
  // Giving up must also end the requests: 20 more seconds bring no third one.
  T.Advance(20000);
  EXPECT_EQ(T.SentCount(), Sent + 1);
}

TEST_F(BootL, ConfigurationRefusals) {
  TConfigRows Bad = {"x1", "123456789", "AB12", "050324", "0", ""};
  EXPECT_FALSE(X.SendConfig(Bad));
  // The rows are checked before anything is logged, so a bad revision leaves the log empty.
  EXPECT_TRUE(Log.empty());
  EXPECT_EQ(Messages, Lines{"Error|'x1' is not a valid integer value|error"});

  Messages.clear();
  X.SetCOM_PortIsOpen(false);
  TConfigRows Rows = {"3", "123456789", "AB12", "050324", "0", ""};
  EXPECT_FALSE(X.SendConfig(Rows));
  // The block is built and logged before the port is looked at, so its line appears even though
  // nothing can be sent.
  EXPECT_EQ(Log, (Lines{"-> Conf-String = 033132333435363738390041423132003035303332340000F05201F5",
                        "Please press \"Connect\" to COM-Port first."}));
  EXPECT_EQ(Messages, Lines{"Warning|Close this window and then \"Connect\" to COM-Port first.|information"});
  // A refused start must not leave a timer behind that would send later.
  Advance(5000);
  EXPECT_TRUE(Link.Calls.empty());
  EXPECT_EQ(X.ComState(), 0);
}

TEST_F(BootL, FactoryResetAndReadConfigSendAlone) {
  // These two commands go out even with the port marked closed, and they neither start the timer
  // nor wait for an answer to send.
  X.SetCOM_PortIsOpen(false);
  X.FactoryReset();
  X.ReadConfig();
  EXPECT_EQ(Link.Sent(), (Lines{"$RUZU,SET,FACTORY*1E", RESET}));
  EXPECT_EQ(Log, (Lines{"-->$RUZU,SET,FACTORY*1E", "-->" + RESET}));
  EXPECT_FALSE(Timer.Running);
}

// A factory reset counts as done only on the device's acknowledgement; one that comes after the caller
// stopped waiting reports nothing.
TEST_F(BootL, FactoryResetIsConfirmedOnlyByItsAcknowledgement) {
  X.FactoryReset();
  // A reply that is no acknowledgement must not settle the reset.
  Reply("RUZU,BOO,Next");
  EXPECT_TRUE(Outcomes.empty());
  Reply("RUZU,RES,ACK");
  EXPECT_EQ(Outcomes, std::vector<TBootL_Outcome>{TBootL_Outcome::FactoryResetConfirmed});
  EXPECT_EQ(Log.back(), "Factory reset confirmed.");
  Reply("RUZU,RES,ACK");
  EXPECT_EQ(Outcomes.size(), 1u) << "one acknowledgement, one outcome";

  Outcomes.clear();
  X.FactoryReset();
  Reply("RUZU,RES,NACK");
  EXPECT_EQ(Outcomes, std::vector<TBootL_Outcome>{TBootL_Outcome::FactoryResetRefused});

  Outcomes.clear();
  X.FactoryReset();
  // Once the caller has let go of the reset, the late ACK finds nothing waiting and gives no
  // outcome.
  X.ForgetFactoryReset();
  Reply("RUZU,RES,ACK");
  EXPECT_TRUE(Outcomes.empty());
}

TEST_F(BootL, StartRefusals) {
  struct Case {
    const char* Name;
    bool PortOpen;
    std::string Path;
    // nullopt stands for a file that could not be read, in contrast to one that was read and is no
    // update file.
    std::optional<std::string> File;
    const char* Log;
    const char* Message;
  };
  const char* OpenFile = "Warning|Please open update file!|information";
  const Case Cases[] = {
      {"port closed", false, "fw.qbc", UpdateFile(10), "Please press \"Connect\" to COM-Port first.",
       "Information|Close this window and then Connect to COM-Port first.|information"},
      {"no file chosen", true, "", UpdateFile(10), "Please choose \"Update file\" first.",
       "Warning|Please choose \"Update file\" first.|information"},
      {"unreadable", true, "fw.qbc", std::nullopt, "Failed to open fw.qbc", OpenFile},
      {"ends in its header", true, "fw.qbc", std::string("SWver: 2\r\n\r\n\r"), "Not an update file: fw.qbc",
       OpenFile},
      {"short IV block", true, "fw.qbc", HEADER + std::string(31, '\0'), "Not an update file: fw.qbc",
       OpenFile},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Rig T;
    T.X.SetCOM_PortIsOpen(C.PortOpen);
    EXPECT_FALSE(T.X.StartUpdate(C.Path, C.File));
    EXPECT_EQ(T.Log, Lines{C.Log});
    EXPECT_EQ(T.Messages, Lines{C.Message});
    T.Advance(5000);
    // The reply comes in after the refusal to show that it cannot set a refused update going.
    T.Reply("RUZU,BOO,Initialized");
    T.Advance(5000);
    EXPECT_TRUE(T.Link.Calls.empty());
  }
}

TEST_F(BootL, FailedStartEndsTheExchangeBefore) {
  UntilWaitingForRequest();
  // The running transfer is ended although the new one never starts, so the late Next below must
  // not bring out another block of the old file.
  EXPECT_FALSE(X.StartUpdate("other.qbc", std::nullopt));
  EXPECT_FALSE(Timer.Running);
  const std::size_t Sent = SentCount();
  Reply("RUZU,BOO,Next");
  Advance(1000);
  EXPECT_EQ(SentCount(), Sent);
}

TEST_F(BootL, AboutUpdate) {
  // A file with no data after its IV is enough here, since only the header is of interest.
  const std::optional<TUpdateHeader> Header = X.AboutUpdate(UpdateFile(0));
  ASSERT_TRUE(Header.has_value());
  EXPECT_EQ(Header->Text, HEADER);
  EXPECT_EQ(Header->SWver, "2.1.0");
  EXPECT_TRUE(Messages.empty());
  EXPECT_FALSE(X.AboutUpdate(std::nullopt).has_value());
  EXPECT_FALSE(X.AboutUpdate("Tidewren update\r\nSWver: 2.1.0\r\n").has_value());
  // Lines(2, ...) is a count and a value: the same message once for each refused file. The text is
  // the one StartUpdate uses, but with the warning icon instead of the information icon.
  EXPECT_EQ(Messages, Lines(2, "Warning|Please open update file!|warning"));
  EXPECT_TRUE(Link.Calls.empty());
}

TEST_F(BootL, CancelInAWaitingState) {
  const std::function<void(Rig&)> Setups[] = {
      [](Rig& T) { T.UntilWaitingForInit(); },
      [](Rig& T) { T.UntilWaitingForRequest(); },
      [](Rig& T) { T.UntilConfigWaiting(); },
  };
  for (const auto& Setup : Setups) {
    Rig T;
    Setup(T);
    SCOPED_TRACE(T.X.ComState());
    const std::size_t Sent = T.SentCount();
    // States below 50 belong to an update, those from 50 up to a configuration.
    const bool Update = T.X.ComState() < 50;
    EXPECT_TRUE(T.X.Cancel());
    EXPECT_EQ(T.X.ComState(), 0);
    EXPECT_FALSE(T.Timer.Running);
    EXPECT_EQ(T.X.Progress().Position, 0);
    // An update left off in the bootloader says so and what to do; a configuration has nothing to add.
    EXPECT_EQ(T.Log.back(), Update ? "The device is left in its bootloader: start the update again."
                                   : "Cancelled by the user.");
    EXPECT_EQ(T.Outcomes, std::vector<TBootL_Outcome>{TBootL_Outcome::Cancelled});
    // Replies already on their way may still arrive after a cancel and must not wake the exchange.
    T.Reply("RUZU,BOO,Initialized");
    T.Reply("RUZU,BOO,Next");
    T.Advance(5000);
    EXPECT_EQ(T.SentCount(), Sent) << "nothing more is sent";
  }
}

TEST_F(BootL, SilentBootloaderIsReportedEvery10s) {
  UntilWaitingForRequest();
  Log.clear();
  Advance(9900);
  EXPECT_TRUE(Log.empty());
  Advance(100);
  Advance(10000);
  EXPECT_EQ(
      Log, (Lines{"The bootloader has not answered for 10 s.", "The bootloader has not answered for 20 s."}));
  Raw("RUZU,BOO,Busy*00");  // any line counts as an answer
  Advance(9900);
  // The two notes and the received line itself. The silence is counted from 0 again, so the next
  // note says 10 s and not 30 s.
  EXPECT_EQ(Log.size(), 3u);
  Advance(100);
  EXPECT_EQ(Log.back(), "The bootloader has not answered for 10 s.");
  Advance(600000);
  EXPECT_EQ(X.ComState(), 6) << "waiting is never ended by the exchange itself";
  EXPECT_TRUE(Timer.Running);
  EXPECT_TRUE(Messages.empty());
}

TEST_F(BootL, NoReplyLimitEndsTheExchange) {
  // The limit is in seconds. Without it, as in the test above, the exchange goes on waiting.
  X.SetNoReplyLimit(5);
  UntilConfigWaiting();
  // The silence counts from the open command at 2000 ms, not from SendConfig, so the limit is
  // reached at 7000 ms.
  Advance(4900);
  EXPECT_EQ(X.ComState(), 52);
  Advance(100);
  EXPECT_EQ(X.ComState(), 0);
  EXPECT_FALSE(Timer.Running);
  EXPECT_EQ(Log.back(), "The bootloader has not answered for 5 s - Cancel.");
  EXPECT_EQ(Messages, Lines{"ERROR|The bootloader does not answer - Cancel|error"});
  EXPECT_EQ(Outcomes, std::vector<TBootL_Outcome>{TBootL_Outcome::NoReply});
}

TEST_F(BootL, PortLostWhileWaiting) {
  UntilWaitingForRequest();
  Reply("RUZU,BOO,Next");
  Advance(0);
  // The bar has to have moved first, or its return to 0 below would prove nothing.
  ASSERT_EQ(X.Progress().Position, 6);
  const std::size_t Sent = SentCount();
  X.PortLost("The connection to /dev/pts/7 was lost.");
  EXPECT_EQ(X.ComState(), 0);
  EXPECT_FALSE(Timer.Running);
  // The reason comes first, then what to do; the advice is left out of the message box.
  EXPECT_EQ(Lines(Log.end() - 2, Log.end()),
            (Lines{"The connection to /dev/pts/7 was lost.",
                   "The device is left in its bootloader: connect again and start the update again."}));
  EXPECT_EQ(Messages, Lines{"Error|The connection to /dev/pts/7 was lost.|error"});
  EXPECT_EQ(Progress.back().Position, 0);
  EXPECT_EQ(Progress.back().BytesSent, 0u);
  EXPECT_EQ(Outcomes, std::vector<TBootL_Outcome>{TBootL_Outcome::PortLost});
  Reply("RUZU,BOO,Next");
  Advance(1000);
  EXPECT_EQ(SentCount(), Sent);
}

TEST_F(BootL, PortLostInsideABlockSend) {
  UntilWaitingForRequest();
  // The loss is reported from inside the link's send, while the tick that sends the block is still
  // running. When the send returns, that tick must notice that the exchange has ended and neither
  // count the block nor set a new state.
  Link.OnSend = [this](const std::string& AData) {
    if (AData.starts_with("DataNext")) X.PortLost("lost");
  };
  Reply("RUZU,BOO,Next");
  Advance(0);
  // Reset, open command, IV and the block during which the port went.
  EXPECT_EQ(SentCount(), 4u);
  EXPECT_EQ(X.ComState(), 0);
  EXPECT_EQ(X.Progress().Position, 0);
  EXPECT_EQ(Messages, Lines{"Error|lost|error"});
  Reply("RUZU,BOO,Next");
  Advance(1000);
  EXPECT_EQ(SentCount(), 4u);
}

TEST_F(BootL, PortLostWhileIdleIsNoExchangeToEnd) {
  X.PortLost("lost");
  EXPECT_TRUE(Messages.empty());
  // Even with nothing to end, the loss marks the port as closed.
  EXPECT_FALSE(X.COM_PortIsOpen());
}

// After the last block the exchange is idle within a tick, but the update is open until the device answers
// it: whatever ends it then reports exactly one outcome, and says what is known of the device.
TEST_F(BootL, AnUpdateSentInFullEndsOnceWhateverEndsItsWaitForTheDevice) {
  const std::string Unconfirmed =
      "The whole update was sent, but the device did not confirm it: it may run the new firmware or still "
      "wait in its bootloader.";
  using O = TBootL_Outcome;
  // Each row ends the same finished transfer in another way. When the device has answered, LeftOff
  // is empty; otherwise it holds the unconfirmed text. ForgetUpdate leaves that text too but
  // reports no outcome, as the caller itself gave up.
  const struct {
    const char* Name;
    std::function<void(Rig&)> End;
    std::vector<O> Outcomes;
    std::string LeftOff;
    Lines Messages;
  } Rows[] = {
      {"port lost",
       [](Rig& T) { EXPECT_TRUE(T.X.PortLost("lost")); },
       {O::PortLost},
       Unconfirmed,
       {"Error|lost|error"}},
      {"cancelled", [](Rig& T) { EXPECT_TRUE(T.X.Cancel()); }, {O::Cancelled}, Unconfirmed, {}},
      {"another exchange", [](Rig& T) { T.X.ReadConfig(); }, {O::UpdateUnconfirmed}, Unconfirmed, {}},
      {"given up by the caller", [](Rig& T) { T.X.ForgetUpdate(); }, {}, Unconfirmed, {}},
      {"confirmed",
       [](Rig& T) { T.Reply("RUZU,BOO,Restarting"); },
       {O::UpdateSucceeded},
       "",
       {"Information|Update successfully finished.|information"}},
      {"refused",
       [](Rig& T) { T.Reply("RUZU,BOO,Error"); },
       {O::DeviceError},
       "",
       {"ERROR|Data currupted - Cancel|error"}},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    Rig T;
    T.UntilWaitingForRequest(100);
    T.RequestAllBlocks();
    T.Advance(100);
    ASSERT_FALSE(T.Timer.Running);
    // The timer is stopped here but the update is still open, so a stopped timer alone does not
    // mean that everything is settled.
    ASSERT_TRUE(T.X.AwaitingRestart());
    // TransmissionFinished is already in the list; cleared, it holds just what the row's ending
    // adds.
    T.Outcomes.clear();
    Row.End(T);
    EXPECT_EQ(T.Outcomes, Row.Outcomes);
    EXPECT_EQ(T.X.LeftOff(), Row.LeftOff);
    EXPECT_EQ(T.Messages, Row.Messages);
    if (!Row.LeftOff.empty()) {
      EXPECT_NE(std::find(T.Log.begin(), T.Log.end(), Row.LeftOff), T.Log.end()) << "the log says so too";
    }
    EXPECT_FALSE(T.X.AwaitingRestart());
    // Nothing ends it a second time.
    T.Outcomes.clear();
    EXPECT_FALSE(T.X.PortLost("lost"));
    EXPECT_FALSE(T.X.Cancel());
    EXPECT_TRUE(T.Outcomes.empty());
  }
}

// Mid-transfer the device is in its bootloader, and a new update forgets what the last one left.
TEST_F(BootL, AFailedUpdateSaysWhereItLeftTheDeviceUntilTheNextStarts) {
  UntilWaitingForRequest();
  X.PortLost("lost");
  EXPECT_EQ(X.LeftOff(), "The device is left in its bootloader: connect again and start the update again.");
  // PortLost has marked the port closed, and StartUpdate would refuse without this.
  X.SetCOM_PortIsOpen(true);
  ASSERT_TRUE(X.StartUpdate("fw.qbc", UpdateFile(10)));
  EXPECT_EQ(X.LeftOff(), "");
}

TEST_F(BootL, RepliesHandledInsideTheSends) {
  // The link runs pending events inside a send; the bootloader answers each block at once.
  Link.RunPendingInSend = true;
  int Blocks = 0;
  Link.OnSend = [this, &Blocks](const std::string& AData) {
    if (!AData.starts_with("Data")) return;
    // The count is taken when the block is sent, not when the reply runs. Block 1 is the IV and
    // blocks 2 to 4 are the data of 1552, 1552 and 100 bytes, so the fourth is answered with
    // Restarting.
    Link.Post([this, Last = ++Blocks == 4] { Reply(Last ? "RUZU,BOO,Restarting" : "RUZU,BOO,Next"); });
  };
  UntilWaitingForInit(3104 + 100);
  Reply("RUZU,BOO,Initialized");
  // One Advance(0) carries the whole transfer: each reply arrives inside a send and asks for a
  // tick that is due at the same fake time.
  Advance(0);
  const Lines Sent = Link.Sent();
  ASSERT_EQ(Sent.size(), 6u);
  EXPECT_EQ(Sent[3].substr(8), Binary(3204, 11).substr(0, 1552));
  EXPECT_EQ(Sent[4].substr(8), Binary(3204, 11).substr(1552, 1552));
  EXPECT_EQ(Sent[5].substr(8), Binary(3204, 11).substr(3104));
  // Restarting comes in while the last block is still being sent, and even so the end of the
  // transmission has to be reported before the success.
  EXPECT_EQ(Outcomes, (std::vector<TBootL_Outcome>{TBootL_Outcome::TransmissionFinished,
                                                   TBootL_Outcome::UpdateSucceeded}));
  Advance(100);
  EXPECT_EQ(X.ComState(), 0);
}

TEST_F(BootL, TicksDoNothingWhileThePortIsClosed) {
  UntilWaitingForInit();
  Reply("RUZU,BOO,Initialized");
  X.SetCOM_PortIsOpen(false);
  // The IV block was due at once, but it stays unsent and the state stays 4. A tick that kept its
  // interval at 0 here would run into the limit in Advance.
  Advance(1000);
  EXPECT_EQ(SentCount(), 2u);
  EXPECT_EQ(X.ComState(), 4);
}

}  // namespace
}  // namespace tidewren
