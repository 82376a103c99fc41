// The AIS codec against sentences other decoders have published with their decoded fields, through round
// trips of the encoder at the edges of every field, and against what it must refuse. Every checksum in this
// file is computed here (Frame) or was recomputed from the published sentence before it was written down.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "codec/uQB.AIS_Codec.h"

namespace tidewren {
namespace {

using Bits = std::vector<std::uint8_t>;

// ---- Helpers ----------------------------------------------------------------------------------------

// "!" + ABody + "*" + the XOR of the body's bytes, as two upper-case hex digits.
std::string Frame(std::string_view ABody) {
  // The checksum covers only the body, without the "!" and "*". The cast keeps a byte such as 0xB0
  // from being sign-extended where char is signed, which would set bits above the low eight and
  // print more than two digits.
  unsigned Sum = 0;
  for (const char C : ABody) Sum ^= static_cast<unsigned char>(C);
  // Two digits and the terminating null. Sum is an XOR of single bytes, so it stays within 0 to
  // 255 and two digits always hold it.
  char Hex[3];
  std::snprintf(Hex, sizeof Hex, "%02X", Sum);
  return "!" + std::string(ABody) + "*" + Hex;
}

// One sentence holding ABits, framed here rather than by the encoder under test.
std::string Line(const Bits& ABits, std::string_view AHead = "AIVDM,1,1,,A,") {
  // AIS_Armour hands the fill count back through its second argument, so it has to run in a
  // statement of its own before Fill is printed. The default head claims fragment 1 of 1 whatever
  // the length, which lets a test send cut or overlong messages that the encoder under test would
  // not produce or would split.
  std::int32_t Fill = 0;
  const std::string Payload = AIS_Armour(ABits, Fill);
  return Frame(std::string(AHead) + Payload + "," + std::to_string(Fill));
}

// Appends AValue as AWidth bits, most significant first; negative values in two's complement.
void Append(Bits& ABits, std::int64_t AValue, int AWidth) {
  // The lowest AWidth bits are taken from the top down: the value 6 in six bits gives 000110, and
  // -1 in four bits gives 1111. Bits above AWidth are dropped without notice, so the width must
  // fit the value.
  for (int i = AWidth - 1; i >= 0; --i) ABits.push_back(static_cast<std::uint8_t>((AValue >> i) & 1));
}
// Replaces AWidth bits in place, counted from the start of the message, with the same bit order as
// Append. It does not grow the vector: AAt + AWidth must not pass its end.
void Overwrite(Bits& ABits, std::size_t AAt, std::int64_t AValue, int AWidth) {
  for (int i = 0; i < AWidth; ++i)
    ABits[AAt + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((AValue >> (AWidth - 1 - i)) & 1);
}

// A message 6 from AMMSI with ADataBits of application data after DAC 1, FI 0; the data repeat a byte
// pattern so that its hex is known.
std::uint8_t DataByte(std::size_t AIndex) {
  // The cast wraps the value to a byte: index 0 gives 11, index 1 gives 48, index 7 gives 270 -
  // 256 = 14. As 37 is odd, the pattern repeats only after 256 bytes, more than the longest data
  // used here, so a lost, doubled or swapped stretch changes the hex.
  return static_cast<std::uint8_t>(AIndex * 37 + 11);
}
// The header is fixed at 88 bits: 6 + 2 + 30 + 2 + 30 + 2 + 10 + 6, in the order id, repeat, MMSI,
// sequence number 1, destination 2500912, retransmit with a spare bit, DAC and FI. The whole
// message is therefore 88 + ADataBits long. Tests that check the decoded header depend on these
// constants.
Bits Msg6Bits(std::uint32_t AMMSI, std::size_t ADataBits) {
  Bits B;
  Append(B, 6, 6);
  Append(B, 0, 2);
  Append(B, AMMSI, 30);
  Append(B, 1, 2);
  Append(B, 2500912, 30);
  Append(B, 0, 2);
  Append(B, 1, 10);
  Append(B, 0, 6);
  // Bit i comes from byte i / 8, most significant bit first. For i = 10 that is byte 1, value 48
  // (00110000), shifted right by 5, which gives 1. A length that is no multiple of 8 stops inside
  // a byte, and DataHex pads it to match.
  for (std::size_t i = 0; i < ADataBits; ++i) B.push_back((DataByte(i / 8) >> (7 - i % 8)) & 1);
  return B;
}
// What the decoder should report as DataHex for data made by Msg6Bits: two digits a byte, with a
// last partial byte filled up with zeros on the right. For 273 bits that is 34 whole bytes and one
// bit of byte 34 (0xF5), shown as "80", 70 digits in all.
std::string DataHex(std::size_t ADataBits) {
  std::string Hex;
  for (std::size_t i = 0; i * 8 < ADataBits; ++i) {
    std::uint8_t Byte = DataByte(i);
    const std::size_t Left = ADataBits - i * 8;
    // Keeps the Left upper bits of the last byte. With Left = 1 the mask is 0xFF << 7, whose low
    // byte is 0x80; the bits of the mask above the byte vanish in the AND.
    if (Left < 8) Byte = static_cast<std::uint8_t>(Byte & (0xFF << (8 - Left)));
    char Two[3];
    std::snprintf(Two, sizeof Two, "%02X", Byte);
    Hex += Two;
  }
  return Hex;
}

// Turns an optional field into text in which a missing value cannot be taken for a zero, a "no" or
// an empty string: missing is "-", a zero is "0", an empty string is a pair of quotes.
template <class T>
std::string Opt(const std::optional<T>& AValue) {
  if (!AValue) return "-";
  // The choice has to be made at compile time, since std::to_string accepts neither a string nor a
  // TAIS_AtoNStatus and the branches not taken are not instantiated. bool comes first because
  // std::to_string would accept it and print 1 or 0.
  if constexpr (std::is_same_v<T, bool>)
    return *AValue ? "yes" : "no";
  else if constexpr (std::is_same_v<T, std::string>)
    return "\"" + *AValue + "\"";
  else if constexpr (std::is_same_v<T, TAIS_AtoNStatus>)
    return std::to_string(AValue->Raw);
  else
    return std::to_string(*AValue);
}

// Every field, so that comparing two descriptions compares the messages and a failure shows the difference.
std::string Describe(const TAIS_Msg21& M) {
  // The message 21 tests compare these texts instead of the structures, so a field added to
  // TAIS_Msg21 must be added here too, or a wrong value in it would go unnoticed. Repeat, MMSI and
  // NameExtension are not optional and are printed directly.
  return "repeat " + std::to_string(M.Repeat) + ", MMSI " + std::to_string(M.MMSI) + ", type " +
         Opt(M.AtoNType) + ", name " + Opt(M.Name) + ", accuracy " + Opt(M.PositionAccuracy) + ", lon " +
         Opt(M.Longitude) + ", lat " + Opt(M.Latitude) + ", dims " + Opt(M.DimA) + "/" + Opt(M.DimB) + "/" +
         Opt(M.DimC) + "/" + Opt(M.DimD) + ", EPFS " + Opt(M.EPFS) + ", second " + Opt(M.TimeStamp) +
         ", off " + Opt(M.OffPosition) + ", status " + Opt(M.Status) + ", RAIM " + Opt(M.RAIM) +
         ", virtual " + Opt(M.Virtual) + ", assigned " + Opt(M.Assigned) + ", extension \"" +
         M.NameExtension + "\"";
}

// Outcome of feeding lines to an assembler. Result starts as asRefused, so an empty list of lines
// reads as a failure and not as a message.
struct TFed {
  TAIS_Assembler::TResult Result = TAIS_Assembler::asRefused;
  TAIS_Message Message;
  std::string Reason;
};

// Feeds ALines to a fresh assembler; the result of the last line.
TFed Feed(const std::vector<std::string>& ALines) {
  // Time starts at 1000 and moves on by 10 for each line, so fragments fed here do not time out.
  // Results of earlier lines are overwritten: a caller who needs to see asPending on the way must
  // drive the assembler itself, as the assembly tests do.
  TAIS_Assembler Assembler;
  TFed Out;
  std::int64_t Now = 1000;
  for (const std::string& L : ALines) {
    // Cleared for each line so that the reason returned belongs to the last line and not to one
    // before it.
    Out.Reason.clear();
    Out.Result = Assembler.Add(L, Now, Out.Message, Out.Reason);
    Now += 10;
  }
  return Out;
}

// The bits of the sentences as published, joined without the decoder's help beyond dearmouring.
Bits PayloadBits(const std::vector<std::string>& ALines) {
  // The lines must be given in fragment order. Only the last line's fill count is kept, because
  // fill bits sit at the end of the whole message; a fragment before the last must have none, or
  // the joined payload would hold stray bits in the middle.
  std::string Payload;
  std::int32_t Fill = 0;
  for (const std::string& L : ALines) {
    TAIS_Sentence S;
    std::string Reason;
    // EXPECT and not ASSERT, since a gtest ASSERT returns without a value and can be used only in
    // a function that returns void.
    EXPECT_TRUE(AIS_ParseSentence(L, S, Reason)) << L << ": " << Reason;
    Payload += S.Payload;
    Fill = S.FillBits;
  }
  Bits B;
  std::string Reason;
  EXPECT_TRUE(AIS_Dearmour(Payload, Fill, B, Reason)) << Reason;
  return B;
}

// ---- Published sentences ----------------------------------------------------------------------------

// Message 21 as published with its decoded fields. Where a source does not state a field (pyais leaves
// the time stamp and status out, gpsd calls the status "Regional Reserved"), the value was decoded by hand
// from the bits and agrees with the layout.
TEST(AISPublished, Message21DecodesAsItsSourceSays) {
  // One published message: the lines go in together and in order, and the other members are what
  // must come out. Channel 0 stands for an empty channel field.
  struct Row {
    const char* Source;
    std::vector<std::string> Lines;
    bool Own;
    char Channel;
    // Positions are in 1/10000 of a minute, 600000 to the degree: latitude 48.65457 is 29192742.
    // Fields that were not sent are std::nullopt, which Describe shows apart from zero.
    TAIS_Msg21 Want;
    std::string FullName;
    // The 268-bit row cannot be reproduced either, as the encoder writes 272 bits even when fields
    // are empty.
    bool Reencodes;  // the encoder gives the very bits on the air (no stray padding in the original)
  };
  const Row Rows[] = {
      // https://github.com/M0r13n/pyais/blob/master/tests/test_decode.py (test_msg_type_21):
      // lat 48.65457, lon -123.429155, reference point, "DFO2", accuracy 1, off position, RAIM, GPS.
      {"pyais DFO2",
       {"!AIVDM,2,1,7,B,E4eHJhPR37q0000000000000000KUOSc=rq4h00000a,0*4A", "!AIVDM,2,2,7,B,@20,4*54"},
       false,
       'B',
       {.Repeat = 0,
        .MMSI = 316021442,
        .AtoNType = 1,
        .Name = "DFO2",
        .PositionAccuracy = true,
        .Longitude = -74057493,
        .Latitude = 29192742,
        .DimA = 0,
        .DimB = 0,
        .DimC = 0,
        .DimD = 0,
        .EPFS = 1,
        .TimeStamp = 18,
        .OffPosition = true,
        .Status = TAIS_AtoNStatus{0},
        .RAIM = true,
        .Virtual = false,
        .Assigned = false,
        .NameExtension = ""},
       "DFO2",
       true},
      // https://github.com/ntpsec/gpsd/blob/master/test/sample.aivdm ("Type 21: Has a Name Extension
      // field", checked there against the Maritec decoder): lon -122.698591667, lat 47.9206183333, North
      // cardinal mark (20), dims 5/5/5/5, GPS, second 50, regional 165. 346 bits: the extension ends two
      // bits past its twelfth character, off any byte boundary.
      {"gpsd CHINA ROSE",
       {"!AIVDM,2,1,5,B,E1mg=5J1T4W0h97aRh6ba84<h2d;W:Te=eLvH50```q,0*46",
        "!AIVDM,2,2,5,B,:D44QDlp0C1DU00,2*36"},
       false,
       'B',
       {.Repeat = 0,
        .MMSI = 123456789,
        .AtoNType = 20,
        .Name = "CHINA ROSE MURPHY EX",
        .PositionAccuracy = false,
        .Longitude = -73619155,
        .Latitude = 28752371,
        .DimA = 5,
        .DimB = 5,
        .DimC = 5,
        .DimD = 5,
        .EPFS = 1,
        .TimeStamp = 50,
        .OffPosition = false,
        .Status = TAIS_AtoNStatus{165},
        .RAIM = false,
        .Virtual = false,
        .Assigned = false,
        .NameExtension = "PRESS ALERT"},
       "CHINA ROSE MURPHY EXPRESS ALERT",
       false},
      // https://github.com/schwehr/libais/blob/master/src/test/ais21_test.cc (DecodeAnything): a base
      // station's talker "SA", repeat 3, type 18, lon -124.18407833, lat 46.18470167, surveyed, second 61.
      // The extension is one "@" and two bits of padding: no extension at all.
      {"libais COLUMBIA RIV",
       {"!SAVDM,1,1,0,B,Evkb9Mq1WV:VQ4Ph94c@6;Q@1a@;ShvA==bd`00003vP000,2*65"},
       false,
       'B',
       {.Repeat = 3,
        .MMSI = 993692023,
        .AtoNType = 18,
        .Name = "COLUMBIA RIV LWB CR",
        .PositionAccuracy = false,
        .Longitude = -74510447,
        .Latitude = 27710821,
        .DimA = 0,
        .DimB = 0,
        .DimC = 0,
        .DimD = 0,
        .EPFS = 7,
        .TimeStamp = 61,
        .OffPosition = false,
        .Status = TAIS_AtoNStatus{0},
        .RAIM = false,
        .Virtual = false,
        .Assigned = false,
        .NameExtension = ""},
       "COLUMBIA RIV LWB CR",
       false},
      // Same source (TwoLine): "AMBROSE CHANNEL LBB 14", whose twentieth character is a blank, so the name
      // and its extension only read right when that blank is kept between them.
      {"libais AMBROSE",
       {"!AIVDM,2,1,9,A,ENk`sO70VQ97aRh1T0W72V@611@=FVj<;V5d@00003v,0*50", "!AIVDM,2,2,9,A,P0<M0,0*3E"},
       false,
       'A',
       {.Repeat = 1,
        .MMSI = 993672060,
        .AtoNType = 14,
        .Name = "AMBROSE CHANNEL LBB",
        .PositionAccuracy = false,
        .Longitude = -44405620,
        .Latitude = 24316770,
        .DimA = 0,
        .DimB = 0,
        .DimC = 0,
        .DimD = 0,
        .EPFS = 7,
        .TimeStamp = 61,
        .OffPosition = false,
        .Status = TAIS_AtoNStatus{0},
        .RAIM = false,
        .Virtual = false,
        .Assigned = false,
        .NameExtension = "14"},
       "AMBROSE CHANNEL LBB 14",
       true},
      // Same source (Short268BitMessage): 268 bits, a station in service that stops after the status, no
      // channel; lon 12.28666667, lat 65.84915, dims 1/1/1/1, status 4. RAIM, virtual and assigned never
      // arrived. Sent with its line end.
      {"libais AQUACULTURE, 268 bits",
       {"!AIVDM,1,1,,,ENjV2Bw0`bPQbV::a2hJ00000000L7kPBmfv@1088;v0@,2*20\r\n"},
       false,
       0,
       {.Repeat = 1,
        .MMSI = 992576075,
        .AtoNType = 30,
        .Name = "AQUACULTURE 4",
        .PositionAccuracy = false,
        .Longitude = 7372000,
        .Latitude = 39509490,
        .DimA = 1,
        .DimB = 1,
        .DimC = 1,
        .DimD = 1,
        .EPFS = 7,
        .TimeStamp = 60,
        .OffPosition = false,
        .Status = TAIS_AtoNStatus{4},
        .RAIM = std::nullopt,
        .Virtual = std::nullopt,
        .Assigned = std::nullopt,
        .NameExtension = ""},
       "AQUACULTURE 4",
       false},
      // https://github.com/tbsalling/aismessages/blob/master/src/test/java/dk/tbsalling/aismessages/ais/
      // messages/AidToNavigationReportTest.java (canDecode1): the station's own (VDO) virtual special mark,
      // lat -23.936693, lon 151.44344, surveyed, second 60.
      {"aismessages S16A, own",
       {"!AIVDO,1,1,,A,E>lt;Lqaps0h3V:@;4a:@0b7W005J`6Dq9e<000003v010,4*7E"},
       true,
       'A',
       {.Repeat = 0,
        .MMSI = 995036019,
        .AtoNType = 19,
        .Name = "S16A GLT VIRT ATON",
        .PositionAccuracy = false,
        .Longitude = 90866068,
        .Latitude = -14362016,
        .DimA = 0,
        .DimB = 0,
        .DimC = 0,
        .DimD = 0,
        .EPFS = 7,
        .TimeStamp = 60,
        .OffPosition = false,
        .Status = TAIS_AtoNStatus{0},
        .RAIM = false,
        .Virtual = true,
        .Assigned = false,
        .NameExtension = ""},
       "S16A GLT VIRT ATON",
       true},
  };
  // A failed ASSERT ends the whole test, so the rows after it are not tried; the trace names the
  // row that failed.
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Source);
    const TFed Got = Feed(R.Lines);
    ASSERT_EQ(Got.Result, TAIS_Assembler::asMessage) << Got.Reason;
    EXPECT_EQ(Got.Message.Id, 21);
    EXPECT_EQ(Got.Message.MMSI, R.Want.MMSI);
    EXPECT_EQ(Got.Message.Own, R.Own);
    EXPECT_EQ(Got.Message.Channel, R.Channel);
    EXPECT_FALSE(Got.Message.Msg6);
    ASSERT_TRUE(Got.Message.Msg21);
    EXPECT_EQ(Describe(*Got.Message.Msg21), Describe(R.Want));
    EXPECT_EQ(Got.Message.Msg21->FullName(), R.FullName);
    // The bits are compared, not the sentences, because the sender may have split the message
    // differently. The DFO2 row came in two lines of 43 and 3 characters, while its 272 bits would
    // fit one sentence of 46.
    if (R.Reencodes) {
      EXPECT_EQ(AIS_EncodeMsg21(R.Want), PayloadBits(R.Lines));
    }
  }
}

// https://github.com/ntpsec/gpsd/blob/master/test/sample.aivdm ("Type 6, DAC 235, FID 10 (GLA, Rep.
// Ireland)", decoded there with the Kanaton software): internal 0x112 = 13.700 V, inputs 1 and 2 0.050 V,
// RACON operational, light off, good health, digital inputs and off position 0. Single sentence with a
// sequential id.
TEST(AISPublished, AtoNMonitoringMessage6) {
  // The payload has 23 characters and 2 fill bits, so 23 * 6 - 2 = 136 bits: the 88-bit header and
  // 48 bits of monitoring data.
  const TFed Got = Feed({"!AIVDM,1,1,4,B,6>jR0600V:C0>da4P106P00,2*02"});
  ASSERT_EQ(Got.Result, TAIS_Assembler::asMessage) << Got.Reason;
  EXPECT_EQ(Got.Message.Id, 6);
  EXPECT_EQ(Got.Message.MMSI, 992509976u);
  EXPECT_EQ(Got.Message.Channel, 'B');
  EXPECT_FALSE(Got.Message.Msg21);
  ASSERT_TRUE(Got.Message.Msg6);
  const TAIS_Msg6& M = *Got.Message.Msg6;
  EXPECT_EQ(M.Repeat, 0);
  EXPECT_EQ(M.MMSI, 992509976u);
  EXPECT_EQ(M.SequenceNumber, 0);
  EXPECT_EQ(M.DestMMSI, 2500912u);
  EXPECT_FALSE(M.Retransmit);
  EXPECT_EQ(M.DAC, 235);
  EXPECT_EQ(M.FI, 10);
  EXPECT_EQ(M.DataBits, 48);
  // The values checked below can be read off this hex. Its first ten bits, 0100010010, are the
  // internal voltage 274; the next two groups of ten are 1 and 1; then come 10 for the RACON, 10
  // for the light and 0 for the alarm.
  EXPECT_EQ(M.DataHex, "448010068000");
  ASSERT_TRUE(M.Monitor);
  EXPECT_EQ(M.Monitor->VoltInternal, 274);  // 274 × 0.05 V = 13.70 V
  EXPECT_EQ(M.Monitor->VoltExternal1, 1);
  EXPECT_EQ(M.Monitor->VoltExternal2, 1);
  EXPECT_EQ(M.Monitor->Racon, arOperational);
  EXPECT_EQ(M.Monitor->Light, alOff);
  EXPECT_FALSE(M.Monitor->Alarm);
  EXPECT_EQ(M.Monitor->DigitalInputs, 0);
  EXPECT_FALSE(M.Monitor->OffPosition);
}

// Kinds this decoder does not read still give their id and MMSI.
// https://github.com/ntpsec/gpsd/blob/master/test/sample.aivdm (Type 1, UserID 371798000).
TEST(AISPublished, OtherKindsGiveIdAndMMSI) {
  const TFed Got = Feed({"!AIVDM,1,1,,A,15RTgt0PAso;90TKcjM8h6g208CQ,0*4A"});
  ASSERT_EQ(Got.Result, TAIS_Assembler::asMessage) << Got.Reason;
  EXPECT_EQ(Got.Message.Id, 1);
  EXPECT_EQ(Got.Message.MMSI, 371798000u);
  // With neither Msg21 nor Msg6 set, such a message still counts as asMessage and not as a
  // refusal, so code that uses one of these optionals has to test it first.
  EXPECT_FALSE(Got.Message.Msg21);
  EXPECT_FALSE(Got.Message.Msg6);
}

// ---- Sentences and armour ---------------------------------------------------------------------------

TEST(AISSentence, ParsesEveryField) {
  // The expected result for each line. The rows cover both VDM and VDO, fragments and single
  // sentences, a line with its line end still on, and a talker other than AI.
  struct Row {
    std::string Line;
    std::string Talker;
    bool Own;
    std::int32_t Count, Number;
    // Empty when the field is empty, as in single sentences without an id; that is different from
    // an id of 0.
    std::optional<std::int32_t> Sequence;
    // 0 when the field is empty. A channel given as a digit is kept as sent: the last row expects
    // '2', not 'B'.
    char Channel;
    std::string Payload;
    std::int32_t Fill;
  };
  const Row Rows[] = {
      {"!AIVDM,2,1,7,B,E4eHJhPR37q0000000000000000KUOSc=rq4h00000a,0*4A", "AI", false, 2, 1, 7, 'B',
       "E4eHJhPR37q0000000000000000KUOSc=rq4h00000a", 0},
      {"!AIVDM,2,2,7,B,@20,4*54\r\n", "AI", false, 2, 2, 7, 'B', "@20", 4},
      {"!AIVDO,1,1,,A,E>lt;Lqaps0h3V:@;4a:@0b7W005J`6Dq9e<000003v010,4*7E", "AI", true, 1, 1, std::nullopt,
       'A', "E>lt;Lqaps0h3V:@;4a:@0b7W005J`6Dq9e<000003v010", 4},
      {"!AIVDM,1,1,,,ENjV2Bw0`bPQbV::a2hJ00000000L7kPBmfv@1088;v0@,2*20", "AI", false, 1, 1, std::nullopt, 0,
       "ENjV2Bw0`bPQbV::a2hJ00000000L7kPBmfv@1088;v0@", 2},
      {Frame("BSVDM,3,3,9,2,w,5"), "BS", false, 3, 3, 9, '2', "w", 5},
  };
  for (const Row& R : Rows) {
    // PrintToString escapes the line end, so the trace stays on one line and shows that it was
    // there.
    SCOPED_TRACE(testing::PrintToString(R.Line));
    EXPECT_TRUE(AIS_IsSentence(R.Line));
    TAIS_Sentence S;
    std::string Reason;
    ASSERT_TRUE(AIS_ParseSentence(R.Line, S, Reason)) << Reason;
    EXPECT_EQ(S.Talker, R.Talker);
    EXPECT_EQ(S.Own, R.Own);
    EXPECT_EQ(S.FragmentCount, R.Count);
    EXPECT_EQ(S.FragmentNumber, R.Number);
    EXPECT_EQ(S.Sequence, R.Sequence);
    EXPECT_EQ(S.Channel, R.Channel);
    EXPECT_EQ(S.Payload, R.Payload);
    EXPECT_EQ(S.FillBits, R.Fill);
  }
}

TEST(AISSentence, KnowsItsOwnLinesFromTheDevicesReplies) {
  // The test looks only at the start of the line: "!", two letters, then VDM or VDO. A line with a
  // broken rest still counts as an AIS sentence, so it can go to the parser and be refused with a
  // reason. A "$" start, a digit in the talker, or a line too short for the formatter does not
  // count.
  const struct {
    const char* Line;
    bool Is;
  } Rows[] = {{"!AIVDM,1,1,,A,15RTgt0PAso;90TKcjM8h6g208CQ,0*4A", true},
              {"!ABVDO", true},
              {"!AIVDM,broken", true},
              {"$AIVDM,1,1,,A,1,0*00", false},
              {"!AIVDX,1,1,,A,1,0*00", false},
              {"!AIVD", false},
              {"!A1VDM,1,1,,A,1,0*00", false},
              {"$AIAID,992111111,1,992111111,R,C*48", false},
              {"", false}};
  for (const auto& R : Rows) EXPECT_EQ(AIS_IsSentence(R.Line), R.Is) << R.Line;
}

TEST(AISArmour, SixBitsACharacterAndTheFillBitsDropped) {
  // A character's value is its code less 48, and 8 less again when that is over 40. "W" (87) gives
  // 39, 100111; "`" (96) gives 48 - 8 = 40, 101000. The codes between the two are unused, which is
  // why both edges are tested. Fill bits come off the end: "h" is 110000, and with 4 fill bits
  // only 11 is left.
  const struct {
    const char* Payload;
    std::int32_t Fill;
    const char* Bits;  // "" for none
  } Rows[] = {
      {"0", 0, "000000"}, {"W", 0, "100111"}, {"`", 0, "101000"},        {"w", 0, "111111"},
      {"w", 2, "1111"},   {"0", 5, "0"},      {"1P", 0, "000001100000"}, {"", 0, ""},
      {"h", 4, "11"},     {"?", 0, "001111"}, {"@", 0, "010000"},
  };
  for (const auto& R : Rows) {
    SCOPED_TRACE(std::string(R.Payload) + " fill " + std::to_string(R.Fill));
    Bits Got;
    std::string Reason;
    ASSERT_TRUE(AIS_Dearmour(R.Payload, R.Fill, Got, Reason)) << Reason;
    std::string Text;
    for (const std::uint8_t B : Got) Text += B ? '1' : '0';
    EXPECT_EQ(Text, R.Bits);
  }
  // And back: every length up to two characters and a bit, every pattern of a walking bit.
  for (std::size_t Length = 0; Length <= 13; ++Length) {
    // One equal to Length sets no bit at all, so each length is also tried with all zeros, and
    // length 0 gets its single case.
    for (std::size_t One = 0; One <= Length; ++One) {
      Bits In(Length, 0);
      if (One < Length) In[One] = 1;
      // Starts outside the valid range, so the check below fails if AIS_Armour leaves it unset,
      // also for an empty message.
      std::int32_t Fill = -1;
      const std::string Text = AIS_Armour(In, Fill);
      // The character count is rounded up and the fill bits make up the difference: 13 bits take
      // (13 + 5) / 6 = 3 characters, 18 bits, so 5 are fill.
      EXPECT_EQ(Text.size(), (Length + 5) / 6);
      EXPECT_EQ(static_cast<std::size_t>(Fill), Text.size() * 6 - Length);
      Bits Out;
      std::string Reason;
      ASSERT_TRUE(AIS_Dearmour(Text, Fill, Out, Reason)) << Reason;
      EXPECT_EQ(Out, In) << Text;
    }
  }
}

TEST(AISArmour, RefusesWhatIsNotArmour) {
  // The characters sit right beside the valid ranges, to pin down each limit. In the rows about
  // the fill count the payload itself is valid, so only the count can cause the refusal. Reason is
  // a part of the expected text, not all of it.
  const struct {
    std::string Payload;
    std::int32_t Fill;
    const char* Reason;
  } Rows[] = {
      {"X", 0, "not armoured six-bit"},   // just above "W"
      {"_", 0, "not armoured six-bit"},   // the gap before "`"
      {"x", 0, "not armoured six-bit"},   // just above "w"
      {"/", 0, "not armoured six-bit"},   // just below "0"
      {"0,", 0, "not armoured six-bit"},  // a field separator inside the payload
      {"\xB0", 0, "not armoured six-bit"}, {"000", 6, "fill bits not 0 to 5"},
      {"000", -1, "fill bits not 0 to 5"}, {"", 1, "more fill bits than payload"},
  };
  for (const auto& R : Rows) {
    SCOPED_TRACE(testing::PrintToString(R.Payload) + " fill " + std::to_string(R.Fill));
    Bits Got;
    std::string Reason;
    EXPECT_FALSE(AIS_Dearmour(R.Payload, R.Fill, Got, Reason));
    EXPECT_NE(Reason.find(R.Reason), std::string::npos) << Reason;
  }
}

// The encoder's sentences are the published ones, bit for bit, where those were single sentences.
TEST(AISSentence, BuildsThePublishedSentences) {
  const struct {
    const char* Line;
    bool Own;
    char Channel;
  } Rows[] = {
      // aismessages canDecode1 (VDO) and libais Short268BitMessage (no channel), as cited above.
      {"!AIVDO,1,1,,A,E>lt;Lqaps0h3V:@;4a:@0b7W005J`6Dq9e<000003v010,4*7E", true, 'A'},
      {"!AIVDM,1,1,,,ENjV2Bw0`bPQbV::a2hJ00000000L7kPBmfv@1088;v0@,2*20", false, 0},
  };
  for (const auto& R : Rows) {
    // The sequential id 5 is passed in on purpose although the expected lines have that field
    // empty: a message that fits one sentence must go out without an id.
    const std::vector<std::string> Got = AIS_Sentences(PayloadBits({R.Line}), R.Own, R.Channel, 5);
    EXPECT_EQ(Got, std::vector<std::string>{R.Line});
  }
}

// Long messages go out in fragments of at most 60 characters (82 with the frame and line end) and come
// back whole.
TEST(AISSentence, SplitsLongMessagesIntoFragments) {
  // A payload of 60 characters holds 360 bits and the header takes 88 of them, so 272 data bits
  // are the most for one sentence and 273 need a second. Likewise 632 + 88 = 720 bits fill two
  // sentences exactly, and 633 need a third.
  const struct {
    std::size_t DataBits;
    std::size_t Sentences;
  } Rows[] = {{272, 1}, {273, 2}, {412, 2}, {632, 2}, {633, 3}, {920, 3}};
  for (const auto& R : Rows) {
    SCOPED_TRACE(std::to_string(R.DataBits) + " data bits");
    const Bits In = Msg6Bits(992111111, R.DataBits);
    const std::vector<std::string> Lines = AIS_Sentences(In, false, 'B', 8);
    ASSERT_EQ(Lines.size(), R.Sentences);
    std::string Payload;
    for (std::size_t i = 0; i < Lines.size(); ++i) {
      SCOPED_TRACE(Lines[i]);
      // The 2 stands for the carriage return and line feed, which the built lines do not include.
      // A full fragment is 15 characters up to the payload, 60 of payload and 5 for fill count and
      // checksum: 80, and 82 with the line end.
      EXPECT_LE(Lines[i].size() + 2, 82u);
      TAIS_Sentence S;
      std::string Reason;
      ASSERT_TRUE(AIS_ParseSentence(Lines[i], S, Reason)) << Reason;
      EXPECT_EQ(S.FragmentCount, static_cast<std::int32_t>(Lines.size()));
      EXPECT_EQ(S.FragmentNumber, static_cast<std::int32_t>(i + 1));
      // The id is written only when there is more than one fragment, as only then is it needed to
      // bring them together.
      EXPECT_EQ(S.Sequence, Lines.size() > 1 ? std::optional<std::int32_t>(8) : std::nullopt);
      EXPECT_EQ(S.Channel, 'B');
      EXPECT_LE(S.Payload.size(), 60u);
      // Fill bits in any fragment but the last would land in the middle of the joined message and
      // shift everything after them.
      if (i + 1 < Lines.size()) {
        EXPECT_EQ(S.FillBits, 0);
      }
      Payload += S.Payload;
    }
    // Splitting must add no characters: 633 data bits make 721 bits and 121 characters, sent as
    // 60, 60 and 1.
    EXPECT_EQ(Payload.size(), (In.size() + 5) / 6);

    const TFed Got = Feed(Lines);
    ASSERT_EQ(Got.Result, TAIS_Assembler::asMessage) << Got.Reason;
    ASSERT_TRUE(Got.Message.Msg6);
    EXPECT_EQ(Got.Message.Msg6->MMSI, 992111111u);
    // This is the sequence number inside message 6, set by Msg6Bits. It has nothing to do with the
    // sentences' sequential id, which is 8 here.
    EXPECT_EQ(Got.Message.Msg6->SequenceNumber, 1);
    EXPECT_EQ(Got.Message.Msg6->DestMMSI, 2500912u);
    EXPECT_EQ(Got.Message.Msg6->DAC, 1);
    EXPECT_EQ(Got.Message.Msg6->FI, 0);
    EXPECT_EQ(Got.Message.Msg6->DataBits, static_cast<std::int32_t>(R.DataBits));
    EXPECT_EQ(Got.Message.Msg6->DataHex, DataHex(R.DataBits));
    EXPECT_FALSE(Got.Message.Msg6->Monitor);
  }
}

// ---- Message 21 -------------------------------------------------------------------------------------

TAIS_Msg21 Report() {
  // Every optional field has a value here. A field left empty would be sent as its "not available"
  // code and come back as that value, so In and the decoded message would no longer compare equal.
  TAIS_Msg21 M;
  M.MMSI = 992111111;
  M.AtoNType = 20;
  M.Name = "NORTH CARDINAL";
  M.PositionAccuracy = true;
  M.Longitude = (10 * 60) * 10000 + 123456;  // 010°12.3456'E
  M.Latitude = (54 * 60) * 10000 + 301234;   // 54°30.1234'N
  M.DimA = 2;
  M.DimB = 3;
  M.DimC = 1;
  M.DimD = 1;
  M.EPFS = 7;
  M.TimeStamp = 60;
  M.OffPosition = false;
  M.Status = TAIS_AtoNStatus{0};
  M.RAIM = false;
  M.Virtual = false;
  M.Assigned = false;
  return M;
}

// Every field at its edges, through the encoder, the sentences, the assembler and the decoder.
TEST(AISMsg21, RoundTripsEveryFieldAtItsEdges) {
  // Each row changes the plain report in one respect. Change is an ordinary function pointer, so
  // the lambdas may not capture anything.
  struct Row {
    const char* What;
    void (*Change)(TAIS_Msg21&);
    // Length of the encoded message: 272 bits without an extension, plus 6 for each character of
    // extension, rounded up to a whole byte. One character makes 272 + 6 = 278, sent as 280;
    // fourteen make 272 + 84 = 356, sent as 360, the longest message 21 accepted.
    std::size_t Bits;
    const char* FullName;
  };
  const Row Rows[] = {
      {"a plain report", [](TAIS_Msg21&) {}, 272, "NORTH CARDINAL"},
      {"a name of exactly 20 characters", [](TAIS_Msg21& M) { M.Name = "ABCDEFGHIJKLMNOPQRST"; }, 272,
       "ABCDEFGHIJKLMNOPQRST"},
      {"34 characters: 14 in the extension, 84 bits padded to 88",
       [](TAIS_Msg21& M) {
         M.Name = "ABCDEFGHIJKLMNOPQRST";
         M.NameExtension = "UVWXYZ 0123456";
       },
       360, "ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456"},
      {"one character of extension, padded to a byte",
       [](TAIS_Msg21& M) {
         M.Name = "ABCDEFGHIJKLMNOPQRST";
         M.NameExtension = "7";
       },
       280, "ABCDEFGHIJKLMNOPQRST7"},
      {"three characters of extension and six bits of padding",
       [](TAIS_Msg21& M) {
         // The six bits of padding are as wide as a character. The decoder must not add one to the
         // extension for them, and the length does not help: four real characters, in the next
         // row, also give 296 bits.
         M.Name = "ABCDEFGHIJKLMNOPQRST";
         M.NameExtension = "ABC";
       },
       296, "ABCDEFGHIJKLMNOPQRSTABC"},
      {"four characters of extension end on a byte",
       [](TAIS_Msg21& M) {
         M.Name = "ABCDEFGHIJKLMNOPQRST";
         M.NameExtension = "ABCD";
       },
       296, "ABCDEFGHIJKLMNOPQRSTABCD"},
      {"every punctuation of the six-bit set",
       [](TAIS_Msg21& M) {
         // "@" is missing from the set because it marks unused places in six-bit text and is
         // dropped when a name is read, so it could not come back.
         M.Name = "!\"#$%&'()*+,-./:;<=>";
         M.NameExtension = "?[\\]^_09";
       },
       320, "!\"#$%&'()*+,-./:;<=>?[\\]^_09"},
      {"longitude +180, latitude +90",
       [](TAIS_Msg21& M) {
         // Both limits are valid and must be accepted; the refusal tests use values beyond them.
         // 180 * 600000 = 108000000 fits the signed 28-bit longitude, which ends at 134217727, and
         // 54000000 fits the signed 27-bit latitude, which ends at 67108863.
         M.Longitude = 180 * 600000;
         M.Latitude = 90 * 600000;
       },
       272, "NORTH CARDINAL"},
      {"longitude -180, latitude -90",
       [](TAIS_Msg21& M) {
         M.Longitude = -180 * 600000;
         M.Latitude = -90 * 600000;
       },
       272, "NORTH CARDINAL"},
      {"the smallest step either side of zero",
       [](TAIS_Msg21& M) {
         // -1 is sent as 28 ones, so it comes back right only when the decoder extends the sign
         // from the field's top bit.
         M.Longitude = -1;
         M.Latitude = 1;
       },
       272, "NORTH CARDINAL"},
      {"position and time stamp not available",
       [](TAIS_Msg21& M) {
         // "Not available" is a value that was sent: it must come back as that value and not as an
         // empty field, which is kept for bits that never arrived.
         M.Longitude = AIS_LON_NA;
         M.Latitude = AIS_LAT_NA;
         M.TimeStamp = 63;
       },
       272, "NORTH CARDINAL"},
      {"the largest value of every field",
       [](TAIS_Msg21& M) {
         // With the numeric fields and flags filled to the top, a field written one bit too wide
         // or at the wrong place would spoil its neighbour and show in the comparison. The
         // position stays as it was, since its limits are below what its bits could hold.
         M.Repeat = 3;
         M.MMSI = 999999999;
         M.AtoNType = 31;
         M.DimA = 511;
         M.DimB = 511;
         M.DimC = 63;
         M.DimD = 63;
         M.EPFS = 15;
         M.TimeStamp = 59;
         M.PositionAccuracy = M.OffPosition = M.RAIM = M.Virtual = M.Assigned = true;
         M.Status = TAIS_AtoNStatus{255};
       },
       272, "NORTH CARDINAL"},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.What);
    TAIS_Msg21 In = Report();
    R.Change(In);
    const Bits Encoded = AIS_EncodeMsg21(In);
    EXPECT_EQ(Encoded.size(), R.Bits);
    // Even the longest row, 360 bits, is exactly 60 characters, so each row travels as one
    // sentence and the id 3 is not sent.
    const TFed Got = Feed(AIS_Sentences(Encoded, false, 'B', 3));
    ASSERT_EQ(Got.Result, TAIS_Assembler::asMessage) << Got.Reason;
    ASSERT_TRUE(Got.Message.Msg21);
    EXPECT_EQ(Describe(*Got.Message.Msg21), Describe(In));
    EXPECT_EQ(Got.Message.Msg21->FullName(), R.FullName);
  }
}

