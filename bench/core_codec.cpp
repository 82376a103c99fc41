// Cost of understanding one received line of each kind, and of building each outgoing sentence.
#include <benchmark/benchmark.h>

#include <string>

#include "codec/uQB.NMEA_Class_AtoN.h"
#include "codec/uQB.NMEA_Codec_AtoN.h"

namespace tidewren {
namespace {

// One parser object serves the whole run, so its construction stays outside the timing and
// whatever state a call leaves in it carries into the next pass. DoNotOptimize keeps the result
// alive, or the compiler could drop the call.
void BM_Analyze(benchmark::State& state, const char* line) {
  TNMEA nmea;
  for (auto _ : state) benchmark::DoNotOptimize(nmea.Analyze(line));
}

// The second macro argument becomes the name suffix, so this case is selected as BM_Analyze/AID.
BENCHMARK_CAPTURE(BM_Analyze, AID, "$AIAID,992111111,1,992111111,R,C*48\r");
BENCHMARK_CAPTURE(BM_Analyze, ACF, "$AIACF,992111111,1,,,,,0,2087,2088,2087,2088,1,7,0,C*26\r");
BENCHMARK_CAPTURE(BM_Analyze, ACG, "$AIACG,992111111,0,0,1,0,1,BUOY ALPHA,0000000000,C*55\r");
BENCHMARK_CAPTURE(BM_Analyze, CBR, "$AICBR,992111111,21,0,24,5,100,4500,0,24,5,1225,4500,C*30\r");
BENCHMARK_CAPTURE(BM_Analyze, ACCU, "$RUZU,RES,ACCU,150,200,0,0,1234*76\r");
BENCHMARK_CAPTURE(BM_Analyze, VER2, "$RUZU,RES,VER,0,0,0,0,0,SN1001,PN200,2.1.7,B,2021-05*53\r");
BENCHMARK_CAPTURE(BM_Analyze, BOO,
                  "$RUZU,BOO,DEVICE,PN:AT100,HW:B,BL:1.2,SW:2.1,DATE:2021-05-01,SNR:1001*61\r");
BENCHMARK_CAPTURE(BM_Analyze, ACK, "$RUZU,RES,ACK*05\r");
// The AID line again with only the last digit changed: the characters between $ and * XOR to 48,
// while the line states 49.
BENCHMARK_CAPTURE(BM_Analyze, BadChecksum, "$AIAID,992111111,1,992111111,R,C*49\r");

void BM_SetAID(benchmark::State& state) {
  // The braced argument is built anew in each pass, so its cost counts in the figure.
  for (auto _ : state) benchmark::DoNotOptimize(NMEA_SetAID({992111111}));
}
void BM_DelAID(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(NMEA_DelAID({992111111}));
}
void BM_SetACF(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(NMEA_SetACF({992111111, 7}));
}
void BM_SetACG(benchmark::State& state) {
  // Built once before the loop, which leaves filling the struct out of the timing.
  const TNMEA_ACG acg{992111111, "BUOY ALPHA"};
  for (auto _ : state) benchmark::DoNotOptimize(NMEA_SetACG(acg));
}
void BM_SetCBR(benchmark::State& state) {
  // The same values as in the CBR line parsed above.
  const TNMEA_CBR cbr{992111111, 5, 100, 4500, 5, 1225, 4500};
  for (auto _ : state) benchmark::DoNotOptimize(NMEA_SetCBR(cbr));
}
BENCHMARK(BM_SetAID);
BENCHMARK(BM_DelAID);
BENCHMARK(BM_SetACF);
BENCHMARK(BM_SetACG);
BENCHMARK(BM_SetCBR);

// Each builder is called through a pointer, so the figure includes the indirect call and freeing
// the returned string.
void BM_Query(benchmark::State& state, std::string (*build)()) {
  for (auto _ : state) benchmark::DoNotOptimize(build());
}
BENCHMARK_CAPTURE(BM_Query, GetAID, &NMEA_GetAID);
BENCHMARK_CAPTURE(BM_Query, GetACF, &NMEA_GetACF);
BENCHMARK_CAPTURE(BM_Query, GetACG, &NMEA_GetACG);
BENCHMARK_CAPTURE(BM_Query, GetCBR, &NMEA_GetCBR);
BENCHMARK_CAPTURE(BM_Query, GetACCU, &NMEA_GetACCU);
BENCHMARK_CAPTURE(BM_Query, GetVER, &NMEA_GetVER);
BENCHMARK_CAPTURE(BM_Query, GetVER2, &NMEA_GetVER2);

}  // namespace
}  // namespace tidewren
