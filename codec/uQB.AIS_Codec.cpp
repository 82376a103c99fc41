/*
 * Turns VDM and VDO sentences into AIS messages and back. Inbound, TAIS_Assembler::Add parses a
 * line, joins the payloads of a fragmented message, removes the six-bit armour and hands the bits
 * to AIS_Decode, which reads the id and MMSI of a message and the full layout only for ids 6 and
 * 21. Outbound, an encoder builds the bits, and AIS_Sentences armours them and cuts them into
 * sentences. Between these steps a message is a vector holding one bit per element, most
 * significant bit first. Only the assembler keeps state between calls.
 */
#include "codec/uQB.AIS_Codec.h"

#include <cstdlib>

#include "codec/uQB.NMEA_Codec_AtoN.h"

namespace tidewren {

namespace {

// The fixed fields take 272 bits and a full extension 14 * 6 = 84, together 356, which padding to
// whole bytes brings to 360.
constexpr std::size_t kMsg21MaxBits = 360;
// Sum of the fields ahead of the application data: 6 + 2 + 30 + 2 + 30 + 1 + 1 + 10 + 6.
constexpr std::size_t kMsg6HeaderBits = 88;
constexpr std::size_t kNameChars = 20;
constexpr std::size_t kExtensionChars = 14;
// Sixty armoured characters keep a fragment within the 82 characters a sentence may have.
constexpr std::size_t kFragmentChars = 60;

std::string_view WithoutLineEnd(std::string_view ALine) {
  while (!ALine.empty() && (ALine.back() == '\r' || ALine.back() == '\n')) ALine.remove_suffix(1);
  return ALine;
}

// Keeps empty fields, because a sentence's fields are known by position: "A,,B" gives three
// entries and an empty text gives one. The views point into AText and live only as long as its
// characters do.
std::vector<std::string_view> SplitFields(std::string_view AText) {
  std::vector<std::string_view> Fields;
  std::size_t Start = 0;
  for (;;) {
    const std::size_t Comma = AText.find(',', Start);
    Fields.push_back(
        AText.substr(Start, Comma == std::string_view::npos ? std::string_view::npos : Comma - Start));
    if (Comma == std::string_view::npos) return Fields;
    Start = Comma + 1;
  }
}

// A one-digit field in [ALow, AHigh]; sentences carry nothing longer for these counts.
bool Digit(std::string_view AField, std::int32_t ALow, std::int32_t AHigh, std::int32_t& AValue) {
  if (AField.size() != 1) return false;
  std::int32_t Value = 0;
  if (!NMEA_ToInt32(AField, Value) || Value < ALow || Value > AHigh) return false;
  // Written only on success, so a refused field leaves the caller's value as it was.
  AValue = Value;
  return true;
}

// Reads fields in layout order; Has() tells whether a whole field is still there, so a message cut short
// leaves the fields it lacks unread rather than half-read.
class TBitReader {
 public:
  // The reader keeps a reference, so the bit vector must outlive it.
  explicit TBitReader(const std::vector<std::uint8_t>& ABits) : FBits(ABits) {}

  std::size_t Left() const { return FBits.size() - FPos; }
  // Once a field is missing, every later one is too: the bits left belong to the field that was cut.
  bool Has(std::size_t ACount) {
    if (Left() < ACount) FCut = true;
    return !FCut;
  }