// Status page 7 ("111" at the top) with each light state, against the published bit layout.
TEST(AISMsg21, StatusPage7) {
  const struct {
    TAIS_Racon Racon;
    TAIS_Light Light;
    bool Alarm;
  } Rows[] = {{arNone, alNone, false},
              {arNotMonitored, alOn, true},
              {arOperational, alOff, false},
              {arError, alError, true}};
  for (const auto& R : Rows) {
    // The page is in the top three bits, the RACON in the next two, then two for the light and one
    // for the alarm. RACON operational (2), light off (2) and no alarm give 0xE0 + 0x10 + 0x04 =
    // 0xF4.
    const auto Raw = static_cast<std::uint8_t>(0xE0 | (R.Racon << 3) | (R.Light << 1) | (R.Alarm ? 1 : 0));
    SCOPED_TRACE("status " + std::to_string(Raw));
    TAIS_Msg21 In = Report();
    In.Status = TAIS_AtoNStatus{Raw};
    TAIS_Message Out;
    std::string Reason;
    ASSERT_TRUE(AIS_Decode(AIS_EncodeMsg21(In), Out, Reason)) << Reason;
    ASSERT_TRUE(Out.Msg21 && Out.Msg21->Status);
    const TAIS_AtoNStatus S = *Out.Msg21->Status;
    EXPECT_EQ(S.Raw, Raw);
    EXPECT_TRUE(S.Page7());
    EXPECT_EQ(S.Racon(), R.Racon);
    EXPECT_EQ(S.Light(), R.Light);
    EXPECT_EQ(S.Alarm(), R.Alarm);
  }
  // The RACON, light and alarm bits have this meaning only on page 7, so Page7 has to be asked
  // first. 0xC0 begins with 110 and 165 with 101.
  EXPECT_FALSE(TAIS_AtoNStatus{0xC0}.Page7());  // page 6
  EXPECT_FALSE(TAIS_AtoNStatus{165}.Page7());   // gpsd's CHINA ROSE above: page 5
}

