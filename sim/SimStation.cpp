#include "sim/SimStation.h"

#include <algorithm>
#include <charconv>

#include "codec/uQB.AIS_Codec.h"
#include "codec/uQB.NMEA_Codec_AtoN.h"
#include "device/uQB.AtoN_WriteCheck.h"

namespace tidewren {

namespace {

// The decoders turn a bad number into a fallback value that is also a valid setting (0, -1), so the
// station checks the text itself before it stores anything: a command it cannot read is refused, never
// half applied.
bool AreInt32(const std::vector<std::string>& AItems, std::initializer_list<std::size_t> APositions) {
  for (std::size_t pos : APositions) {
    std::int32_t value = 0;
    if (!NMEA_ToInt32(AItems[pos], value)) return false;
  }
  return true;
}

std::string Dec(std::int32_t AValue) {
  return std::to_string(AValue);
}

constexpr std::string_view kBootloaderVersion = "1.0.3";
constexpr std::size_t kConfigBlock = 28;

// A fault fires once: a retry after it goes through, which is what a flaky bootloader looks like.
bool Fire(int& AAt, int ABlock) {
  if (AAt != ABlock) return false;
  AAt = -1;
  return true;
}

// An identity text from the configuration block: its field with the zero padding stripped. Refused
// (empty result) when it holds a byte that would break the sentence it is reported in, or a zero
// inside the text.
std::optional<std::string> IdentityText(std::string_view AField) {
  const std::size_t end = AField.find_last_not_of('\0');
  const std::string_view text =
      end == std::string_view::npos ? std::string_view() : AField.substr(0, end + 1);
  for (char c : text) {
    if (c < 0x20 || c > 0x7E || c == ',' || c == '*' || c == '$' || c == '!') return std::nullopt;
  }
  return std::string(text);
}

std::string Hex(std::string_view AData) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (char c : AData) {
    const auto byte = static_cast<unsigned char>(c);
    text += kHex[byte >> 4];
    text += kHex[byte & 0xF];
  }
  return text;
}

// Flips one bit of the checksum but keeps two upper-case hex digits, so the line still passes the
// receiver's frame test and fails exactly on the checksum.
void SpoilChecksum(std::string& ASentence) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char& last = ASentence.back();
  const auto digit = static_cast<std::size_t>(last <= '9' ? last - '0' : last - 'A' + 10);
  last = kHex[(digit ^ 1U) & 0xFU];
}

// An AIS sentence: framed like any other, then "!" in place of "$".
std::string AisSentence(std::string_view ABody) {
  std::string sentence = NMEA_Sentence(ABody);
  sentence[0] = '!';
  return sentence;
}

// The AtoN status bits on page 7: RACON none, the light on or failed, health good.
constexpr std::uint8_t kStatusPage7 = 7U << 5;

std::string Shown(const TSimBootReader::TUnit& AUnit) {
  using K = TSimBootReader::TKind;
  const std::string size = "<" + std::to_string(AUnit.Data.size()) + " bytes>";
  const std::string end = AUnit.LineEnd ? "" : " without CR LF";
  switch (AUnit.Kind) {
    case K::Line:
      return AUnit.Data;
    case K::Overlong:
      return "[over-long line dropped]";
    case K::DataStart:
      return "DataStart " + size + end;
    case K::DataNext:
      return "DataNext " + size + end;
    case K::ConfigStart:
      return "ConfigStart " + Hex(AUnit.Data);
  }
  return {};
}

}  // namespace

TSimStation::TSimStation(TSimValues AValues, TSimFaults AFaults, TSimBoot ABoot, TSimAir AAir)
    : FValues(std::move(AValues)),
      FDefaults(FValues),
      FFaults(std::move(AFaults)),
      FBoot(std::move(ABoot)),
      FAir(std::move(AAir)) {}

std::string TSimStation::Frame(std::string_view ABody) const {
  std::string sentence = NMEA_Sentence(ABody);
  if (FFaults.BadChecksum) SpoilChecksum(sentence);
  return sentence + "\r\n";
}