  // Does no bounds check: the caller must have made sure of ACount bits, through Has(), Left() or
  // a size test. Above 32 bits the early ones are shifted out, which is harmless when the call
  // only skips ahead.
  std::uint32_t U(std::size_t ACount) {
    std::uint32_t Value = 0;
    for (std::size_t i = 0; i < ACount; ++i) Value = (Value << 1) | (FBits[FPos++] & 1u);
    return Value;
  }
  // Two's complement of ACount bits, at least 1. If the top bit is set, 2^ACount is subtracted: 28
  // one-bits read as 268435455 - 268435456 = -1. The 64-bit step keeps that subtraction from
  // overflowing.
  std::int32_t S(std::size_t ACount) {
    const std::uint32_t Raw = U(ACount);
    const std::int64_t Signed = (Raw >> (ACount - 1)) != 0
                                    ? static_cast<std::int64_t>(Raw) - (std::int64_t{1} << ACount)
                                    : static_cast<std::int64_t>(Raw);
    return static_cast<std::int32_t>(Signed);
  }
  // Six-bit text: "@" (0) ends the text, trailing blanks are padding too.
  std::string Text(std::size_t AChars) {
    std::string Out;
    bool Ended = false;
    // The loop runs on after the text has ended, so the position always moves by the whole field
    // and the next field starts at the right bit.
    for (std::size_t i = 0; i < AChars; ++i) {
      const std::uint32_t Code = U(6);
      if (Code == 0) Ended = true;
      // Codes 1 to 31 map to "A" to "_" by adding 64, while 32 to 63 are already their own ASCII
      // codes.
      if (!Ended) Out += static_cast<char>(Code < 32 ? Code + 64 : Code);
    }
    while (!Out.empty() && Out.back() == ' ') Out.pop_back();
    return Out;
  }

 private:
  const std::vector<std::uint8_t>& FBits;
  std::size_t FPos = 0;
  bool FCut = false;
};

// Appends fields in layout order, the counterpart of TBitReader. It knows nothing of the layout,
// so the order and widths of the calls must match those in the decoder.
class TBitWriter {
 public:
  // Only the low ACount bits are written, so a value too large for its field is cut without
  // notice: 9 in 3 bits becomes 1.
  void U(std::uint32_t AValue, std::size_t ACount) {
    for (std::size_t i = ACount; i-- > 0;) FBits.push_back(static_cast<std::uint8_t>((AValue >> i) & 1u));
  }
  // The mask drops the sign extension, so -1 in 28 bits becomes 28 ones. ACount must stay below
  // 32, since a 32-bit shift of 1u is undefined.
  void S(std::int32_t AValue, std::size_t ACount) {
    U(static_cast<std::uint32_t>(AValue) & ((1u << ACount) - 1u), ACount);
  }
  // Writes exactly AChars characters: longer text is cut and shorter text is filled with code 0,
  // which the reader takes as the end of the text.
  void Text(std::string_view AText, std::size_t AChars) {
    for (std::size_t i = 0; i < AChars; ++i) U(i < AText.size() ? SixBit(AText[i]) : 0, 6);
  }
  // Moves the bits out, so this must be the last call on a writer.
  std::vector<std::uint8_t> Take() { return std::move(FBits); }
  std::size_t Size() const { return FBits.size(); }