TEST(AISMsg21, FieldsLeftEmptyGoOutAsNotAvailable) {
  // Only the MMSI is set. The round trip is deliberately not symmetric: an empty field goes out as
  // its "not available" or default code, and the decoder returns that code as a value, since the
  // bits did arrive.
  TAIS_Msg21 In;
  In.MMSI = 992111111;
  TAIS_Message Out;
  std::string Reason;
  const Bits Encoded = AIS_EncodeMsg21(In);
  EXPECT_EQ(Encoded.size(), 272u);
  ASSERT_TRUE(AIS_Decode(Encoded, Out, Reason)) << Reason;
  ASSERT_TRUE(Out.Msg21);
  EXPECT_EQ(Out.Msg21->Longitude, AIS_LON_NA);
  EXPECT_EQ(Out.Msg21->Latitude, AIS_LAT_NA);
  EXPECT_EQ(Out.Msg21->TimeStamp, 60);
  EXPECT_EQ(Out.Msg21->AtoNType, 0);  // not specified
  EXPECT_EQ(Out.Msg21->EPFS, 0);      // undefined
  EXPECT_EQ(Out.Msg21->DimA, 0);
  EXPECT_EQ(Out.Msg21->DimD, 0);
  // Comparing an optional with a string holds only when it has a value, so this also checks that
  // the name is present and empty. Its 120 bits were sent, so it must not come back as missing.
  EXPECT_EQ(Out.Msg21->Name, "");
  EXPECT_EQ(Out.Msg21->FullName(), "");
}