TSimAnswer TSimStation::Reply(std::string_view ABody) const {
  return TSimAnswer{{Frame(ABody)}, false};
}

TSimAnswer TSimStation::Nack() const {
  return Reply("RUZU,RES,NACK");
}

TSimAnswer TSimStation::ReceiveOverlong() {
  // The bootloader has no refusal to give.
  return FMode == TSimMode::smApplication ? Nack() : TSimAnswer{};
}

TSimAnswer TSimStation::Feed(std::string_view AData) {
  TSimAnswer all;
  while (!AData.empty()) {
    std::size_t used = 0;
    TSimAnswer one;
    // One unit at a time: the unit may switch the firmware, and with it how the next bytes are read.
    if (FMode == TSimMode::smBootloader) {
      if (const auto unit = FBlocks.Next(AData, used)) one = BootUnit(*unit);
    } else if (const auto line = FLines.Next(AData, used)) {
      one = line->Overlong ? ReceiveOverlong() : Receive(line->Text);
    }
    AData.remove_prefix(used);
    all.Replies.insert(all.Replies.end(), one.Replies.begin(), one.Replies.end());
    all.Changed |= one.Changed;
    all.Flash |= one.Flash;
    all.OpenWindow |= one.OpenWindow;
    if (one.Hangup) {
      all.Hangup = true;
      break;
    }
  }
  return all;
}

TSimUnit TSimStation::Peek(std::string_view AData) const {
  std::size_t used = 0;
  if (FMode == TSimMode::smBootloader) {
    TSimBootReader probe = FBlocks;
    const auto unit = probe.Next(AData, used);
    return unit ? TSimUnit{used, Shown(*unit)} : TSimUnit{};
  }
  TSimLineReader probe = FLines;
  const auto line = probe.Next(AData, used);
  if (!line) return {};
  return TSimUnit{used, line->Overlong ? "[over-long line dropped]" : line->Text};
}

TSimAnswer TSimStation::Receive(std::string_view ALine) {
  return FMode == TSimMode::smApplication ? Application(ALine) : BootLine(ALine);
}

TSimAnswer TSimStation::Application(std::string_view ALine) {
  if (FFaults.NackAll) return Nack();
  // "$", a body, "*" and two checksum digits; anything else is not a sentence.
  if (ALine.size() < 4 || ALine.front() != '$' || ALine[ALine.size() - 3] != '*') return Nack();
  std::string received(ALine);
  received += '\r';  // the codec takes a line as the capture delivers it, ending in CR
  if (!Test_NMEA_Checksum(received)) return Nack();

  const std::string_view body = ALine.substr(1, ALine.size() - 4);
  if (body == "AIAIQ,AID" || body == "AIAIQ,ACF" || body == "AIAIQ,ACG" || body == "AIAIQ,CBR")
    return Query(body.substr(6));
  if (body == "RUZU,GET,ACCU" || body == "RUZU,GET,MMSI" || body == "RUZU,GET,VER")
    return Query(body.substr(9));
  // Only past the queries: a refused kind is still read back, as from a device whose settings are locked.
  if (std::ranges::find(FFaults.Refused, body.substr(0, body.find(','))) != FFaults.Refused.end())
    return Nack();
  if (body == "RUZU,SET,RESET") return Restart();
  if (body == "RUZU,SET,FACTORY") {
    // Settings and identity go back to how the station started; the installed firmware stays, and so
    // does the record of the last deletion, which reports a command rather than holds a setting.
    TSimValues next = FDefaults;
    next.SW_Ver = FValues.SW_Ver;
    next.AID_Deleted = FValues.AID_Deleted;
    TSimAnswer answer = Reply("RUZU,RES,ACK");
    answer.Changed = !(next == FValues);
    FValues = std::move(next);
    return answer;
  }
  return Command(received);
}