 private:
  // Lower case is sent as upper case; anything the six-bit set lacks becomes "?" rather than another letter.
  static std::uint32_t SixBit(char AChar) {
    auto Byte = static_cast<unsigned char>(AChar);
    if (Byte >= 'a' && Byte <= 'z') Byte = static_cast<unsigned char>(Byte - 32);
    if (Byte >= 0x40 && Byte <= 0x5F) return Byte - 0x40u;
    if (Byte >= 0x20 && Byte <= 0x3F) return Byte;
    return '?';
  }
  std::vector<std::uint8_t> FBits;
};

// Positions count 1/10000 minute, which makes 60 * 10000 = 600000 per degree. The not-available
// value is accepted on its own because it need not lie within the range.
bool ValidLongitude(std::int32_t ALon) {
  return ALon == AIS_LON_NA || std::abs(ALon) <= 180 * 600000;
}
bool ValidLatitude(std::int32_t ALat) {
  return ALat == AIS_LAT_NA || std::abs(ALat) <= 90 * 600000;
}

// The caller must supply at least 38 bits, since id, repeat and MMSI are read without Has(). After
// that each field is optional, so a short message still decodes with its missing fields unset. A
// position out of range refuses the whole message, by which time AMsg is already partly filled.
bool DecodeMsg21(const std::vector<std::uint8_t>& ABits, TAIS_Msg21& AMsg, std::string& AReason) {
  if (ABits.size() > kMsg21MaxBits) {
    AReason = "message 21 of " + std::to_string(ABits.size()) + " bits is longer than 360";
    return false;
  }
  TBitReader R(ABits);
  R.U(6);
  AMsg.Repeat = static_cast<std::int32_t>(R.U(2));
  AMsg.MMSI = R.U(30);
  if (R.Has(5)) AMsg.AtoNType = static_cast<std::int32_t>(R.U(5));
  if (R.Has(120)) AMsg.Name = R.Text(kNameChars);
  if (R.Has(1)) AMsg.PositionAccuracy = R.U(1) != 0;
  if (R.Has(28)) {
    const std::int32_t Lon = R.S(28);
    if (!ValidLongitude(Lon)) {
      AReason = "longitude " + std::to_string(Lon) + " is outside -180..180 degrees";
      return false;
    }
    AMsg.Longitude = Lon;
  }
  if (R.Has(27)) {
    const std::int32_t Lat = R.S(27);
    if (!ValidLatitude(Lat)) {
      AReason = "latitude " + std::to_string(Lat) + " is outside -90..90 degrees";
      return false;
    }
    AMsg.Latitude = Lat;
  }
  if (R.Has(30)) {
    AMsg.DimA = static_cast<std::int32_t>(R.U(9));
    AMsg.DimB = static_cast<std::int32_t>(R.U(9));
    AMsg.DimC = static_cast<std::int32_t>(R.U(6));
    AMsg.DimD = static_cast<std::int32_t>(R.U(6));
  }
  if (R.Has(4)) AMsg.EPFS = static_cast<std::int32_t>(R.U(4));
  if (R.Has(6)) AMsg.TimeStamp = static_cast<std::int32_t>(R.U(6));
  if (R.Has(1)) AMsg.OffPosition = R.U(1) != 0;
  if (R.Has(8)) AMsg.Status = TAIS_AtoNStatus{static_cast<std::uint8_t>(R.U(8))};
  if (R.Has(1)) AMsg.RAIM = R.U(1) != 0;
  if (R.Has(1)) AMsg.Virtual = R.U(1) != 0;
  if (R.Has(1)) AMsg.Assigned = R.U(1) != 0;
  // Skips the unused bit, so that the extension starts at bit 272.
  if (R.Has(1)) R.U(1);
  // The extension is padded to a whole byte; the padding reads as "@" and ends the text.
  const std::size_t ExtChars = R.Has(6) ? R.Left() / 6 : 0;
  // Padding can amount to a whole character: three extension characters end at bit 290 and are
  // padded to 296, so four are read here and the last, being 0, is dropped.
  if (ExtChars > 0) AMsg.NameExtension = R.Text(ExtChars > kExtensionChars ? kExtensionChars : ExtChars);
  return true;
}

// Keeps the application data as hex whatever its kind, and also decodes it as monitoring data when
// DAC, FI and length fit. If they don't, Monitor stays unset and the message is still accepted.
bool DecodeMsg6(const std::vector<std::uint8_t>& ABits, TAIS_Msg6& AMsg, std::string& AReason) {
  if (ABits.size() < kMsg6HeaderBits) {
    AReason = "message 6 of " + std::to_string(ABits.size()) + " bits is shorter than its 88-bit header";
    return false;
  }
  TBitReader R(ABits);
  R.U(6);
  AMsg.Repeat = static_cast<std::int32_t>(R.U(2));
  AMsg.MMSI = R.U(30);
  AMsg.SequenceNumber = static_cast<std::int32_t>(R.U(2));
  AMsg.DestMMSI = R.U(30);
  AMsg.Retransmit = R.U(1) != 0;
  R.U(1);
  AMsg.DAC = static_cast<std::int32_t>(R.U(10));
  AMsg.FI = static_cast<std::int32_t>(R.U(6));

  static constexpr char kHex[] = "0123456789ABCDEF";
  AMsg.DataBits = static_cast<std::int32_t>(R.Left());
  AMsg.DataHex.clear();
  {
    // A second reader walks the data for the hex dump, leaving R at bit 88 for the monitoring
    // fields below.
    TBitReader Data(ABits);
    Data.U(kMsg6HeaderBits);
    while (Data.Left() > 0) {
      const std::size_t Take = Data.Left() < 4 ? Data.Left() : 4;
      // A short last group is moved to the top of its digit: the two bits 10 become 1000, written
      // "8". DataBits keeps the true length, so padding can be told from data.
      const std::uint32_t Nibble = Data.U(Take) << (4 - Take);
      AMsg.DataHex += kHex[Nibble];
    }
    // Hex digits are kept in pairs, so that the text stands for whole bytes.
    if (AMsg.DataHex.size() % 2 != 0) AMsg.DataHex += '0';
  }

  constexpr std::size_t kMonitorBits = 3 * 10 + 2 + 2 + 1 + 8 + 1;
  // All 44 bits are asked for at once, so monitoring data is decoded whole or not at all.
  if ((AMsg.DAC == 235 || AMsg.DAC == 250) && AMsg.FI == 10 && R.Has(kMonitorBits)) {
    TAIS_AtoNMonitor M;
    M.VoltInternal = static_cast<std::int32_t>(R.U(10));
    M.VoltExternal1 = static_cast<std::int32_t>(R.U(10));
    M.VoltExternal2 = static_cast<std::int32_t>(R.U(10));
    M.Racon = static_cast<TAIS_Racon>(R.U(2));
    M.Light = static_cast<TAIS_Light>(R.U(2));
    M.Alarm = R.U(1) != 0;
    M.DigitalInputs = static_cast<std::uint8_t>(R.U(8));
    M.OffPosition = R.U(1) != 0;
    AMsg.Monitor = M;
  }
  return true;
}

// Splits 1/10000 minutes into degrees and minutes: -44100000 gives 73 degrees and a rest of
// 300000, which is 30.0000 minutes, so with three degree digits and "W" as the negative letter the
// text starts with 073 and ends in 30.0000'W. The degree sign is the single Latin-1 byte B0, not
// UTF-8.
std::string Degrees(std::int32_t AValue, std::int32_t ADegreeDigits, char APositive, char ANegative) {
  const char Hemisphere = AValue < 0 ? ANegative : APositive;
  // Widened before negating, because the smallest 32-bit value has no positive counterpart in 32
  // bits.
  const std::int64_t Abs = AValue < 0 ? -static_cast<std::int64_t>(AValue) : AValue;
  const std::int64_t Deg = Abs / 600000;
  const std::int64_t MinTenThousandths = Abs % 600000;
  std::string D = std::to_string(Deg);
  while (static_cast<std::int32_t>(D.size()) < ADegreeDigits) D.insert(D.begin(), '0');
  std::string Min = std::to_string(MinTenThousandths / 10000);
  if (Min.size() < 2) Min.insert(Min.begin(), '0');
  std::string Frac = std::to_string(MinTenThousandths % 10000);
  while (Frac.size() < 4) Frac.insert(Frac.begin(), '0');
  return D + "\xB0" + Min + "." + Frac + "'" + Hemisphere;
}

}  // namespace

// A quick look at the first six characters only; checksum and fields are left to
// AIS_ParseSentence. Any two capital letters pass as the talker.
bool AIS_IsSentence(std::string_view ALine) {
  if (ALine.size() < 6 || ALine[0] != '!') return false;
  const auto Letter = [](char c) { return (c >= 'A' && c <= 'Z'); };
  if (!Letter(ALine[1]) || !Letter(ALine[2])) return false;
  const std::string_view Kind = ALine.substr(3, 3);
  return Kind == "VDM" || Kind == "VDO";
}

// Checks run from the outside in: form, checksum, field count, then each field. Text is split only
// once its checksum holds. The result is built in a local, so ASentence is untouched when the line
// is refused and only AReason is set.
bool AIS_ParseSentence(std::string_view ALine, TAIS_Sentence& ASentence, std::string& AReason) {
  const std::string_view Line = WithoutLineEnd(ALine);
  if (!AIS_IsSentence(Line)) {
    AReason = "not an AIS sentence";
    return false;
  }
  const std::size_t Star = Line.rfind('*');
  // Exactly two characters must follow the last star.
  if (Star == std::string_view::npos || Star + 3 != Line.size()) {
    AReason = "no checksum";
    return false;
  }
  // The codec's one checksum rule; it expects the one-character line end it is given elsewhere.
  if (!Test_NMEA_Checksum(std::string(Line) + '\r')) {
    AReason = "bad checksum";
    return false;
  }
  const std::vector<std::string_view> F = SplitFields(Line.substr(1, Star - 1));
  if (F.size() != 7) {
    AReason = "has " + std::to_string(F.size()) + " fields instead of 7";
    return false;
  }
  TAIS_Sentence S;
  // The first field has at least five characters here, as AIS_IsSentence found no comma among the
  // first six of the line.
  S.Talker = std::string(F[0].substr(0, 2));
  S.Own = F[0].substr(2) == "VDO";
  // Needed because AIS_IsSentence doesn't look past the sixth character: "!AIVDMX," passes there
  // and is refused here.
  if (F[0].size() != 5) {
    AReason = "bad address field";
    return false;
  }
  if (!Digit(F[1], 1, 9, S.FragmentCount)) {
    AReason = "bad fragment count";
    return false;
  }
  // The count is parsed first because it is the upper limit for the number: fragment 3 of 2 is
  // refused.
  if (!Digit(F[2], 1, S.FragmentCount, S.FragmentNumber)) {
    AReason = "bad fragment number";
    return false;
  }
  if (!F[3].empty()) {
    std::int32_t Seq = 0;
    if (!Digit(F[3], 0, 9, Seq)) {
      AReason = "bad sequential message id";
      return false;
    }
    S.Sequence = Seq;
  }
  if (F[4].size() > 1) {
    AReason = "bad channel";
    return false;
  }
  if (F[4].size() == 1) {
    const char C = F[4][0];
    if (C != 'A' && C != 'B' && C != '1' && C != '2') {
      AReason = "bad channel";
      return false;
    }
    S.Channel = C;
  }
  S.Payload = std::string(F[5]);
  if (S.Payload.empty()) {
    AReason = "empty payload";
    return false;
  }
  if (!Digit(F[6], 0, 5, S.FillBits)) {
    AReason = "fill bits not 0 to 5";
    return false;
  }
  ASentence = std::move(S);
  return true;
}

// Expands each character into six bits and then drops the fill bits from the end. On a bad
// character ABits is left holding the bits decoded so far, so it is of use only when the result is
// true.
bool AIS_Dearmour(std::string_view APayload, std::int32_t AFillBits, std::vector<std::uint8_t>& ABits,
                  std::string& AReason) {
  if (AFillBits < 0 || AFillBits > 5) {
    AReason = "fill bits not 0 to 5";
    return false;
  }
  // Keeps the final resize from going below zero. As fill bits are at most 5, this only catches an
  // empty payload.
  if (static_cast<std::size_t>(AFillBits) > APayload.size() * 6) {
    AReason = "more fill bits than payload";
    return false;
  }
  ABits.clear();
  ABits.reserve(APayload.size() * 6);
  for (const char C : APayload) {
    const auto Byte = static_cast<unsigned char>(C);
    std::uint32_t Value = 0;
    // The alphabet has a gap: "0" to "W" stand for 0 to 39 and "`" to "w" for 40 to 63, with the
    // eight characters between them refused.
    if (Byte >= '0' && Byte <= 'W') {
      Value = Byte - 48u;
    } else if (Byte >= '`' && Byte <= 'w') {
      Value = Byte - 56u;
    } else {
      AReason =
          "payload character \"" + NMEA_Printable(std::string_view(&C, 1)) + "\" is not armoured six-bit";
      return false;
    }
    for (std::size_t i = 6; i-- > 0;) ABits.push_back(static_cast<std::uint8_t>((Value >> i) & 1u));
  }
  ABits.resize(ABits.size() - static_cast<std::size_t>(AFillBits));
  return true;
}

// Inverse of AIS_Dearmour. The last character is completed with zero bits and their number is
// returned in AFillBits: 272 bits need 46 characters, which hold 276, so 4 are fill.
std::string AIS_Armour(const std::vector<std::uint8_t>& ABits, std::int32_t& AFillBits) {
  std::string Out;
  Out.reserve((ABits.size() + 5) / 6);
  for (std::size_t i = 0; i < ABits.size(); i += 6) {
    std::uint32_t Value = 0;
    for (std::size_t k = 0; k < 6; ++k)
      Value = (Value << 1) | (i + k < ABits.size() ? (ABits[i + k] & 1u) : 0u);
    Out += static_cast<char>(Value < 40 ? Value + 48 : Value + 56);
  }
  AFillBits = static_cast<std::int32_t>(Out.size() * 6 - ABits.size());
  return Out;
}

std::string TAIS_Msg21::FullName() const {
  if (NameExtension.empty()) return Name.value_or(std::string());
  // The extension only follows a name that fills its 20 characters; blanks at its end belong to the name.
  std::string Full = Name.value_or(std::string());
  // Pads a short name to 20 characters, giving back the trailing blanks that TBitReader::Text
  // removed, so the extension starts at its proper place.
  Full.resize(kNameChars, ' ');
  return Full + NameExtension;
}

// AMessage is both input and output: its Own and Channel are carried over, since the bits don't
// contain them, and everything else is replaced. On failure it stays unchanged. Ids without a
// decoder here succeed with just Id and MMSI set.
bool AIS_Decode(const std::vector<std::uint8_t>& ABits, TAIS_Message& AMessage, std::string& AReason) {
  if (ABits.size() < 38) {
    AReason = "message of " + std::to_string(ABits.size()) + " bits ends before its MMSI";
    return false;
  }
  TBitReader R(ABits);
  const auto Id = static_cast<std::int32_t>(R.U(6));
  if (Id == 0) {
    AReason = "message id 0 does not exist";
    return false;
  }
  R.U(2);
  TAIS_Message M;
  M.Own = AMessage.Own;
  M.Channel = AMessage.Channel;
  M.Id = Id;
  M.MMSI = R.U(30);
  if (Id == 21) {
    TAIS_Msg21 Msg;
    // The message decoders get all the bits and read again from bit 0, so R's position doesn't
    // matter to them.
    if (!DecodeMsg21(ABits, Msg, AReason)) return false;
    M.Msg21 = std::move(Msg);
  } else if (Id == 6) {
    TAIS_Msg6 Msg;
    if (!DecodeMsg6(ABits, Msg, AReason)) return false;
    M.Msg6 = std::move(Msg);
  }
  AMessage = std::move(M);
  return true;
}

// Always writes the full 272-bit fixed part. Unset fields get a default, the not-available values
// for the position, so after a round trip they come back as set.
std::vector<std::uint8_t> AIS_EncodeMsg21(const TAIS_Msg21& AMsg) {
  const std::string Full = AMsg.FullName();
  const std::string_view Name = std::string_view(Full).substr(0, kNameChars);
  // Cut from the full name, so a Name over 20 characters with no extension is split too: 25
  // characters become 20 plus an extension of 5.
  const std::string_view Ext = Full.size() > kNameChars
                                   ? std::string_view(Full).substr(kNameChars, kExtensionChars)
                                   : std::string_view();
  TBitWriter W;
  W.U(21, 6);
  W.U(static_cast<std::uint32_t>(AMsg.Repeat), 2);
  W.U(AMsg.MMSI, 30);
  W.U(static_cast<std::uint32_t>(AMsg.AtoNType.value_or(0)), 5);
  W.Text(Name, kNameChars);
  W.U(AMsg.PositionAccuracy.value_or(false) ? 1 : 0, 1);
  W.S(AMsg.Longitude.value_or(AIS_LON_NA), 28);
  W.S(AMsg.Latitude.value_or(AIS_LAT_NA), 27);
  W.U(static_cast<std::uint32_t>(AMsg.DimA.value_or(0)), 9);
  W.U(static_cast<std::uint32_t>(AMsg.DimB.value_or(0)), 9);
  W.U(static_cast<std::uint32_t>(AMsg.DimC.value_or(0)), 6);
  W.U(static_cast<std::uint32_t>(AMsg.DimD.value_or(0)), 6);
  W.U(static_cast<std::uint32_t>(AMsg.EPFS.value_or(0)), 4);
  W.U(static_cast<std::uint32_t>(AMsg.TimeStamp.value_or(60)), 6);
  W.U(AMsg.OffPosition.value_or(false) ? 1 : 0, 1);
  W.U(AMsg.Status ? AMsg.Status->Raw : 0u, 8);
  W.U(AMsg.RAIM.value_or(false) ? 1 : 0, 1);
  W.U(AMsg.Virtual.value_or(false) ? 1 : 0, 1);
  W.U(AMsg.Assigned.value_or(false) ? 1 : 0, 1);
  W.U(0, 1);
  if (!Ext.empty()) {
    // The extension is sent at its own length, then padded to a whole byte. Without one nothing is
    // needed, as 272 bits are already 34 bytes.
    W.Text(Ext, Ext.size());
    while (W.Size() % 8 != 0) W.U(0, 1);
  }
  return W.Take();
}

// Takes the header from AMsg and the data from AMonitor; DataHex, DataBits and AMsg.Monitor are
// ignored. DAC and FI are written as given, and DecodeMsg6 reads the monitoring data back only for
// the pairs it knows.
std::vector<std::uint8_t> AIS_EncodeMsg6Monitor(const TAIS_Msg6& AMsg, const TAIS_AtoNMonitor& AMonitor) {
  TBitWriter W;
  W.U(6, 6);
  W.U(static_cast<std::uint32_t>(AMsg.Repeat), 2);
  W.U(AMsg.MMSI, 30);
  W.U(static_cast<std::uint32_t>(AMsg.SequenceNumber), 2);
  W.U(AMsg.DestMMSI, 30);
  W.U(AMsg.Retransmit ? 1 : 0, 1);
  W.U(0, 1);
  W.U(static_cast<std::uint32_t>(AMsg.DAC), 10);
  W.U(static_cast<std::uint32_t>(AMsg.FI), 6);
  W.U(static_cast<std::uint32_t>(AMonitor.VoltInternal), 10);
  W.U(static_cast<std::uint32_t>(AMonitor.VoltExternal1), 10);
  W.U(static_cast<std::uint32_t>(AMonitor.VoltExternal2), 10);
  W.U(AMonitor.Racon, 2);
  W.U(AMonitor.Light, 2);
  W.U(AMonitor.Alarm ? 1 : 0, 1);
  W.U(AMonitor.DigitalInputs, 8);
  W.U(AMonitor.OffPosition ? 1 : 0, 1);
  // Four spare bits bring 88 + 44 = 132 up to 136, or 17 bytes.
  W.U(0, 4);
  return W.Take();
}

std::vector<std::string> AIS_Sentences(const std::vector<std::uint8_t>& ABits, bool AOwn, char AChannel,
                                       std::int32_t ASequence) {
  std::int32_t Fill = 0;
  const std::string Payload = AIS_Armour(ABits, Fill);
  // Rounds up, so 424 bits, armoured as 71 characters, go out as fragments of 60 and 11, the first
  // with 0 fill bits and the second with 2. No bits at all still give one sentence, with an empty
  // payload.
  const std::size_t Count = Payload.empty() ? 1 : (Payload.size() + kFragmentChars - 1) / kFragmentChars;
  std::vector<std::string> Out;
  for (std::size_t i = 0; i < Count; ++i) {
    const bool Last = i + 1 == Count;
    std::string Body = AOwn ? "AIVDO," : "AIVDM,";
    Body += std::to_string(Count) + "," + std::to_string(i + 1) + ",";
    // The sequential id ties fragments together, so a lone sentence leaves the field empty and
    // ASequence is ignored.
    if (Count > 1) Body += std::to_string(ASequence);
    Body += ",";
    if (AChannel != 0) Body += AChannel;
    Body += "," + Payload.substr(i * kFragmentChars, kFragmentChars) + "," + std::to_string(Last ? Fill : 0);
    std::string Sentence = NMEA_Sentence(Body);
    // The start character is outside an NMEA checksum, so replacing it leaves the checksum valid.
    Sentence[0] = '!';
    Out.push_back(std::move(Sentence));
  }
  return Out;
}

// Returns asMessage when a message is complete, asPending while fragments are awaited and
// asRefused with a reason otherwise. Fragments must come in order, though sets with different keys
// may interleave. AMessage is written only with asMessage.
TAIS_Assembler::TResult TAIS_Assembler::Add(std::string_view ALine, std::int64_t ANowMs,
                                            TAIS_Message& AMessage, std::string& AReason) {
  Expire(ANowMs);
  TAIS_Sentence S;
  if (!AIS_ParseSentence(ALine, S, AReason)) return asRefused;

  std::string Payload;
  if (S.FragmentCount == 1) {
    Payload = std::move(S.Payload);
  } else {
    // Own, sequential id and channel together name a set; a missing id counts as -1, which no
    // parsed id can be.
    const auto Key = std::make_tuple(S.Own, S.Sequence.value_or(-1), S.Channel);
    auto Found = FSets.find(Key);
    if (S.FragmentNumber == 1) {
      const bool Replaced = Found != FSets.end();
      // Stored with 2 as the next fragment expected, replacing any unfinished set under the same
      // key.
      FSets[Key] = TSet{S.FragmentCount, 2, std::move(S.Payload), ANowMs};
      if (S.FillBits != 0) {
        FSets.erase(Key);
        AReason = "fill bits in a fragment other than the last";
        return asRefused;
      }
      // The refusal reports the loss of the old set. The new one is already stored, so its second
      // fragment will still be accepted.
      if (Replaced) {
        AReason = "an incomplete message was dropped: a new one began with the same sequential id";
        return asRefused;
      }
      return asPending;
    }
    if (Found == FSets.end()) {
      AReason = "fragment " + std::to_string(S.FragmentNumber) + " of " + std::to_string(S.FragmentCount) +
                " without the fragments before it";
      return asRefused;
    }
    TSet& Set = Found->second;
    // A repeated fragment ends up here as well: once 2 of 3 is taken, Next is 3, and a second 2
    // drops the whole set.
    if (Set.Count != S.FragmentCount || Set.Next != S.FragmentNumber) {
      FSets.erase(Found);
      AReason = "fragment " + std::to_string(S.FragmentNumber) + " of " + std::to_string(S.FragmentCount) +
                " out of order: its message was dropped";
      return asRefused;
    }
    const bool Last = S.FragmentNumber == S.FragmentCount;
    // Payloads are joined as characters, so fill bits in the middle would shift all the bits after
    // them.
    if (!Last && S.FillBits != 0) {
      FSets.erase(Found);
      AReason = "fill bits in a fragment other than the last";
      return asRefused;
    }
    Set.Payload += S.Payload;
    // Each fragment renews the time, so the timeout limits the gap between fragments and not the
    // age of the whole set.
    Set.LastMs = ANowMs;
    ++Set.Next;
    if (!Last) return asPending;
    Payload = std::move(Set.Payload);
    FSets.erase(Found);
  }

  std::vector<std::uint8_t> Bits;
  // S is the last sentence read, so its fill bits are the ones that belong to the end of the
  // joined payload.
  if (!AIS_Dearmour(Payload, S.FillBits, Bits, AReason)) return asRefused;
  TAIS_Message M;
  M.Own = S.Own;
  M.Channel = S.Channel;
  if (!AIS_Decode(Bits, M, AReason)) return asRefused;
  AMessage = std::move(M);
  return asMessage;
}

// Drops the sets whose last fragment is older than the timeout and returns how many. Add runs it
// before looking up a set, so a late fragment can't join an expired one.
std::int32_t TAIS_Assembler::Expire(std::int64_t ANowMs) {
  std::int32_t Dropped = 0;
  for (auto It = FSets.begin(); It != FSets.end();) {
    if (ANowMs - It->second.LastMs > FTimeoutMs) {
      // Erasing returns the next iterator, as the current one is no longer valid.
      It = FSets.erase(It);
      ++Dropped;
    } else {
      ++It;
    }
  }
  return Dropped;
}

std::string AIS_LatitudeText(std::int32_t ALat) {
  if (ALat == AIS_LAT_NA) return "not available";
  return Degrees(ALat, 2, 'N', 'S');
}

std::string AIS_LongitudeText(std::int32_t ALon) {
  if (ALon == AIS_LON_NA) return "not available";
  return Degrees(ALon, 3, 'E', 'W');
}

std::string AIS_RaconText(TAIS_Racon ARacon) {
  switch (ARacon) {
    case arNone:
      return "none";
    case arNotMonitored:
      return "not monitored";
    case arOperational:
      return "operational";
    case arError:
      return "error";
  }
  // Reached for a value that has no case. DecodeMsg6 casts raw bits to this type without a check.
  return "?";
}

std::string AIS_LightText(TAIS_Light ALight) {
  switch (ALight) {
    case alNone:
      return "none";
    case alOn:
      return "on";
    case alOff:
      return "off";
    case alError:
      return "error";
  }
  return "?";
}

}  // namespace tidewren