// A message cut short at any field boundary keeps what it carried and leaves the rest empty, never zero.
TEST(AISMsg21, ShortMessageLeavesMissingFieldsEmpty) {
  TAIS_Msg21 Full = Report();
  // Together with what Report sets, no field is left at zero, blank or false. A decoder that
  // filled a missing field with zero, or read it from the wrong place, would therefore give a
  // different description.
  Full.Repeat = 2;
  Full.AtoNType = 9;
  Full.Name = "CUT SHORT";
  Full.TimeStamp = 17;
  Full.OffPosition = Full.RAIM = Full.Virtual = Full.Assigned = true;
  Full.Status = TAIS_AtoNStatus{0xF5};
  const Bits Encoded = AIS_EncodeMsg21(Full);

  // Where each field ends in the layout, and what is lost when the message stops before that end. The
  // four dimensions are one 30-bit parameter (dimension/reference for position): a part of it is none, and
  // the cuts inside it show that its bits are not read as the fields after it.
  const struct {
    // Number of bits the message must have for the field to be complete, counted from its start.
    // The first 38 bits are id, repeat and MMSI, so the five bits of the type end at 43.
    std::size_t End;
    void (*Lose)(TAIS_Msg21&);
  } Layout[] = {
      {43, [](TAIS_Msg21& M) { M.AtoNType.reset(); }},
      {163, [](TAIS_Msg21& M) { M.Name.reset(); }},
      {164, [](TAIS_Msg21& M) { M.PositionAccuracy.reset(); }},
      {192, [](TAIS_Msg21& M) { M.Longitude.reset(); }},
      {219, [](TAIS_Msg21& M) { M.Latitude.reset(); }},
      {249,
       [](TAIS_Msg21& M) {
         // All four go together, at 219 + 30 = 249. The cuts at 228, 237 and 243 fall after the
         // first, second and third of them, and even those that arrived whole are expected to be
         // missing.
         M.DimA.reset();
         M.DimB.reset();
         M.DimC.reset();
         M.DimD.reset();
       }},
      {253, [](TAIS_Msg21& M) { M.EPFS.reset(); }},
      {259, [](TAIS_Msg21& M) { M.TimeStamp.reset(); }},
      {260, [](TAIS_Msg21& M) { M.OffPosition.reset(); }},
      {268, [](TAIS_Msg21& M) { M.Status.reset(); }},
      {269, [](TAIS_Msg21& M) { M.RAIM.reset(); }},
      {270, [](TAIS_Msg21& M) { M.Virtual.reset(); }},
      {271, [](TAIS_Msg21& M) { M.Assigned.reset(); }},
  };
  // The cuts run from 38 bits, the least that still gives an MMSI, to 271, where only the spare
  // bit at the end is lost and every field is still there.
  for (const std::size_t Cut :
       {38u, 43u, 163u, 164u, 192u, 219u, 228u, 237u, 243u, 249u, 253u, 259u, 260u, 268u, 269u, 270u, 271u}) {
    SCOPED_TRACE("cut after bit " + std::to_string(Cut));
    TAIS_Msg21 Want = Full;
    // A field that ends exactly at the cut is complete and stays. With a cut at 228 the latitude
    // (219) is kept, while the dimensions (249) and everything behind them are expected to be
    // empty.
    for (const auto& F : Layout)
      if (F.End > Cut) F.Lose(Want);
    const Bits Short(Encoded.begin(), Encoded.begin() + static_cast<std::ptrdiff_t>(Cut));
    // Line adds the fill bits for any length, so the decoder sees exactly Cut bits: 43 bits become
    // 8 characters with 5 fill bits.
    const TFed Got = Feed({Line(Short)});
    ASSERT_EQ(Got.Result, TAIS_Assembler::asMessage) << Got.Reason;
    EXPECT_EQ(Got.Message.Id, 21);
    EXPECT_EQ(Got.Message.MMSI, Full.MMSI);
    ASSERT_TRUE(Got.Message.Msg21);
    EXPECT_EQ(Describe(*Got.Message.Msg21), Describe(Want));
  }
}