TSimAnswer TSimStation::Restart() {
  FMode = TSimMode::smBootWait;
  FTransfer = false;
  FMute = false;
  FLines.Reset();
  FBlocks.Reset();
  const TSimValues& v = FValues;
  // Tags of 3, 3, 3, 3, 5 and 4 characters: the tool drops them by count.
  TSimAnswer answer = Reply("RUZU,BOO,DEVICE,PN:" + v.Id_Model + ",HW:" + Dec(v.Id_HwRev) +
                            ",BL:" + std::string(kBootloaderVersion) + ",SW:" + v.SW_Ver +
                            ",DATE:" + v.Id_Date + ",SNR:" + v.Id_Serial);
  answer.OpenWindow = true;
  return answer;
}

void TSimStation::CloseBootWindow() {
  if (FMode == TSimMode::smBootWait) EnterApplication();
}

void TSimStation::EnterApplication() {
  FMode = TSimMode::smApplication;
  FTransfer = false;
  FMute = false;
  FLines.Reset();
  FBlocks.Reset();
}

TSimAnswer TSimStation::BootLine(std::string_view ALine) {
  // The bootloader knows two sentences, the restart and its key; anything else is not for it.
  if (ALine.size() < 4 || ALine.front() != '$' || ALine[ALine.size() - 3] != '*') return {};
  std::string received(ALine);
  received += '\r';
  if (!Test_NMEA_Checksum(received)) return {};
  const std::string_view body = ALine.substr(1, ALine.size() - 4);
  if (body == "RUZU,SET,RESET") return Restart();
  if (body.substr(0, 9) == "RUZU,BOO," && body.substr(9) == FBoot.Key) {
    // The key again while open starts over: the tool has given up on whatever was going on.
    FMode = TSimMode::smBootloader;
    FTransfer = false;
    FMute = false;
    FBlocks.Reset();
    return Reply("RUZU,BOO,Initialized");
  }
  return {};
}

TSimAnswer TSimStation::BootUnit(const TSimBootReader::TUnit& AUnit) {
  using K = TSimBootReader::TKind;
  switch (AUnit.Kind) {
    case K::Line:
      return BootLine(AUnit.Data);
    case K::Overlong:
      return {};
    default:
      break;
  }
  if (FMute) return {};
  if (AUnit.Kind == K::ConfigStart) return Config(AUnit.Data);
  if (AUnit.Kind == K::DataStart) {
    FTransfer = true;
    FNextBlock = 0;
  }
  // "DataNext" with no transfer under way has no length to be read by; it cannot be right.
  if (!FTransfer || !AUnit.LineEnd) return BootError(true);
  return DataBlock(AUnit);
}

TSimAnswer TSimStation::DataBlock(const TSimBootReader::TUnit& AUnit) {
  const int block = FNextBlock;
  if (Fire(FBoot.HangupAt, block)) {
    TSimAnswer answer;
    answer.Hangup = true;
    return answer;
  }
  if (Fire(FBoot.ErrorAt, block)) return BootError(true);
  if (Fire(FBoot.SilentAt, block)) {
    FMute = true;
    return {};
  }
  if (Fire(FBoot.RepeatAt, block)) {
    // The block is dropped as if it never came; the tool sends the same bytes again behind "DataNext".
    FBlocks.SetDataLength(AUnit.Data.size());
    return Reply("RUZU,BOO,Repeat");
  }
  if (block == 0) {
    const auto header = Sim_ReadUpdateHeader(AUnit.Data);
    if (!header) return BootError(true);
    FHeader = *header;
    FReceived = 0;
    CRCInit(FImageCRC, CRC_32CCITT);
  } else {
    if (!AUnit.Data.empty())
      CRCCode(FImageCRC, AUnit.Data.data(), static_cast<std::uint32_t>(AUnit.Data.size()));
    FReceived += static_cast<std::uint32_t>(AUnit.Data.size());
    // The tool sends one block even for an empty image, so the end is seen only after a data block.
    if (FReceived == FHeader.Length) return Finish();
  }
  ++FNextBlock;
  FBlocks.SetDataLength(std::min<std::size_t>(kSimDataBlock, FHeader.Length - FReceived));
  TSimAnswer answer = Reply("RUZU,BOO,Next");
  answer.Flash = true;
  return answer;
}

