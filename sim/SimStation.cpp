#include "sim/SimStation.h"

#include <charconv>

#include "codec/uQB.NMEA_Codec_AtoN.h"

namespace tidewren {

namespace {

// The decoders turn a bad number into a fallback value that is also a valid setting (0, -1), so the
// station checks the text itself before it stores anything: a command it cannot read is refused, never
// half applied.
bool IsInt32(std::string_view AText) {
  std::int32_t value = 0;
  const char* end = AText.data() + AText.size();
  auto [ptr, ec] = std::from_chars(AText.data(), end, value);
  return !AText.empty() && ec == std::errc() && ptr == end;
}

bool AreInt32(const std::vector<std::string>& AItems, std::initializer_list<std::size_t> APositions) {
  for (std::size_t pos : APositions) {
    if (!IsInt32(AItems[pos])) return false;
  }
  return true;
}

std::string Dec(std::int32_t AValue) {
  return std::to_string(AValue);
}

}  // namespace

TSimStation::TSimStation(TSimValues AValues, TSimFaults AFaults)
    : FValues(std::move(AValues)), FFaults(AFaults) {}

std::string TSimStation::Frame(std::string_view ABody) const {
  std::string sentence = NMEA_Sentence(ABody);
  if (FFaults.BadChecksum) {
    // Flip one bit of the checksum but keep two upper-case hex digits, so the line still passes the
    // receiver's frame test and fails exactly on the checksum.
    static constexpr char kHex[] = "0123456789ABCDEF";
    char& last = sentence.back();
    const auto digit = static_cast<std::size_t>(last <= '9' ? last - '0' : last - 'A' + 10);
    last = kHex[(digit ^ 1U) & 0xFU];
  }
  return sentence + "\r\n";
}

TSimAnswer TSimStation::Reply(std::string_view ABody) const {
  return TSimAnswer{{Frame(ABody)}, false};
}

TSimAnswer TSimStation::Nack() const {
  return Reply("RUZU,RES,NACK");
}

TSimAnswer TSimStation::ReceiveOverlong() {
  return Nack();
}

TSimAnswer TSimStation::Receive(std::string_view ALine) {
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
  return Command(received);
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
        next.AID_Deleted = AID_Packet(items).MMSI;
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

std::vector<TSimLineReader::TLine> TSimLineReader::Feed(std::string_view AChunk) {
  std::vector<TLine> lines;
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
          lines.push_back(TLine{std::move(FLine), false, i + 1});
          FLine.clear();
          FState = TState::Hunting;
        } else if (FLine.size() >= FLimit) {
          lines.push_back(TLine{{}, true, i + 1});
          FLine.clear();
          FLine.shrink_to_fit();
          FState = TState::Skipping;
        } else {
          FLine += c;
        }
        break;
    }
  }
  return lines;
}

std::string Sim_EscapeBytes(std::string_view AData) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(AData.size());
  for (char c : AData) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte <= 0x7E) {
      text += c;
    } else {
      text += '<';
      text += kHex[byte >> 4];
      text += kHex[byte & 0xF];
      text += '>';
    }
  }
  return text;
}

}  // namespace tidewren