// ---- Message 6 --------------------------------------------------------------------------------------

TAIS_Msg6 Msg6Head(std::int32_t ARepeat, std::uint32_t AMMSI, std::int32_t ASequence, std::uint32_t ADest,
                   bool ARetransmit, std::int32_t ADAC) {
  // FI is fixed at 10, the one that marks monitoring data for DAC 235 and 250 alike. The data
  // fields and Monitor keep their defaults, because the encoder is given the monitoring data as a
  // separate argument.
  TAIS_Msg6 M;
  M.Repeat = ARepeat;
  M.MMSI = AMMSI;
  M.SequenceNumber = ASequence;
  M.DestMMSI = ADest;
  M.Retransmit = ARetransmit;
  M.DAC = ADAC;
  M.FI = 10;
  return M;
}

TEST(AISMsg6, MonitoringDataRoundTrips) {
  // The first row repeats the values of the published sentence, the second fills every monitoring
  // field to the top, and the third mixes patterns: 512 sets only the highest of ten bits and 3
  // only the two lowest, so a shift by one bit shows. Members not named keep their defaults.
  const struct {
    TAIS_Msg6 Head;
    TAIS_AtoNMonitor Monitor;
  } Rows[] = {
      {Msg6Head(0, 992111111, 0, 2500912, false, 235),
       {.VoltInternal = 274, .VoltExternal1 = 1, .VoltExternal2 = 1, .Racon = arOperational, .Light = alOff}},
      {Msg6Head(3, 999999999, 3, 1, true, 250),
       {.VoltInternal = 1023,
        .VoltExternal1 = 1023,
        .VoltExternal2 = 1023,
        .Racon = arError,
        .Light = alError,
        .Alarm = true,
        .DigitalInputs = 0xFF,
        .OffPosition = true}},
      {Msg6Head(0, 992111112, 2, 992111111, false, 235),
       {.VoltInternal = 0,
        .VoltExternal1 = 512,
        .VoltExternal2 = 3,
        .Racon = arNotMonitored,
        .Light = alOn,
        .DigitalInputs = 0xA5}},
  };
  for (const auto& R : Rows) {
    SCOPED_TRACE("DAC " + std::to_string(R.Head.DAC) + ", MMSI " + std::to_string(R.Head.MMSI));
    const Bits Encoded = AIS_EncodeMsg6Monitor(R.Head, R.Monitor);
    EXPECT_EQ(Encoded.size(), 136u);  // 88 of header, 48 of monitoring data
    const TFed Got = Feed(AIS_Sentences(Encoded, true, 'A', 0));
    ASSERT_EQ(Got.Result, TAIS_Assembler::asMessage) << Got.Reason;
    EXPECT_TRUE(Got.Message.Own);
    EXPECT_EQ(Got.Message.Id, 6);
    ASSERT_TRUE(Got.Message.Msg6);
    const TAIS_Msg6& M = *Got.Message.Msg6;
    EXPECT_EQ(M.Repeat, R.Head.Repeat);
    EXPECT_EQ(M.MMSI, R.Head.MMSI);
    EXPECT_EQ(M.SequenceNumber, R.Head.SequenceNumber);
    EXPECT_EQ(M.DestMMSI, R.Head.DestMMSI);
    EXPECT_EQ(M.Retransmit, R.Head.Retransmit);
    EXPECT_EQ(M.DAC, R.Head.DAC);
    EXPECT_EQ(M.FI, R.Head.FI);
    EXPECT_EQ(M.DataBits, 48);
    // 48 bits are six bytes, two digits each. The contents are checked through Monitor below.
    EXPECT_EQ(M.DataHex.size(), 12u);
    ASSERT_TRUE(M.Monitor);
    // Compared as a whole with the type's own ==, so a failure says only that something differs,
    // not which field.
    EXPECT_TRUE(*M.Monitor == R.Monitor);
  }
}

