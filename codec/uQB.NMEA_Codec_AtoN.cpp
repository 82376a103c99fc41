/*
 * Converts between the device's text sentences and the program's records. Inbound, Extract_NMEA
 * checks the framing, splits the line at its commas, classifies it and verifies the checksum; the
 * packet function for that kind then picks values by field position. Outbound, the setters and
 * queries build a comma-separated body that NMEA_Sentence frames. Nothing is kept between calls.
 * The packet functions count on the field list as Extract_NMEA lays it out: address first,
 * checksum digits last.
 */
#include "codec/uQB.NMEA_Codec_AtoN.h"

#include <charconv>
#include <cstddef>
#include <limits>

namespace tidewren {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// XOR of the bytes between "$" and "*", both excluded: "AB" gives 0x41 ^ 0x42 = 0x03.
std::uint8_t Checksum(std::string_view body) {
  std::uint8_t sum = 0;
  // std::string chars may be signed; only the byte value enters the checksum.
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  return sum;
}

// Data[item] is not range-checked here, so every packet function compares Data.size() with its
// layout before calling this.
std::int32_t IntField(const std::vector<std::string>& Data, std::size_t item, std::int32_t failure) {
  std::int32_t value = 0;
  return NMEA_ToInt32(Data[item], value) ? value : failure;
}

// The bootloader puts a short tag in front of every value; it is dropped by length, not matched.
std::string DropTag(const std::string& value, std::size_t tag) {
  // A value no longer than its tag gives an empty string, where substr would throw if the value
  // were shorter. With a tag of 3, "abc1.2" leaves "1.2".
  return value.size() > tag ? value.substr(tag) : std::string();
}

std::string Num(std::int32_t value) {
  return std::to_string(value);
}

}  // namespace

// Devices send plain decimal, so anything else (blanks, "+", a hex prefix, trailing text, more than 32
// bits) is treated as garbage, not guessed at.
bool NMEA_ToInt32(std::string_view AField, std::int32_t& AValue) {
  const char* last = AField.data() + AField.size();
  std::int32_t parsed = 0;
  const auto [end, ec] = std::from_chars(AField.data(), last, parsed, 10);
  // Both tests are needed: from_chars reads "12x" as 12 without an error and merely stops at the
  // "x". AValue is written only on success, so a caller's preset value survives a failure.
  if (ec != std::errc() || end != last) return false;
  AValue = parsed;
  return true;
}

// Bytes outside 0x20..0x7E become their hex code, so a CR shows as "<0D>". A literal "<" passes
// unchanged, so the text is for reading and cannot be turned back reliably.
std::string NMEA_Printable(std::string_view ABytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string Text;
  Text.reserve(ABytes.size());
  for (const char c : ABytes) {
    const auto Byte = static_cast<unsigned char>(c);
    if (Byte >= 0x20 && Byte <= 0x7E) {
      Text += c;
    } else {
      Text += '<';
      Text += kHex[Byte >> 4];
      Text += kHex[Byte & 0xF];
      Text += '>';
    }
  }
  return Text;
}

// The body comes without "$" and the result has no line end: "AB" becomes "$AB*03". Extract_NMEA
// and Test_NMEA_Checksum count a closing CR, so they take such a sentence only once one is
// appended.
std::string NMEA_Sentence(std::string_view send) {
  const std::uint8_t sum = Checksum(send);
  std::string out;
  out.reserve(send.size() + 4);
  out += '$';
  out += send;
  out += '*';
  out += kHex[sum >> 4];
  out += kHex[sum & 0x0F];
  return out;
}

bool Test_NMEA_Checksum(std::string_view Sentence) {
  // "$", "*", two digits and the terminator: anything shorter has no checksum to compare.
  const std::size_t L = Sentence.size();
  if (L < 5) return false;
  // Of the L characters, "$", "*", two digits and the CR are left out. With L = 20 the sum covers
  // indices 1 to 15 and the "*" stands at 16.
  const std::uint8_t sum = Checksum(Sentence.substr(1, L - 5));
  // The digits are compared as characters, so lower-case hex does not match.
  return Sentence[L - 3] == kHex[sum >> 4] && Sentence[L - 2] == kHex[sum & 0x0F];
}

