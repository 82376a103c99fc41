// Lines of arbitrary bytes through the AIS assembler and decoder. Whatever they accept must also survive the
// encoder: a message 21 or monitoring report read in full encodes to bits that decode to the same fields,
// and any payload goes out in sentences that assemble back into the same message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "codec/uQB.AIS_Codec.h"

namespace {

using namespace tidewren;

void Check(bool ok) {
  if (!ok) std::abort();
}

bool SameStatus(const std::optional<TAIS_AtoNStatus>& a, const std::optional<TAIS_AtoNStatus>& b) {
  return a.has_value() == b.has_value() && (!a || a->Raw == b->Raw);
}

bool Same(const TAIS_Msg21& a, const TAIS_Msg21& b) {
  return SameStatus(a.Status, b.Status) &&
         std::tie(a.Repeat, a.MMSI, a.AtoNType, a.Name, a.PositionAccuracy, a.Longitude, a.Latitude, a.DimA,
                  a.DimB, a.DimC, a.DimD, a.EPFS, a.TimeStamp, a.OffPosition, a.RAIM, a.Virtual, a.Assigned,
                  a.NameExtension) == std::tie(b.Repeat, b.MMSI, b.AtoNType, b.Name, b.PositionAccuracy,
                                               b.Longitude, b.Latitude, b.DimA, b.DimB, b.DimC, b.DimD,
                                               b.EPFS, b.TimeStamp, b.OffPosition, b.RAIM, b.Virtual,
                                               b.Assigned, b.NameExtension);
}

void CheckMessage(const TAIS_Message& m) {
  Check(m.Id >= 1 && m.Id <= 63);
  Check(!m.Msg21 || m.Id == 21);
  Check(!m.Msg6 || m.Id == 6);
  if (m.Msg21) {
    const TAIS_Msg21& a = *m.Msg21;
    Check(a.MMSI == m.MMSI);
    Check(a.FullName().size() <= 34);
    (void)AIS_LatitudeText(a.Latitude.value_or(AIS_LAT_NA));
    (void)AIS_LongitudeText(a.Longitude.value_or(AIS_LON_NA));
    // The last flag present means every field of the layout arrived, so nothing is filled in by the encoder.
    if (a.Assigned) {
      TAIS_Message b;
      std::string reason;
      Check(AIS_Decode(AIS_EncodeMsg21(a), b, reason));
      Check(b.Msg21 && Same(*b.Msg21, a));
    }
  }
  if (m.Msg6) {
    const TAIS_Msg6& a = *m.Msg6;
    Check(a.MMSI == m.MMSI);
    Check(a.DataHex.size() == static_cast<std::size_t>((a.DataBits + 7) / 8 * 2));
    if (a.Monitor) {
      TAIS_Message b;
      std::string reason;
      Check(AIS_Decode(AIS_EncodeMsg6Monitor(a, *a.Monitor), b, reason));
      Check(b.Msg6 && b.Msg6->Monitor && *b.Msg6->Monitor == *a.Monitor);
      Check(std::tie(a.Repeat, a.MMSI, a.SequenceNumber, a.DestMMSI, a.Retransmit, a.DAC, a.FI) ==
            std::tie(b.Msg6->Repeat, b.Msg6->MMSI, b.Msg6->SequenceNumber, b.Msg6->DestMMSI,
                     b.Msg6->Retransmit, b.Msg6->DAC, b.Msg6->FI));
    }
  }
}

// One line on its own: parsed, its payload de-armoured and decoded whatever its fragment fields say, then
// sent again by the encoder through a fresh assembler.
void SingleLine(std::string_view line, std::int32_t sequence) {
  (void)AIS_IsSentence(line);
  TAIS_Sentence s;
  std::string reason;
  if (!AIS_ParseSentence(line, s, reason)) return;
  Check(s.FragmentCount >= 1 && s.FragmentCount <= 9);
  Check(s.FragmentNumber >= 1 && s.FragmentNumber <= s.FragmentCount);
  Check(s.FillBits >= 0 && s.FillBits <= 5);
  std::vector<std::uint8_t> bits;
  if (!AIS_Dearmour(s.Payload, s.FillBits, bits, reason)) return;
  Check(bits.size() + static_cast<std::size_t>(s.FillBits) == s.Payload.size() * 6);

  std::int32_t fill = -1;
  const std::string armoured = AIS_Armour(bits, fill);
  std::vector<std::uint8_t> again;
  Check(AIS_Dearmour(armoured, fill, again, reason) && again == bits);

  TAIS_Message m;
  if (!AIS_Decode(bits, m, reason)) return;
  CheckMessage(m);
  if (bits.size() > 9 * 60 * 6) return;  // more than nine sentences can carry
  const std::vector<std::string> lines = AIS_Sentences(bits, s.Own, s.Channel, sequence);
  Check(!lines.empty() && lines.size() <= 9);
  TAIS_Assembler assembler;
  TAIS_Message back;
  TAIS_Assembler::TResult result = TAIS_Assembler::asRefused;
  for (const std::string& l : lines) {
    Check(l.size() <= 80);
    result = assembler.Add(l, 0, back, reason);
  }
  Check(result == TAIS_Assembler::asMessage);
  Check(back.Own == s.Own && back.Channel == s.Channel && back.Id == m.Id && back.MMSI == m.MMSI);
  Check(assembler.Pending() == 0);
}

}  // namespace

// The input is lines; the clock moves on by a tenth of a second per byte of each line (up to 3.1 s), so
// fragments meet the time-out too, and an empty line expires old sets.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  TAIS_Assembler assembler;
  std::int64_t now = 0;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(start, end - start);
    start = end + 1;

    now += 100 * static_cast<std::int64_t>(line.size() % 32);
    if (line.empty()) {
      const std::size_t before = assembler.Pending();
      Check(assembler.Expire(now) <= static_cast<std::int32_t>(before));
      continue;
    }
    TAIS_Message m;
    std::string reason;
    const TAIS_Assembler::TResult result = assembler.Add(line, now, m, reason);
    if (result == TAIS_Assembler::asMessage) CheckMessage(m);
    if (result == TAIS_Assembler::asRefused) Check(!reason.empty());
    // VDM or VDO, sequential ids and none, five channels and none: no more sets than keys.
    Check(assembler.Pending() <= 2 * 11 * 5);
    SingleLine(line, static_cast<std::int32_t>(line.size() % 10));
  }
  return 0;
}
