// AIS messages as the presentation interface carries them: "!AIVDM" (heard on the air) and "!AIVDO" (the
// station's own transmissions). Sentences are parsed, fragments assembled, the six-bit armour removed and
// the two messages an AtoN sends decoded field by field: message 21 (the aid-to-navigation report) and
// message 6 with the AtoN monitoring data. The encoder beside it builds the same sentences for the
// simulator and the tests.
//
// Nothing is guessed: a character outside the armour, a fill-bit count over 5 or a value outside its field
// is refused with the reason. A message 21 shorter than its layout (stations in service send such) is
// decoded as far as it goes; the fields it lacks stay empty, never zero. Nothing here throws.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace tidewren {

// ---- Sentences -------------------------------------------------------------------------------------

struct TAIS_Sentence {
  std::string Talker;                    // "AI", "AB", "BS", ...
  bool Own = false;                      // VDO: the station's own transmission
  std::int32_t FragmentCount = 1;        // 1..9
  std::int32_t FragmentNumber = 1;       // 1..FragmentCount
  std::optional<std::int32_t> Sequence;  // 0..9, present when the message spans several sentences
  char Channel = 0;                      // 'A', 'B', '1', '2', or 0 when empty
  std::string Payload;                   // armoured six-bit characters
  std::int32_t FillBits = 0;             // 0..5
};

// True when ALine (with or without CR LF) starts like an AIS sentence ("!" + two letters + "VDM"/"VDO"),
// whatever else is wrong with it: such lines belong to this decoder, not to the device's own replies.
bool AIS_IsSentence(std::string_view ALine);

// Parses one "!xxVDM"/"!xxVDO" line; a bad checksum, a missing field or an out-of-range count is refused
// with AReason.
bool AIS_ParseSentence(std::string_view ALine, TAIS_Sentence& ASentence, std::string& AReason);

// ---- Six-bit payload -------------------------------------------------------------------------------

// The payload's bits, most significant first, one per entry (0 or 1). Fails on a character outside
// "0"-"W" and "`"-"w", or when the fill bits exceed 5 or the payload's bits.
bool AIS_Dearmour(std::string_view APayload, std::int32_t AFillBits, std::vector<std::uint8_t>& ABits,
                  std::string& AReason);
// The armoured text of ABits and the fill bits the last character carries.
std::string AIS_Armour(const std::vector<std::uint8_t>& ABits, std::int32_t& AFillBits);

// ---- Messages --------------------------------------------------------------------------------------

inline constexpr std::int32_t AIS_LON_NA = 181 * 600000;  // 1/10,000 minute
inline constexpr std::int32_t AIS_LAT_NA = 91 * 600000;

// The status page 7 of an AtoN ("111" in the top bits) and the monitoring data share these codes.
enum TAIS_Racon : std::uint8_t { arNone, arNotMonitored, arOperational, arError };
enum TAIS_Light : std::uint8_t { alNone, alOn, alOff, alError };

struct TAIS_AtoNStatus {
  std::uint8_t Raw = 0;
  bool Page7() const { return (Raw >> 5) == 7; }
  TAIS_Racon Racon() const { return static_cast<TAIS_Racon>((Raw >> 3) & 3); }
  TAIS_Light Light() const { return static_cast<TAIS_Light>((Raw >> 1) & 3); }
  bool Alarm() const { return (Raw & 1) != 0; }
  bool operator==(const TAIS_AtoNStatus&) const = default;
};

// Message 21. Every field after the MMSI is optional: absent when the message ended before it.
struct TAIS_Msg21 {
  std::int32_t Repeat = 0;
  std::uint32_t MMSI = 0;
  std::optional<std::int32_t> AtoNType;    // 0..31
  std::optional<std::string> Name;         // 20 characters, "@" padding and trailing blanks removed
  std::optional<bool> PositionAccuracy;    // true: high (< 10 m)
  std::optional<std::int32_t> Longitude;   // 1/10,000 minute, east positive; AIS_LON_NA when unknown
  std::optional<std::int32_t> Latitude;    // 1/10,000 minute, north positive; AIS_LAT_NA when unknown
  std::optional<std::int32_t> DimA, DimB;  // metres, 0..511
  std::optional<std::int32_t> DimC, DimD;  // metres, 0..63
  std::optional<std::int32_t> EPFS;        // 0..15; 7 surveyed
  std::optional<std::int32_t> TimeStamp;   // 0..63; 60 n/a, 61 manual, 62 dead reckoning, 63 inoperative
  std::optional<bool> OffPosition;         // meaningful only while TimeStamp <= 59
  std::optional<TAIS_AtoNStatus> Status;
  std::optional<bool> RAIM;
  std::optional<bool> Virtual;
  std::optional<bool> Assigned;
  std::string NameExtension;  // up to 14 characters, padding removed