TNMEA_Typ Extract_NMEA(std::string_view InputStr, std::vector<std::string>& Output) {
  Output.clear();
  const std::size_t L = InputStr.size();
  // Also keeps L - 4 and the other unsigned offsets below from wrapping round.
  if (L < 16) return nmNONE_NMEA;
  if (InputStr[0] != '$' || InputStr[L - 4] != '*' || InputStr[L - 1] != '\r') return nmNONE_NMEA;

  std::string field;
  for (char c : InputStr.substr(0, L - 4)) {
    if (c == ',') {
      Output.push_back(std::move(field));
      // A moved-from string has an unspecified value, so it is emptied before the next field is
      // collected.
      field.clear();
    } else {
      field += c;
    }
  }
  Output.push_back(std::move(field));
  // The checksum digits become the last field, and the size checks in the packet functions count
  // them.
  Output.emplace_back(InputStr.substr(L - 3, 2));

  if (Output.size() < 3) return nmNONE_NMEA;

  const std::string& address = Output[0];
  const std::string& group = Output[1];
  const std::string& keyword = Output[2];
  TNMEA_Typ kind = nmNONE_NMEA;
  if (address == "$RUZU") {
    if (group == "RES") {
      // The keyword "MMSI" gives nmVER and "VER" gives nmVER2, in step with what NMEA_GetVER and
      // NMEA_GetVER2 request.
      if (keyword == "ACK")
        kind = nmACK;
      else if (keyword == "NACK")
        kind = nmNACK;
      else if (keyword == "ACCU")
        kind = nmACCU;
      else if (keyword == "MMSI")
        kind = nmVER;
      else if (keyword == "VER")
        kind = nmVER2;
    } else if (group == "BOO") {
      if (keyword == "DEVICE") kind = nmBOO;
    }
  } else if (address == "$AIAID") {
    kind = nmAID;
  } else if (address == "$AIACF") {
    kind = nmACF;
  } else if (address == "$AIACG") {
    kind = nmACG;
  } else if (address == "$AICBR") {
    kind = nmCBR;
  }

  // Output stays filled even when the checksum fails, so callers must go by the returned kind.
  if (kind != nmNONE_NMEA && !Test_NMEA_Checksum(InputStr)) kind = nmNONE_NMEA;
  return kind;
}

// Seven fields is the layout NMEA_SetAID writes, checksum included; field 3 is its second MMSI.
TNMEA_AID AID_Packet(const std::vector<std::string>& Data) {
  TNMEA_AID r;
  if (Data.size() < 7) return r;
  r.MMSI = IntField(Data, 3, 0);
  return r;
}

TNMEA_ACF ACF_Packet(const std::vector<std::string>& Data) {
  TNMEA_ACF r;
  if (Data.size() < 17) return r;
  // MMSI stays 0: every reader of this record takes the type only.
  r.Typ = IntField(Data, 13, 0);
  return r;
}

TNMEA_ACG ACG_Packet(const std::vector<std::string>& Data) {
  TNMEA_ACG r;
  if (Data.size() < 11) return r;
  r.MMSI = IntField(Data, 1, 0);
  r.Name = Data[7];
  return r;
}

TNMEA_CBR CBR_Packet(const std::vector<std::string>& Data) {
  TNMEA_CBR r;
  if (Data.size() < 15) return r;
  r.MMSI = IntField(Data, 1, 0);
  // An unreadable slot value becomes -1, which keeps it distinct from a genuine 0.
  r.UTC_min_A = IntField(Data, 5, -1);
  r.StartSLot_A = IntField(Data, 6, -1);
  r.Interval_A = IntField(Data, 7, -1);
  r.UTC_min_B = IntField(Data, 10, -1);
  r.StartSLot_B = IntField(Data, 11, -1);
  r.Interval_B = IntField(Data, 12, -1);
  return r;
}

