/*
 * Writes a decoded AIS message as a JSON object on one line. TJsonWriter appends directly to the
 * caller's string, and every member goes through Key, which uses FFirst to place the commas.
 * AIS_JsonMembers adds members without opening or ending the object, so a caller can put its own
 * beside them; AIS_Json is the plain case. Nothing checks the nesting: each Open needs its Close,
 * and End comes last.
 */
#include "device/uQB.AisJson.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "device/uQB.AirCheck.h"

namespace tidewren {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendString(std::string& AOut, std::string_view ALatin1) {
  AOut += '"';
  for (const char c : ALatin1) {
    // Where plain char is signed, 0xE9 would be negative and miss the test for 0x80 and above,
    // hence the cast.
    const auto Byte = static_cast<unsigned char>(c);
    if (Byte >= 0x80) {
      // Latin-1 is the first 256 code points: two bytes of UTF-8 each.
      AOut += static_cast<char>(0xC0 | (Byte >> 6));
      // The low six bits go into the second byte: 0xE9 becomes 0xC3 0xA9.
      AOut += static_cast<char>(0x80 | (Byte & 0x3F));
      continue;
    }
    if (Byte >= 0x20 && c != '"' && c != '\\') {
      AOut += c;
      continue;
    }
    // Only quotes, backslashes and control characters get this far, and all their escapes begin
    // with a backslash.
    AOut += '\\';
    switch (c) {
      case '"':
      case '\\':
        AOut += c;
        break;
      case '\b':
        AOut += 'b';
        break;
      case '\f':
        AOut += 'f';
        break;
      case '\n':
        AOut += 'n';
        break;
      case '\r':
        AOut += 'r';
        break;
      case '\t':
        AOut += 't';
        break;
      default:
        AOut += "u00";
        AOut += kHex[Byte >> 4];
        AOut += kHex[Byte & 0xF];
    }
  }
  AOut += '"';
}

template <typename T>
void AppendNumber(std::string& AOut, T AValue) {
  // std::to_chars ignores the locale, so the decimal sign is a point as JSON demands, and a double
  // gets the shortest text that reads back to the same value. It writes no terminator; Result.ptr
  // marks the end.
  char Buffer[32];
  const auto Result = std::to_chars(Buffer, Buffer + sizeof Buffer, AValue);
  AOut.append(Buffer, Result.ptr);
}

// Degrees from the message's 1/10,000 minute; null where the message said "not available".
void Degrees(TJsonWriter& W, std::string_view AKey, std::int32_t AValue, std::int32_t ANotAvailable) {
  // The marker value is tested before scaling, or it would come out as a position. A degree has 60
  // * 10,000 units, so 31200000 becomes 52.
  if (AValue == ANotAvailable)
    W.Null(AKey);
  else
    W.Number(AKey, static_cast<double>(AValue) / 600000.0);
}

double Volts(std::int32_t ASteps) {
  // Through hundredths, so 247 steps print as 12.35 rather than 12.350000000000001.
  return static_cast<double>(ASteps * 5) / 100.0;
}

void Put(TJsonWriter& W, std::string_view AKey, const std::optional<std::int32_t>& AValue) {
  // An absent value leaves out its key altogether, which lets a reader tell "not sent" from the
  // null that Degrees writes for "not available".
  if (AValue) W.Int(AKey, *AValue);
}

void Put(TJsonWriter& W, std::string_view AKey, const std::optional<bool>& AValue) {
  if (AValue) W.Bool(AKey, *AValue);
}

void Msg21Members(TJsonWriter& W, const TAIS_Msg21& M) {
  if (M.Name) W.Text("name", M.FullName());
  if (M.AtoNType) {
    W.Int("type", *M.AtoNType);
    W.Text("type_text", AtoNTypeText(*M.AtoNType));
  }
  Put(W, "position_accuracy", M.PositionAccuracy);
  if (M.Latitude) Degrees(W, "latitude", *M.Latitude, AIS_LAT_NA);
  if (M.Longitude) Degrees(W, "longitude", *M.Longitude, AIS_LON_NA);
  Put(W, "dim_a", M.DimA);
  Put(W, "dim_b", M.DimB);
  Put(W, "dim_c", M.DimC);
  Put(W, "dim_d", M.DimD);
  Put(W, "epfs", M.EPFS);
  Put(W, "time_stamp", M.TimeStamp);
  Put(W, "off_position", M.OffPosition);
  if (M.Status) {
    // The raw status is written for every page, since the decoded members below exist only for
    // page 7.
    W.Int("status", M.Status->Raw);
    if (M.Status->Page7()) {
      W.Text("light", AIS_LightText(M.Status->Light()));
      W.Text("racon", AIS_RaconText(M.Status->Racon()));
      W.Bool("alarm", M.Status->Alarm());
    }
  }
  Put(W, "raim", M.RAIM);
  Put(W, "virtual", M.Virtual);
  Put(W, "assigned", M.Assigned);
}

void Msg6Members(TJsonWriter& W, const TAIS_Msg6& M) {
  W.Int("dest_mmsi", M.DestMMSI);
  W.Int("sequence", M.SequenceNumber);
  W.Bool("retransmit", M.Retransmit);
  W.Int("dac", M.DAC);
  W.Int("fi", M.FI);
  W.Int("data_bits", M.DataBits);
  W.Text("data_hex", M.DataHex);
  // The raw data has been written by now, so data_hex is there with or without a decoded monitor
  // object.
  if (!M.Monitor) return;
  const TAIS_AtoNMonitor& Mon = *M.Monitor;
  W.Open("monitor");
  W.Number("supply_v", Volts(Mon.VoltInternal));
  W.Number("external1_v", Volts(Mon.VoltExternal1));
  W.Number("external2_v", Volts(Mon.VoltExternal2));
  W.Text("racon", AIS_RaconText(Mon.Racon));
  W.Text("light", AIS_LightText(Mon.Light));
  W.Bool("alarm", Mon.Alarm);
  W.Int("digital_inputs", Mon.DigitalInputs);
  W.Bool("off_position", Mon.OffPosition);
  W.Close();
}

}  // namespace