// Only DAC 235 or 250 with FI 10 is monitoring data, and only when all of it arrived.
TEST(AISMsg6, MonitoringOnlyWhereItIs) {
  const TAIS_AtoNMonitor Monitor{.VoltInternal = 274, .Racon = arOperational, .Light = alOn};
  const struct {
    const char* What;
    std::int32_t DAC, FI;
    std::size_t Keep;  // bits kept of the 136
  } Rows[] = {
      {"DAC 1", 1, 10, 136}, {"FI 11", 235, 11, 136}, {"DAC 250, cut in the monitoring data", 250, 10, 130}};
  for (const auto& R : Rows) {
    SCOPED_TRACE(R.What);
    // The message is always encoded as valid monitoring data and then changed in its bits. That
    // way the test depends on the decoder alone and not on what the encoder does with another DAC
    // or FI.
    Bits B = AIS_EncodeMsg6Monitor(Msg6Head(0, 992111111, 0, 2500912, false, 235), Monitor);
    ASSERT_EQ(B.size(), 136u);
    // The DAC starts after 6 + 2 + 30 + 2 + 30 + 2 = 72 bits and is 10 wide, so the FI begins at
    // 82 and the data at 88.
    Overwrite(B, 72, R.DAC, 10);
    Overwrite(B, 82, R.FI, 6);
    B.resize(R.Keep);
    TAIS_Message Out;
    std::string Reason;
    if (!AIS_Decode(B, Out, Reason)) continue;  // refusing a cut message is as good as not guessing
    ASSERT_TRUE(Out.Msg6);
    EXPECT_EQ(Out.Msg6->DAC, R.DAC);
    EXPECT_EQ(Out.Msg6->FI, R.FI);
    // The 88-bit header does not count: 130 bits kept leave 42 bits of data, six short of complete
    // monitoring data.
    EXPECT_EQ(Out.Msg6->DataBits, static_cast<std::int32_t>(R.Keep - 88));
    EXPECT_FALSE(Out.Msg6->Monitor);
  }
}

