// The JSON line of "tidewren-cli listen --json" and the air check, byte for byte: members in order, texts
// as UTF-8 with JSON's escapes, numbers as their shortest exact form, "not available" as null.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "device/uQB.AisJson.h"

namespace tidewren {
namespace {

// Compares AIS_Json with literal strings for three messages: one with the common members alone,
// one that adds the members of Msg21, and one that adds those of Msg6 with a nested monitor
// object. The text member is part of the comparison, so new wording in the message description
// fails here too. The second test drives TJsonWriter directly, to reach control characters and
// non-finite numbers.
TEST(AisJson, EachKindOfMessageAsOneLine) {
  TAIS_Message Position;
  Position.Channel = 'B';
  Position.Id = 1;
  Position.MMSI = 211000001;

  TAIS_Message Aid;
  Aid.Own = true;
  Aid.Id = 21;
  Aid.MMSI = 992111111;
  TAIS_Msg21& M = Aid.Msg21.emplace();
  M.MMSI = Aid.MMSI;
  M.AtoNType = 1;
  M.Name = "PIER \"A\\B\"";
  // Latitude counts in 1/10000 minute: 32595200 / 600000 = 54.325333..., the number expected in
  // the JSON, while the text shows degrees and minutes.
  M.Latitude = 32595200;  // 54°19.5200'N
  M.Longitude = AIS_LON_NA;
  M.TimeStamp = 60;
  // 0xE3 is 111 00 01 1 in binary: page, RACON, light, alarm. The JSON gives the raw byte too, as
  // 227.
  M.Status = TAIS_AtoNStatus{0xE3};  // page 7: RACON none, light on, alarm
  M.Virtual = false;

  TAIS_Message Monitor;
  Monitor.Channel = 'A';
  Monitor.Id = 6;
  Monitor.MMSI = 992111111;
  TAIS_Msg6& Six = Monitor.Msg6.emplace();
  Six.DestMMSI = 2190000;
  Six.DAC = 235;
  Six.FI = 10;
  Six.DataBits = 48;
  Six.DataHex = "F70000000000";
  TAIS_AtoNMonitor& Mon = Six.Monitor.emplace();
  // Voltages count in steps of 0.05 V: 247 * 0.05 = 12.35. The external ones stay 0 and print as
  // 0.00 V in the text but as plain 0 in the JSON.
  Mon.VoltInternal = 247;
  Mon.Light = alOn;

  const struct {
    const char* What;
    const TAIS_Message& Message;
    std::string Json;
  } rows[] = {
      {"a kind decoded as far as its MMSI", Position,
       R"({"own":false,"channel":"B","id":1,"mmsi":211000001,"text":"1 from 211000001"})"},
      {"an AtoN report with quotes in its name and its longitude not available", Aid,
       "{\"own\":true,\"channel\":null,\"id\":21,\"mmsi\":992111111,"
       "\"text\":\"21 AtoN 992111111 \\\"PIER \\\"A\\\\B\\\"\\\", 1: Reference point, 54\xC2\xB0"
       "19.5200'N not available, light on, RACON none, ALARM (message ends early)\","
       "\"name\":\"PIER \\\"A\\\\B\\\"\",\"type\":1,\"type_text\":\"1: Reference point\","
       "\"latitude\":54.32533333333333,\"longitude\":null,\"time_stamp\":60,\"status\":227,\"light\":\"on\","
       "\"racon\":\"none\",\"alarm\":true,\"virtual\":false}"},
      {"monitoring data as an object of its own", Monitor,
       "{\"own\":false,\"channel\":\"A\",\"id\":6,\"mmsi\":992111111,\"text\":\"6 from 992111111 to "
       "002190000, "
       "AtoN monitoring: supply 12.35 V, external 0.00 V / 0.00 V, light on, RACON "
       "none\",\"dest_mmsi\":2190000,"
       "\"sequence\":0,\"retransmit\":false,\"dac\":235,\"fi\":10,\"data_bits\":48,\"data_hex\":"
       "\"F70000000000\","
       "\"monitor\":{\"supply_v\":12.35,\"external1_v\":0,\"external2_v\":0,\"racon\":\"none\",\"light\":"
       "\"on\","
       "\"alarm\":false,\"digital_inputs\":0,\"off_position\":false}}"},
  };
  for (const auto& row : rows) EXPECT_EQ(AIS_Json(row.Message), row.Json) << row.What;
}

TEST(AisJson, WriterEscapesTextAndNamesNoNumber) {
  std::string Line = "x";
  // The writer appends to Line and keeps the x already there.
  TJsonWriter W(Line);
  // 0x7F goes out unescaped, and 0xE9 is taken as Latin-1 and becomes the two UTF-8 bytes C3 A9.
  W.Text("t", std::string("\x01\t\n\r\b\f\x7F\xE9", 8));
  W.Number("nan", std::nan(""));
  W.Number("inf", std::numeric_limits<double>::infinity());
  W.Number("small", 1e-7);
  W.Open("o");
  W.Int("i", -5);
  W.Close();
  W.Null("n");
  W.End();
  EXPECT_EQ(Line,
            "x{\"t\":\"\\u0001\\t\\n\\r\\b\\f\x7F\xC3\xA9\",\"nan\":null,\"inf\":null,\"small\":1e-07,"
            "\"o\":{\"i\":-5},\"n\":null}");
}

}  // namespace
}  // namespace tidewren