TJsonWriter::TJsonWriter(std::string& AOut) : FOut(AOut) {
  FOut += '{';
}

void TJsonWriter::Key(std::string_view AKey) {
  if (!FFirst) FOut += ',';
  FFirst = false;
  AppendString(FOut, AKey);
  FOut += ':';
}

void TJsonWriter::Text(std::string_view AKey, std::string_view ALatin1) {
  Key(AKey);
  AppendString(FOut, ALatin1);
}

void TJsonWriter::Int(std::string_view AKey, std::int64_t AValue) {
  Key(AKey);
  AppendNumber(FOut, AValue);
}

void TJsonWriter::Number(std::string_view AKey, double AValue) {
  Key(AKey);
  // JSON has no notation for infinity or NaN.
  if (std::isfinite(AValue))
    AppendNumber(FOut, AValue);
  else
    FOut += "null";
}

void TJsonWriter::Bool(std::string_view AKey, bool AValue) {
  Key(AKey);
  FOut += AValue ? "true" : "false";
}

void TJsonWriter::Null(std::string_view AKey) {
  Key(AKey);
  FOut += "null";
}

void TJsonWriter::Open(std::string_view AKey) {
  Key(AKey);
  FOut += '{';
  // The nested object's first member must not get a comma.
  FFirst = true;
}

void TJsonWriter::Close() {
  FOut += '}';
  // The parent already holds this nested object, so its next member needs a comma even if the
  // nested one was empty. That is why one flag is enough for any depth.
  FFirst = false;
}

void TJsonWriter::End() {
  FOut += '}';
}

void AIS_JsonMembers(TJsonWriter& W, const TAIS_Message& AMessage) {
  W.Bool("own", AMessage.Own);
  // A zero character means no channel. The view covers just the one char inside AMessage, so no
  // terminator is needed.
  if (AMessage.Channel != 0)
    W.Text("channel", std::string_view(&AMessage.Channel, 1));
  else
    W.Null("channel");
  W.Int("id", AMessage.Id);
  W.Int("mmsi", AMessage.MMSI);
  W.Text("text", AIS_Describe(AMessage));
  if (AMessage.Msg21) Msg21Members(W, *AMessage.Msg21);
  if (AMessage.Msg6) Msg6Members(W, *AMessage.Msg6);
}

std::string AIS_Json(const TAIS_Message& AMessage) {
  std::string Line;
  TJsonWriter W(Line);
  AIS_JsonMembers(W, AMessage);
  // W writes into Line itself, so the closing brace must be added before Line is returned.
  W.End();
  return Line;
}

}  // namespace tidewren