// ---- Refusals ---------------------------------------------------------------------------------------

TEST(AISRefusal, EachLineIsRefusedWithItsReason) {
  Bits Msg21 = AIS_EncodeMsg21(Report());
  Bits Lon200 = Msg21;
  // 200 * 600000 = 120000000 still fits the signed 28-bit field at bit 164. The decoder therefore
  // reads the value as meant and has to refuse it for its range.
  Overwrite(Lon200, 164, 200 * 600000, 28);
  Bits LatMinus95 = Msg21;
  // -95 * 600000 = -57000000 fits the signed 27-bit field at bit 192 in the same way, so it
  // arrives as -95 degrees and not wrapped to something else.
  Overwrite(LatMinus95, 192, -95 * 600000, 27);
  Bits TooLong = AIS_EncodeMsg21(Report());
  // 366 bits are 61 whole characters, one more than the 60 that hold the allowed 360 bits.
  TooLong.resize(366, 0);
  Bits IdZero = Msg21;
  Overwrite(IdZero, 0, 0, 6);
  Bits Msg6Short = Msg6Bits(992111111, 0);
  // One bit less than the 88-bit header, the smallest shortage there is.
  Msg6Short.resize(87);
  // One bit less than the 38 that hold id, repeat and MMSI. A message 21 of exactly 38 bits is
  // accepted, as the cut test shows.
  const Bits BeforeMMSI(Msg21.begin(), Msg21.begin() + 37);

  // Except in the two rows about the checksum itself, Frame and Line give each sentence a correct
  // one. Otherwise the line would be refused for its checksum and never reach the check it is
  // meant for.
  const struct {
    const char* What;
    std::string Line;
    const char* Reason;
  } Rows[] = {
      {"checksum off by one", "!AIVDO,1,1,,A,E>lt;Lqaps0h3V:@;4a:@0b7W005J`6Dq9e<000003v010,4*7F",
       "bad checksum"},
      {"no checksum", "!AIVDO,1,1,,A,E>lt;Lqaps0h3V:@;4a:@0b7W005J`6Dq9e<000003v010,4", "no checksum"},
      {"not a VDM or VDO", Frame("AIVDX,1,1,,A,E>lt;Lqaps0h3,0"), "not an AIS sentence"},
      {"a field missing", Frame("AIVDM,1,1,,A,E>lt;Lqaps0h3"), "fields instead of 7"},
      {"a field too many", Frame("AIVDM,1,1,,A,E>lt;Lqaps0h3,0,0"), "fields instead of 7"},
      {"fragment count 0", Frame("AIVDM,0,1,,A,E>lt;Lqaps0h3,0"), "bad fragment count"},
      {"fragment count 10", Frame("AIVDM,10,1,1,A,E>lt;Lqaps0h3,0"), "bad fragment count"},
      {"fragment number over the count", Frame("AIVDM,2,3,1,A,E>lt;Lqaps0h3,0"), "bad fragment number"},
      {"fragment number 0", Frame("AIVDM,2,0,1,A,E>lt;Lqaps0h3,0"), "bad fragment number"},
      {"sequential id not a digit", Frame("AIVDM,2,1,A,A,E>lt;Lqaps0h3,0"), "bad sequential message id"},
      {"channel C", Frame("AIVDM,1,1,,C,E>lt;Lqaps0h3,0"), "bad channel"},
      {"empty payload", Frame("AIVDM,1,1,,A,,0"), "empty payload"},
      {"character outside the armour", Frame("AIVDM,1,1,,A,E>lt;Lqaps0hX,0"), "not armoured six-bit"},
      {"fill bits 6", Frame("AIVDM,1,1,,A,E>lt;Lqaps0h3,6"), "fill bits not 0 to 5"},
      {"fill bits not a number", Frame("AIVDM,1,1,,A,E>lt;Lqaps0h3,x"), "fill bits not 0 to 5"},
      {"truncated before the MMSI", Line(BeforeMMSI), "ends before its MMSI"},
      {"message id 0", Line(IdZero), "message id 0"},
      {"message 21 longer than 360 bits", Line(TooLong), "longer than 360"},
      {"longitude 200 degrees", Line(Lon200), "longitude"},
      {"latitude -95 degrees", Line(LatMinus95), "latitude"},
      {"message 6 shorter than its header", Line(Msg6Short), "88-bit header"},
  };
  for (const auto& R : Rows) {
    SCOPED_TRACE(std::string(R.What) + ": " + testing::PrintToString(R.Line));
    const TFed Got = Feed({R.Line});
    EXPECT_EQ(Got.Result, TAIS_Assembler::asRefused);
    EXPECT_NE(Got.Reason.find(R.Reason), std::string::npos) << Got.Reason;
  }
}

// ---- Assembly ---------------------------------------------------------------------------------------