TSimAnswer TSimStation::Finish() {
  const std::uint32_t crc = CRCDone(FImageCRC);
  if (crc != FHeader.CRC) return BootError(true);
  EnterApplication();
  ++FUpdates.Ok;
  FUpdates.ImageCRC = crc;
  FValues.SW_Ver = FHeader.Version;
  TSimAnswer answer = Reply("RUZU,BOO,Restarting");
  answer.Changed = true;
  answer.Flash = true;
  return answer;
}

TSimAnswer TSimStation::BootError(bool AUpdateFailed) {
  // The device restarts into the firmware it has; a transfer cut short installs nothing.
  EnterApplication();
  TSimAnswer answer = Reply("RUZU,BOO,Error");
  if (AUpdateFailed) {
    ++FUpdates.Failed;
    answer.Changed = true;
  }
  return answer;
}

TSimAnswer TSimStation::Config(std::string_view ABlock) {
  if (ABlock.size() != kConfigBlock) return BootError(false);
  const auto byte = [ABlock](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(ABlock[i]));
  };
  const std::uint32_t crc = byte(24) | byte(25) << 8 | byte(26) << 16 | byte(27) << 24;
  const auto serial = IdentityText(ABlock.substr(1, 9));
  const auto model = IdentityText(ABlock.substr(11, 4));
  const auto date = IdentityText(ABlock.substr(16, 6));
  // The separators and the spare bytes are zero in the layout; anything else is a block built wrongly,
  // and a half-understood identity is not stored.
  if (crc != Sim_CRC32(ABlock.substr(0, 24)) || byte(10) != 0 || byte(15) != 0 || byte(22) != 0 ||
      byte(23) != 0 || !serial || !model || !date)
    return BootError(false);
  if (FBoot.IgnoreConfig) {
    EnterApplication();
    return {};
  }
  TSimValues next = FValues;
  next.Id_HwRev = static_cast<std::int32_t>(byte(0));
  next.Id_Serial = *serial;
  next.Id_Model = *model;
  next.Id_Date = *date;
  EnterApplication();
  // Nothing is sent back: the tool does not wait for a reply and reports success on its own.
  TSimAnswer answer;
  answer.Changed = !(next == FValues);
  FValues = std::move(next);
  return answer;
}

TSimAnswer TSimStation::Query(std::string_view AWhat) const {
  const TSimValues& v = FValues;
  const std::string mmsi = Dec(v.MMSI);
  // Standard replies mirror the configuration commands field for field, with the status flag "R" (report)
  // in place of "C", so the tool reads each value back from the position it writes it to.
  if (AWhat == "AID") return Reply("AIAID," + mmsi + ",1," + mmsi + ",R,R");
  if (AWhat == "ACF") return Reply("AIACF," + mmsi + ",1,,,,,0,2087,2088,2087,2088,1," + Dec(v.Typ) + ",0,R");
  if (AWhat == "ACG") return Reply("AIACG," + mmsi + ",0,0,1,0,1," + v.Name + ",0000000000,R");
  if (AWhat == "CBR")
    return Reply("AICBR," + mmsi + ",21,0,24," + Dec(v.UTC_Min_A) + "," + Dec(v.StartSlot_A) + "," +
                 Dec(v.Interval_A) + ",0,24," + Dec(v.UTC_Min_B) + "," + Dec(v.StartSlot_B) + "," +
                 Dec(v.Interval_B) + ",R");
  if (AWhat == "ACCU") {
    // Item 5 carries the charge in percent for a human reading the terminal; the tool computes its own.
    // 64-bit, so a large charge given on the command line cannot overflow.
    const std::int64_t level =
        v.AccuCapacity > 0 ? static_cast<std::int64_t>(v.AccuCharge) * 100 / v.AccuCapacity : -1;
    return Reply("RUZU,RES,ACCU," + Dec(v.AccuCharge) + "," + Dec(v.AccuCapacity) + "," +
                 std::to_string(level) + ",0," + Dec(v.AccuVoltage));
  }
  if (AWhat == "MMSI")
    return Reply("RUZU,RES,MMSI," + mmsi + "," + v.PartNo + "," + v.SW_Ver + "," + v.HW_Ver);
  // VER: items 3 to 7 are not read by the tool; the station fills them with its MMSI and type.
  return Reply("RUZU,RES,VER," + mmsi + "," + Dec(v.Typ) + ",,,," + v.Serial + "," + v.PartNo + "," +
               v.SW_Ver + "," + v.HW_Ver + "," + v.ProdDate);
}