TNMEA_ACCU ACCU_Packet(const std::vector<std::string>& Data) {
  TNMEA_ACCU r;
  // Set before the size check, so a short reply also reports -1 for both.
  r.Voltage = -1.0L;
  r.Level = -1;
  if (Data.size() < 9) return r;
  const std::int32_t AccuCharge = IntField(Data, 3, -1);
  const std::int32_t AccuCapacity = IntField(Data, 4, -1);
  const std::int32_t AccuVolt_i = IntField(Data, 7, -1);

  if (AccuVolt_i >= 0) r.Voltage = AccuVoltsFromHundredths(AccuVolt_i);
  // Skips a zero capacity, which would divide by zero, and an unreadable one; Level then stays -1.
  // A charge of 450 with a capacity of 600 gives 45000 / 600 = 75.
  if (AccuCapacity > 0) {
    // In 64 bits: charge x 100 can overflow int32, and over a tiny capacity so can the quotient.
    const std::int64_t level = static_cast<std::int64_t>(AccuCharge) * 100 / AccuCapacity;
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    // A charge of 2000000000 over a capacity of 1 gives 200000000000, which is held at 2147483647.
    r.Level = static_cast<std::int32_t>(level < lo ? lo : (level > hi ? hi : level));
  }
  return r;
}

TNMEA_BOOTL BOO_Packet(const std::vector<std::string>& Data) {
  TNMEA_BOOTL r;
  if (Data.size() < 10) return r;
  r.PartNo = DropTag(Data[3], 3);
  r.HW_Rev = DropTag(Data[4], 3);
  r.BL_Ver = DropTag(Data[5], 3);
  r.SW_Ver = DropTag(Data[6], 3);
  r.Date = DropTag(Data[7], 5);
  r.SNR = DropTag(Data[8], 4);
  return r;
}

TNMEA_VER VER_Packet(const std::vector<std::string>& Data) {
  TNMEA_VER r;
  if (Data.size() < 8) return r;
  r.SW_Ver = Data[5];
  return r;
}

TNMEA_VER2 VER2_Packet(const std::vector<std::string>& Data) {
  TNMEA_VER2 r;
  if (Data.size() < 14) return r;
  r.SNO = Data[8];
  r.PN = Data[9];
  r.SW_Ver = Data[10];
  r.HW_Ver = Data[11];
  r.ProdDate = Data[12];
  return r;
}

std::string NMEA_SetAID(const TNMEA_AID& Data) {
  return NMEA_Sentence("AIAID," + Num(Data.MMSI) + ",1," + Num(Data.MMSI) + ",R,C");
}

// Differs from NMEA_SetAID only in the third field, 0 instead of 1.
std::string NMEA_DelAID(const TNMEA_AID& Data) {
  return NMEA_Sentence("AIAID," + Num(Data.MMSI) + ",0," + Num(Data.MMSI) + ",R,C");
}

std::string NMEA_SetACF(const TNMEA_ACF& Data) {
  // 2087 and 2088 are the channel numbers of AIS 1 and AIS 2.
  return NMEA_Sentence("AIACF," + Num(Data.MMSI) + ",1,,,,,0,2087,2088,2087,2088,1," + Num(Data.Typ) +
                       ",0,C");
}

std::string NMEA_SetACG(const TNMEA_ACG& Data) {
  // The name goes out verbatim; checking and upper-casing it is the caller's job.
  return NMEA_Sentence("AIACG," + Num(Data.MMSI) + ",0,0,1,0,1," + Data.Name + ",0000000000,C");
}

// The values land where CBR_Packet reads them, fields 5 to 7 and 10 to 12, so the two must change
// together.
std::string NMEA_SetCBR(const TNMEA_CBR& Data) {
  // 21: the broadcast configured is the aid-to-navigation report.
  return NMEA_Sentence("AICBR," + Num(Data.MMSI) + ",21,0,24," + Num(Data.UTC_min_A) + "," +
                       Num(Data.StartSLot_A) + "," + Num(Data.Interval_A) + ",0,24," + Num(Data.UTC_min_B) +
                       "," + Num(Data.StartSLot_B) + "," + Num(Data.Interval_B) + ",C");
}

std::string NMEA_GetAID() {
  return NMEA_Sentence("AIAIQ,AID");
}
std::string NMEA_GetACF() {
  return NMEA_Sentence("AIAIQ,ACF");
}
std::string NMEA_GetACG() {
  return NMEA_Sentence("AIAIQ,ACG");
}
std::string NMEA_GetCBR() {
  return NMEA_Sentence("AIAIQ,CBR");
}
std::string NMEA_GetACCU() {
  return NMEA_Sentence("RUZU,GET,ACCU");
}
std::string NMEA_GetVER() {
  return NMEA_Sentence("RUZU,GET,MMSI");
}
std::string NMEA_GetVER2() {
  return NMEA_Sentence("RUZU,GET,VER");
}

}  // namespace tidewren