// Each dialogue is a run of fragments into one assembler: what went in, when, and what came out.
TEST(AISAssembler, PutsFragmentsTogetherAndNeverMixesThem) {
  // The sources of the fragments. Those that share Own, Channel and Sequence compete for the same
  // set in the assembler; a difference in any of the three keeps them apart.
  struct TSource {
    std::uint32_t MMSI;
    bool Own;
    char Channel;
    std::int32_t Sequence;
    // With the header, 412 data bits make 500 bits and 84 characters, sent as 60 and 24; 633 make
    // 121 characters, sent as 60, 60 and 1.
    std::size_t DataBits;  // 412: two fragments, 633: three, 0: one sentence
  };
  const TSource Sources[] = {
      {992000001, false, 'A', 1, 412},  // 0 P
      {992000002, false, 'A', 2, 412},  // 1 Q: another id
      {992000003, true, 'A', 1, 412},   // 2 R: P's id and channel, but VDO
      {992000004, false, 'B', 1, 412},  // 3 S: P's id on the other channel
      {992000005, false, 'A', 1, 633},  // 4 T: P's key, three fragments
      {992000006, false, 'A', 1, 412},  // 5 U: P's key, another message
      {992000007, false, 'A', 0, 0},    // 6 V: a single sentence
  };
  std::vector<std::vector<std::string>> Lines;
  for (const TSource& S : Sources)
    Lines.push_back(AIS_Sentences(Msg6Bits(S.MMSI, S.DataBits), S.Own, S.Channel, S.Sequence));
  // The steps below index into Lines with fixed fragment numbers, so the counts are checked before
  // any of them is used.
  ASSERT_EQ(Lines[0].size(), 2u);
  ASSERT_EQ(Lines[4].size(), 3u);
  ASSERT_EQ(Lines[6].size(), 1u);

  using A = TAIS_Assembler;
  struct TStep {
    std::size_t Source, Fragment;  // Lines[Source][Fragment]
    std::int64_t Now;
    // asRefused does not always mean that the line was ignored. When U's first fragment arrives on
    // P's key, it is returned for the old set that was dropped, yet the new fragment is kept:
    // Pending stays 1 and U's second fragment completes the message.
    A::TResult Result;
    const char* Reason;  // for asRefused
    // Incomplete sets held after the step. It shows whether a refusal dropped a set or left it in
    // place, which the result alone does not tell.
    std::size_t Pending;
  };
  const struct {
    const char* What;
    std::vector<TStep> Steps;
  } Dialogues[] = {
      {"two fragments in order", {{0, 0, 0, A::asPending, "", 1}, {0, 1, 10, A::asMessage, "", 0}}},
      {"two messages interleaved by sequential id",
       {{0, 0, 0, A::asPending, "", 1},
        {1, 0, 10, A::asPending, "", 2},
        {0, 1, 20, A::asMessage, "", 1},
        {1, 1, 30, A::asMessage, "", 0}}},
      {"VDM and VDO with the same id and channel kept apart",
       {{0, 0, 0, A::asPending, "", 1},
        {2, 0, 10, A::asPending, "", 2},
        {0, 1, 20, A::asMessage, "", 1},
        {2, 1, 30, A::asMessage, "", 0}}},
      {"the same id on both channels kept apart",
       {{0, 0, 0, A::asPending, "", 1},
        {3, 0, 10, A::asPending, "", 2},
        {3, 1, 20, A::asMessage, "", 1},
        {0, 1, 30, A::asMessage, "", 0}}},
      {"a single sentence between fragments leaves the set alone",
       {{0, 0, 0, A::asPending, "", 1}, {6, 0, 10, A::asMessage, "", 1}, {0, 1, 20, A::asMessage, "", 0}}},
      {"a fragment out of order drops its set, and the one it skipped finds none",
       {{4, 0, 0, A::asPending, "", 1},
        {4, 2, 10, A::asRefused, "out of order", 0},
        {4, 1, 20, A::asRefused, "without the fragments before it", 0}}},
      {"a fragment repeated drops its set",
       {{4, 0, 0, A::asPending, "", 1},
        {4, 1, 10, A::asPending, "", 1},
        {4, 1, 20, A::asRefused, "out of order", 0}}},
      {"a fragment of another count drops the set",
       {{4, 0, 0, A::asPending, "", 1}, {0, 1, 10, A::asRefused, "out of order", 0}}},
      {"a new first fragment replaces an incomplete set",
       {{0, 0, 0, A::asPending, "", 1},
        {5, 0, 10, A::asRefused, "dropped", 1},
        {5, 1, 20, A::asMessage, "", 0}}},
      {"a last fragment without its first", {{0, 1, 0, A::asRefused, "without the fragments before it", 0}}},
      {"a fragment after the time-out does not complete the old set",
       {{0, 0, 0, A::asPending, "", 1}, {0, 1, 5000, A::asRefused, "", 0}}},
  };
  for (const auto& D : Dialogues) {
    SCOPED_TRACE(D.What);
    // A new assembler for each dialogue, so that sets left incomplete by one cannot affect the
    // next.
    TAIS_Assembler Assembler;
    for (std::size_t i = 0; i < D.Steps.size(); ++i) {
      const TStep& S = D.Steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + Lines[S.Source][S.Fragment]);
      TAIS_Message M;
      std::string Reason;
      const A::TResult Got = Assembler.Add(Lines[S.Source][S.Fragment], S.Now, M, Reason);
      EXPECT_EQ(Got, S.Result) << Reason;
      // The MMSI lies in the first fragment, while S names the source of the last one. As each
      // source has its own MMSI, a set put together from two messages would show up here.
      if (Got == A::asMessage) {
        EXPECT_EQ(M.MMSI, Sources[S.Source].MMSI);
        EXPECT_EQ(M.Own, Sources[S.Source].Own);
        EXPECT_EQ(M.Channel, Sources[S.Source].Channel);
        ASSERT_TRUE(M.Msg6);
        EXPECT_EQ(M.Msg6->DataHex, DataHex(Sources[S.Source].DataBits));
      }
      if (S.Result == A::asRefused) {
        EXPECT_NE(Reason.find(S.Reason), std::string::npos) << Reason;
      }
      EXPECT_EQ(Assembler.Pending(), S.Pending);
    }
  }
}

TEST(AISAssembler, ExpireDropsSetsWhoseLastFragmentIsTooOld) {
  // The two messages have different ids, so both sets can wait side by side. Their unlike lengths
  // let one of them receive another fragment and still be incomplete.
  const std::vector<std::string> Two = AIS_Sentences(Msg6Bits(992000001, 412), false, 'A', 1);
  const std::vector<std::string> Three = AIS_Sentences(Msg6Bits(992000002, 633), false, 'A', 2);
  ASSERT_EQ(Two.size(), 2u);
  ASSERT_EQ(Three.size(), 3u);
  // A time-out of 500 instead of the default, so the ages below can be followed by hand.
  TAIS_Assembler Assembler(500);
  TAIS_Message M;
  std::string Reason;

  EXPECT_EQ(Assembler.Add(Two[0], 1000, M, Reason), TAIS_Assembler::asPending);
  EXPECT_EQ(Assembler.Add(Three[0], 1000, M, Reason), TAIS_Assembler::asPending);
  EXPECT_EQ(Assembler.Add(Three[1], 1400, M, Reason), TAIS_Assembler::asPending);  // keeps its set young
  EXPECT_EQ(Assembler.Expire(1500), 0);  // exactly as old as the time-out is not older
  EXPECT_EQ(Assembler.Pending(), 2u);
  // The age counts from the last fragment. At 1501 the first set is 501 old and goes; the second
  // had a fragment at 1400, is 101 old and stays.
  EXPECT_EQ(Assembler.Expire(1501), 1);
  EXPECT_EQ(Assembler.Pending(), 1u);
  // Its set is gone, so the second fragment alone cannot complete anything and must not start a
  // set either.
  EXPECT_EQ(Assembler.Add(Two[1], 1502, M, Reason), TAIS_Assembler::asRefused);
  // Completes although its first fragment came 502 before: only the 102 since the fragment at 1400
  // count.
  EXPECT_EQ(Assembler.Add(Three[2], 1502, M, Reason), TAIS_Assembler::asMessage) << Reason;
  EXPECT_EQ(M.MMSI, 992000002u);
  EXPECT_EQ(Assembler.Pending(), 0u);
  // With nothing pending there is nothing to drop, however late it is.
  EXPECT_EQ(Assembler.Expire(100000), 0);
}

// ---- Words ------------------------------------------------------------------------------------------

TEST(AISWords, PositionsInDegreesAndMinutes) {
  const struct {
    // In 1/10000 of a minute: 32701234 is 54 * 600000 + 301234, so 54 degrees and 30.1234 minutes.
    // At -1 the degrees and whole minutes are 0, so the letter has to follow the sign of the value
    // and not that of the degrees.
    std::int32_t Value;
    // The degree sign is the single byte 0xB0. The literals are split after it because a hex
    // escape takes in every hex digit that follows, and "\xB030" would be read as one number.
    const char* Lat;
    const char* Lon;
  } Rows[] = {
      {32701234,
       "54\xB0"
       "30.1234'N",
       "054\xB0"
       "30.1234'E"},
      {-14362016,
       "23\xB0"
       "56.2016'S",
       "023\xB0"
       "56.2016'W"},
      {0,
       "00\xB0"
       "00.0000'N",
       "000\xB0"
       "00.0000'E"},
      {-1,
       "00\xB0"
       "00.0001'S",
       "000\xB0"
       "00.0001'W"},
      {90 * 600000,
       "90\xB0"
       "00.0000'N",
       "090\xB0"
       "00.0000'E"},
      {-108000000, nullptr,
       "180\xB0"
       "00.0000'W"},
      {AIS_LAT_NA, "not available", nullptr},
      {AIS_LON_NA, nullptr, "not available"},
  };
  for (const auto& R : Rows) {
    SCOPED_TRACE(R.Value);
    // A null text means the value is not checked as a latitude, either because it is out of range
    // for one, like -108000000, or because it is the code for the other axis.
    if (R.Lat) {
      EXPECT_EQ(AIS_LatitudeText(R.Value), R.Lat);
    }
    if (R.Lon) {
      EXPECT_EQ(AIS_LongitudeText(R.Value), R.Lon);
    }
  }
}

}  // namespace
}  // namespace tidewren