TSimAnswer TSimStation::Command(std::string_view ALine) {
  std::vector<std::string> items;
  const TNMEA_Typ kind = Extract_NMEA(ALine, items);
  TSimValues next = FValues;
  // Each command must have exactly the item count the tool's builders give it and end in the
  // configuration flag "C": a name holding "," shifts every later field, and storing from shifted
  // fields would corrupt the configuration.
  switch (kind) {
    case nmAID:
      if (items.size() != 7 || items[5] != "C" || !AreInt32(items, {1, 3})) return Nack();
      if (items[2] == "1") {
        next.MMSI = AID_Packet(items).MMSI;
      } else if (items[2] == "0") {
        // Deleting another station's MMSI is harmless and still acknowledged; only the held one goes.
        next.AID_Deleted = AID_Packet(items).MMSI;
        if (next.AID_Deleted == next.MMSI) next.MMSI = 0;
      } else {
        return Nack();
      }
      break;
    case nmACF:
      if (items.size() != 17 || items[15] != "C" || !AreInt32(items, {13})) return Nack();
      next.Typ = ACF_Packet(items).Typ;
      break;
    case nmACG:
      if (items.size() != 11 || items[9] != "C") return Nack();
      next.Name = ACG_Packet(items).Name;
      break;
    case nmCBR: {
      if (items.size() != 15 || items[13] != "C" || !AreInt32(items, {5, 6, 7, 10, 11, 12})) return Nack();
      const TNMEA_CBR cbr = CBR_Packet(items);
      next.UTC_Min_A = cbr.UTC_min_A;
      next.StartSlot_A = cbr.StartSLot_A;
      next.Interval_A = cbr.Interval_A;
      next.UTC_Min_B = cbr.UTC_min_B;
      next.StartSlot_B = cbr.StartSLot_B;
      next.Interval_B = cbr.Interval_B;
      break;
    }
    default:
      return Nack();
  }
  TSimAnswer answer = Reply("RUZU,RES,ACK");
  answer.Changed = !(next == FValues);
  FValues = std::move(next);
  return answer;
}

std::optional<TSimLineReader::TLine> TSimLineReader::Next(std::string_view AChunk, std::size_t& AUsed) {
  for (std::size_t i = 0; i < AChunk.size(); ++i) {
    const char c = AChunk[i];
    if (c == '$') {
      FLine.assign(1, c);
      FState = TState::InLine;
      continue;
    }
    switch (FState) {
      case TState::Hunting:
        break;
      case TState::Skipping:
        if (c == '\n') FState = TState::Hunting;
        break;
      case TState::InLine:
        if (c == '\n') {
          if (!FLine.empty() && FLine.back() == '\r') FLine.pop_back();
          AUsed = i + 1;
          TLine line{std::move(FLine), false, i + 1};
          FLine.clear();
          FState = TState::Hunting;
          return line;
        }
        if (FLine.size() >= FLimit) {
          FLine.clear();
          FLine.shrink_to_fit();
          FState = TState::Skipping;
          AUsed = i + 1;
          return TLine{{}, true, i + 1};
        }
        FLine += c;
        break;
    }
  }
  AUsed = AChunk.size();
  return std::nullopt;
}

