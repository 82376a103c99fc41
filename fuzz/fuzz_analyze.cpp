// Arbitrary bytes through the analyser, and a round trip through the builders that must always come back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "codec/uQB.NMEA_Class_AtoN.h"
#include "codec/uQB.NMEA_Codec_AtoN.h"

namespace {

using namespace tidewren;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Every decoder on whatever the splitter made of the line, not only on lines whose checksum happens to match.
void DecodeAll(const std::vector<std::string>& fields) {
  (void)AID_Packet(fields);
  (void)ACF_Packet(fields);
  (void)ACG_Packet(fields);
  (void)CBR_Packet(fields);
  (void)ACCU_Packet(fields);
  (void)BOO_Packet(fields);
  (void)VER_Packet(fields);
  (void)VER2_Packet(fields);
}

void RawLine(std::string_view line) {
  TNMEA nmea;
  (void)nmea.Analyze(line);
  std::vector<std::string> fields;
  (void)Extract_NMEA(line, fields);
  DecodeAll(fields);
  (void)Test_NMEA_Checksum(line);
}

// A body framed by us always passes its own checksum, and splitting it loses nothing.
void FramedBody(std::string_view body) {
  const std::string line = NMEA_Sentence(body) + '\r';
  Check(Test_NMEA_Checksum(line));
  std::vector<std::string> fields;
  const TNMEA_Typ kind = Extract_NMEA(line, fields);
  if (line.size() < 16) {
    Check(kind == nmNONE_NMEA && fields.empty());
    return;
  }
  Check(fields.size() >= 2);
  std::string joined = fields[0];
  for (std::size_t i = 1; i + 1 < fields.size(); ++i) joined += "," + fields[i];
  Check(joined == "$" + std::string(body));
  Check(fields.back() == line.substr(line.size() - 3, 2));
  DecodeAll(fields);
  TNMEA nmea;
  Check(nmea.Analyze(line) == kind);
}

void RoundTrip(FuzzedDataProvider& in) {
  const std::int32_t mmsi = in.ConsumeIntegral<std::int32_t>();
  const std::int32_t typ = in.ConsumeIntegral<std::int32_t>();
  TNMEA_CBR cbr;
  cbr.MMSI = mmsi;
  cbr.UTC_min_A = in.ConsumeIntegral<std::int32_t>();
  cbr.StartSLot_A = in.ConsumeIntegral<std::int32_t>();
  cbr.Interval_A = in.ConsumeIntegral<std::int32_t>();
  cbr.UTC_min_B = in.ConsumeIntegral<std::int32_t>();
  cbr.StartSLot_B = in.ConsumeIntegral<std::int32_t>();
  cbr.Interval_B = in.ConsumeIntegral<std::int32_t>();
  const std::string name = in.ConsumeRandomLengthString(200);

  TNMEA nmea;
  Check(nmea.Analyze(NMEA_SetAID({mmsi}) + '\r') == nmAID);
  Check(nmea.AID().MMSI == mmsi);
  Check(nmea.Analyze(NMEA_DelAID({mmsi}) + '\r') == nmAID);
  Check(nmea.AID().MMSI == mmsi);

  Check(nmea.Analyze(NMEA_SetACF({mmsi, typ}) + '\r') == nmACF);
  Check(nmea.ACF().Typ == typ);

  Check(nmea.Analyze(NMEA_SetACG({mmsi, name}) + '\r') == nmACG);
  Check(nmea.ACG().MMSI == mmsi);
  // A comma in the name shifts the fields after it; the device would see the same.
  if (name.find(',') == std::string::npos) Check(nmea.ACG().Name == name);

  Check(nmea.Analyze(NMEA_SetCBR(cbr) + '\r') == nmCBR);
  const TNMEA_CBR& back = nmea.CBR();
  Check(back.MMSI == cbr.MMSI && back.UTC_min_A == cbr.UTC_min_A && back.StartSLot_A == cbr.StartSLot_A &&
        back.Interval_A == cbr.Interval_A && back.UTC_min_B == cbr.UTC_min_B &&
        back.StartSLot_B == cbr.StartSLot_B && back.Interval_B == cbr.Interval_B);

  // The other records were not touched by any of the above.
  Check(nmea.ACCU().Voltage == 0 && nmea.ACCU().Level == 0 && nmea.VER().SW_Ver.empty() &&
        nmea.BOOTL().PartNo.empty() && nmea.VER2().SNO.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  RawLine(bytes);
  RawLine(std::string(bytes) + '\r');
  FramedBody(bytes);
  FuzzedDataProvider in(data, size);
  RoundTrip(in);
  return 0;
}
