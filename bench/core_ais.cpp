// Cost of one received AIS message from line to fields: parsing the sentence, removing the armour and
// decoding, for a message 21 in one sentence with and without its name extension, and for a message in two
// fragments through the assembler.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/uQB.AIS_Codec.h"

namespace tidewren {
namespace {

void Decode(benchmark::State& state, const std::string& line) {
  for (auto _ : state) {
    TAIS_Sentence sentence;
    std::vector<std::uint8_t> bits;
    TAIS_Message message;
    std::string reason;
    const bool ok = AIS_ParseSentence(line, sentence, reason) &&
                    AIS_Dearmour(sentence.Payload, sentence.FillBits, bits, reason) &&
                    AIS_Decode(bits, message, reason);
    if (!ok) state.SkipWithError(reason.c_str());
    benchmark::DoNotOptimize(message);
  }
}

// 272 bits, no extension, as a station of its own sends it.
void BM_AIS_Msg21(benchmark::State& state) {
  Decode(state, "!AIVDO,1,1,,A,E>lt;Lqaps0h3V:@;4a:@0b7W005J`6Dq9e<000003v010,4*7E\r\n");
}
BENCHMARK(BM_AIS_Msg21);

// 360 bits: the longest message 21, a 34-character name, still one sentence of 60 characters.
void BM_AIS_Msg21Extension(benchmark::State& state) {
  TAIS_Msg21 m;
  m.MMSI = 992111111;
  m.AtoNType = 20;
  m.Name = "NORTH CARDINAL BUOY";
  m.NameExtension = "7 OFF PIER END";
  m.Longitude = 6123456;
  m.Latitude = 32701234;
  const std::vector<std::string> lines = AIS_Sentences(AIS_EncodeMsg21(m), false, 'A', 0);
  if (lines.size() != 1) state.SkipWithError("not one sentence");
  Decode(state, lines.front() + "\r\n");
}
BENCHMARK(BM_AIS_Msg21Extension);

// Two fragments through the assembler, which parses, joins, de-armours and decodes.
void BM_AIS_TwoFragments(benchmark::State& state) {
  const std::string first = "!AIVDM,2,1,5,B,E1mg=5J1T4W0h97aRh6ba84<h2d;W:Te=eLvH50```q,0*46\r\n";
  const std::string second = "!AIVDM,2,2,5,B,:D44QDlp0C1DU00,2*36\r\n";
  TAIS_Assembler assembler;
  std::int64_t now = 0;
  for (auto _ : state) {
    TAIS_Message message;
    std::string reason;
    assembler.Add(first, now, message, reason);
    if (assembler.Add(second, now, message, reason) != TAIS_Assembler::asMessage)
      state.SkipWithError(reason.c_str());
    benchmark::DoNotOptimize(message);
    ++now;
  }
}
BENCHMARK(BM_AIS_TwoFragments);

}  // namespace
}  // namespace tidewren