std::vector<TSimLineReader::TLine> TSimLineReader::Feed(std::string_view AChunk) {
  std::vector<TLine> lines;
  std::size_t offset = 0;
  while (offset < AChunk.size()) {
    std::size_t used = 0;
    auto line = Next(AChunk.substr(offset), used);
    offset += used;
    if (!line) break;
    line->End = offset;
    lines.push_back(std::move(*line));
  }
  return lines;
}

void TSimLineReader::Reset() {
  FState = TState::Hunting;
  FLine.clear();
}

namespace {
constexpr std::string_view kKeywords[] = {"DataStart", "DataNext", "ConfigStart"};

bool IsKeywordStart(std::string_view AText) {
  return std::any_of(std::begin(kKeywords), std::end(kKeywords),
                     [AText](std::string_view k) { return k.substr(0, AText.size()) == AText; });
}
}  // namespace

std::optional<TSimBootReader::TUnit> TSimBootReader::Next(std::string_view AData, std::size_t& AUsed) {
  std::size_t i = 0;
  auto done = [&](TKind AKind, std::string AText, bool ALineEnd) {
    AUsed = i;
    FState = TState::Hunting;
    FBuf.clear();
    FEnd.clear();
    return std::optional<TUnit>(TUnit{AKind, std::move(AText), ALineEnd});
  };
  while (i < AData.size()) {
    if (FState == TState::Payload) {
      // Bulk copy: a block is data whatever bytes it holds.
      const std::size_t take = std::min(FWant - FBuf.size(), AData.size() - i);
      FBuf.append(AData.substr(i, take));
      i += take;
      if (FBuf.size() == FWant) {
        if (FKind == TKind::ConfigStart) return done(FKind, std::move(FBuf), true);
        FState = TState::LineEnd;
      }
      continue;
    }
    const char c = AData[i++];
    if (FState == TState::LineEnd) {
      FEnd += c;
      if (FEnd.size() == 2) return done(FKind, std::move(FBuf), FEnd == "\r\n");
      continue;
    }
    if (c == '$') {
      FBuf.assign(1, c);
      FState = TState::Line;
      continue;
    }
    switch (FState) {
      case TState::Skipping:
        if (c == '\n') FState = TState::Hunting;
        break;
      case TState::Line:
        if (c == '\n') {
          if (FBuf.back() == '\r') FBuf.pop_back();
          return done(TKind::Line, std::move(FBuf), true);
        }
        if (FBuf.size() >= TSimLineReader::DefaultLimit) {
          FState = TState::Skipping;
          FBuf.clear();
          AUsed = i;
          return TUnit{TKind::Overlong, {}, true};
        }
        FBuf += c;
        break;
      default:  // Hunting: noise between units is dropped until a keyword begins again
        FBuf += c;
        while (!FBuf.empty() && !IsKeywordStart(FBuf)) FBuf.erase(0, 1);
        for (std::size_t k = 0; k < std::size(kKeywords); ++k) {
          if (FBuf != kKeywords[k]) continue;
          FKind = k == 0 ? TKind::DataStart : k == 1 ? TKind::DataNext : TKind::ConfigStart;
          FWant = k == 0 ? kSimHeaderBlock : k == 1 ? FDataLength : kConfigBlock;
          FBuf.clear();
          FState = FWant == 0 ? TState::LineEnd : TState::Payload;
        }
        break;
    }
  }
  AUsed = AData.size();
  return std::nullopt;
}

void TSimBootReader::Reset() {
  FState = TState::Hunting;
  FBuf.clear();
  FEnd.clear();
}