  // Name and extension together: the name as configured (up to 34 characters).
  std::string FullName() const;
  bool operator==(const TAIS_Msg21&) const = default;
};

// Message 6 with DAC 235 or 250 and FI 10.
struct TAIS_AtoNMonitor {
  std::int32_t VoltInternal = 0;  // 0.05 V steps, 0..1023
  std::int32_t VoltExternal1 = 0;
  std::int32_t VoltExternal2 = 0;
  TAIS_Racon Racon = arNone;
  TAIS_Light Light = alNone;
  bool Alarm = false;
  std::uint8_t DigitalInputs = 0;
  bool OffPosition = false;
  bool operator==(const TAIS_AtoNMonitor&) const = default;
};

// Message 6, addressed binary message.
struct TAIS_Msg6 {
  std::int32_t Repeat = 0;
  std::uint32_t MMSI = 0;
  std::int32_t SequenceNumber = 0;  // 0..3
  std::uint32_t DestMMSI = 0;
  bool Retransmit = false;
  std::int32_t DAC = 0;  // 0..1023
  std::int32_t FI = 0;   // 0..63
  std::string DataHex;   // the application data after DAC and FI, upper-case hex, last byte zero-padded
  std::int32_t DataBits = 0;
  std::optional<TAIS_AtoNMonitor> Monitor;  // present for DAC 235/250, FI 10
  bool operator==(const TAIS_Msg6&) const = default;
};

// A whole message, decoded as far as this decoder knows its kind.
struct TAIS_Message {
  bool Own = false;  // heard from VDO
  char Channel = 0;
  std::int32_t Id = 0;  // message number, 1..63
  std::uint32_t MMSI = 0;
  std::optional<TAIS_Msg21> Msg21;
  std::optional<TAIS_Msg6> Msg6;
};

// Decodes a de-armoured message. Message kinds other than 21 and 6 give the id and MMSI only.
bool AIS_Decode(const std::vector<std::uint8_t>& ABits, TAIS_Message& AMessage, std::string& AReason);

// The encoder: the bits of a message 21 (272 bits, plus the extension padded to a whole byte) or of a
// message 6 carrying monitoring data. Fields left empty are sent as their "not available" values.
std::vector<std::uint8_t> AIS_EncodeMsg21(const TAIS_Msg21& AMsg);
std::vector<std::uint8_t> AIS_EncodeMsg6Monitor(const TAIS_Msg6& AMsg, const TAIS_AtoNMonitor& AMonitor);
// Complete sentences without line end, split into as many fragments as the payload needs (at most 60
// payload characters each); ASequence (0..9) is used only when there are several.
std::vector<std::string> AIS_Sentences(const std::vector<std::uint8_t>& ABits, bool AOwn, char AChannel,
                                       std::int32_t ASequence);

// ---- Assembly ---------------------------------------------------------------------------------------

// Puts fragments together by sequential id, channel and kind (VDM/VDO) and never mixes two messages: a
// fragment out of order or of a different count drops the set it would have joined, with the reason. The
// core has no clock: the caller says what time it is, in milliseconds of any steady clock.
class TAIS_Assembler {
 public:
  explicit TAIS_Assembler(std::int64_t ATimeoutMs = 2000) : FTimeoutMs(ATimeoutMs) {}

  enum TResult : std::uint8_t {
    asPending,  // the line is kept as part of a message still incomplete
    asMessage,  // AMessage holds a complete, decoded message
    asRefused,  // AReason says why the line or its set was refused (the line itself may have begun a new set)
  };

  TResult Add(std::string_view ALine, std::int64_t ANowMs, TAIS_Message& AMessage, std::string& AReason);
  // Drops sets whose last fragment is older than the time-out; returns how many were dropped.
  std::int32_t Expire(std::int64_t ANowMs);
  std::size_t Pending() const { return FSets.size(); }

 private:
  struct TSet {
    std::int32_t Count = 0;
    std::int32_t Next = 1;
    std::string Payload;
    std::int64_t LastMs = 0;
  };
  std::int64_t FTimeoutMs;
  std::map<std::tuple<bool, std::int32_t, char>, TSet> FSets;
};

// ---- Words -------------------------------------------------------------------------------------------

// "54°30.1234'N" / "010°12.3456'E", or "not available". Degrees sign as Latin-1 0xB0: this is text for
// the screen, converted like the rest of the 8-bit text.
std::string AIS_LatitudeText(std::int32_t ALat);
std::string AIS_LongitudeText(std::int32_t ALon);
std::string AIS_RaconText(TAIS_Racon ARacon);  // "none", "not monitored", "operational", "error"
std::string AIS_LightText(TAIS_Light ALight);  // "none", "on", "off", "error"

}  // namespace tidewren