std::size_t TSimBootReader::Holding() const {
  switch (FState) {
    case TState::Skipping:
      return 0;
    case TState::Payload:
    case TState::LineEnd:
      // The keyword is no longer in the buffer, but it came.
      return kKeywords[static_cast<std::size_t>(FKind) - static_cast<std::size_t>(TKind::DataStart)].size() +
             FBuf.size() + FEnd.size();
    default:
      return FBuf.size();
  }
}

std::size_t TSimStation::Holding() const {
  return FMode == TSimMode::smBootloader ? FBlocks.Holding() : FLines.Holding();
}

std::vector<std::string> TSimStation::Broadcast(std::int32_t ASecond) {
  if (FMode != TSimMode::smApplication) return {};
  // The defaults are the values the station started with; a factory reset goes back to them as well.
  const TSimValues& v = FAir.Stale ? FDefaults : FValues;
  TAIS_Msg21 m;
  m.MMSI = static_cast<std::uint32_t>(v.MMSI);
  m.AtoNType = FAir.Typ.value_or(v.Typ);
  // Past 20 characters the encoder puts the rest in the name extension.
  m.Name = std::string(SignificantAtoNName(FAir.Name.value_or(v.Name)));
  m.PositionAccuracy = false;
  m.Latitude = FAir.Latitude;
  m.Longitude = FAir.Longitude;
  m.DimA = m.DimB = m.DimC = m.DimD = 1;
  m.EPFS = 1;  // GPS
  m.TimeStamp = ASecond >= 0 && ASecond <= 59 ? ASecond : 60;
  m.OffPosition = FAir.OffPosition;
  const TAIS_Light light = FAir.LightError ? alError : alOn;
  m.Status = TAIS_AtoNStatus{static_cast<std::uint8_t>(kStatusPage7 | (light << 1))};
  m.RAIM = false;
  m.Virtual = FAir.Virtual;
  m.Assigned = false;

  // Turn about on the two channels, as a station sends its reports.
  const char channel = FBroadcasts % 2 == 0 ? 'A' : 'B';
  std::vector<std::string> lines;
  AirSentences(AIS_EncodeMsg21(m), channel, lines);
  if (FAir.Monitor) {
    TAIS_Msg6 six;
    six.MMSI = m.MMSI;
    six.DAC = 235;
    six.FI = 10;
    TAIS_AtoNMonitor monitor;
    // Hundredths of a volt to the message's 0.05 V steps.
    monitor.VoltInternal = std::clamp((FValues.AccuVoltage + 2) / 5, 0, 1023);
    monitor.Light = light;
    monitor.OffPosition = FAir.OffPosition;
    AirSentences(AIS_EncodeMsg6Monitor(six, monitor), channel, lines);
  }
  ++FBroadcasts;
  return lines;
}

void TSimStation::AirSentences(const std::vector<std::uint8_t>& ABits, char AChannel,
                               std::vector<std::string>& ALines) {
  const std::int32_t sequence = FAirSequence;
  FAirSequence = (FAirSequence + 1) % 10;
  if (!FAir.BrokenFragment) {
    for (std::string& line : AIS_Sentences(ABits, true, AChannel, sequence)) ALines.push_back(line + "\r\n");
    return;
  }
  std::int32_t fill = 0;
  const std::string payload = AIS_Armour(ABits, fill);
  const std::size_t half = payload.size() / 2;
  const std::string head = "AIVDO,2,1," + std::to_string(sequence) + "," + AChannel + ",";
  const std::string tail = "AIVDO,2,2," + std::to_string(sequence) + "," + AChannel + ",";
  ALines.push_back(AisSentence(head + payload.substr(0, half) + ",0") + "\r\n");
  // By turns: the second fragment spoilt on the way, or lost altogether.
  if (FBroadcasts % 2 == 0) {
    std::string second = AisSentence(tail + payload.substr(half) + "," + std::to_string(fill));
    SpoilChecksum(second);
    ALines.push_back(second + "\r\n");
  }
}

}  // namespace tidewren
