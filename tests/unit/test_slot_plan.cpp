// The slot plan on hand-computed schedules: where two units' message 21 slots meet, on which channel and in
// which minutes, the reservation each base station must hold, and the order in which clashes are listed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/uQB.SlotPlan.h"

namespace tidewren {
namespace {

TStaticValues Schedule(std::int32_t AMinA, std::int32_t ASlotA, std::int32_t AIntA, std::int32_t AMinB,
                       std::int32_t ASlotB, std::int32_t AIntB) {
  TStaticValues V;
  V.MMSI = 992111000;
  V.Name = "BUOY";
  V.UTC_Min_A = AMinA;
  V.StartSlot_A = ASlotA;
  V.Interval_A = AIntA;
  V.UTC_Min_B = AMinB;
  V.StartSlot_B = ASlotB;
  V.Interval_B = AIntB;
  return V;
}

// As the panel stores an n-minute unit: each channel every 2n minutes, B n minutes after A.
TStaticValues Panel(std::int32_t AMinutes, std::int32_t AStartMinute, std::int32_t ASlot) {
  return Schedule(AStartMinute, ASlot, IntervalSlots(AMinutes), AStartMinute + AMinutes, ASlot,
                  IntervalSlots(AMinutes));
}

std::vector<std::int32_t> Every(std::int32_t AFirst, std::int32_t AStep, std::int32_t ALast) {
  std::vector<std::int32_t> Minutes;
  for (std::int32_t m = AFirst; m <= ALast; m += AStep) Minutes.push_back(m);
  return Minutes;
}

std::string Describe(const std::vector<TClashChannel>& AChannels) {
  std::string Text;
  for (const TClashChannel& C : AChannels) {
    Text += std::string(1, ChannelLetter(C.Channel)) + " minutes";
    for (const auto m : C.Minutes) Text += " " + std::to_string(m);
    Text += " slots";
    for (const auto s : C.Slots) Text += " " + std::to_string(s);
    Text += "; ";
  }
  return Text.empty() ? "no clash" : Text;
}

struct TPairCase {
  const char* What;
  TStaticValues X;
  TStaticValues Y;
  std::vector<TClashChannel> Expected;
};

TEST(SlotPlan, TwoUnitsMeetWhereTheirSlotsDo) {
  const TPairCase Cases[] = {
      // 2-minute unit on A at 0, 4, 8, ...; 3-minute unit on A at 2, 8, 14, ...: first at minute 8, then
      // every 12 minutes. On B one is at even minutes, the other at odd ones.
      {"2-minute and 3-minute units",
       Panel(2, 0, 100),
       Panel(3, 2, 100),
       {{scA, {8, 20, 32, 44, 56}, {100, 101}}}},
      // Each is on A where the other is on B.
      {"same slots, channels apart",
       Schedule(0, 500, 9000, 2, 500, 9000),
       Schedule(2, 500, 9000, 0, 500, 9000),
       {}},
      // 2249 runs on into slot 0 of the next minute.
      {"2249 meets 0 of the next minute",
       Schedule(0, 2249, 9000, 2, 2249, 9000),
       Schedule(1, 0, 9000, 3, 1000, 9000),
       {{scA, Every(1, 4, 57), {0}}}},
      // Once an hour, minute 59 slot 2249 runs on into minute 0 of the next hour.
      {"minute 59 meets minute 0",
       Schedule(59, 2249, SLOTS_PER_HOUR, 0, 0, 0),
       Schedule(0, 0, SLOTS_PER_HOUR, 0, 0, 0),
       {{scA, {0}, {0}}}},
      // t+1 is taken; t+2 is free.
      {"neighbouring slots",
       Schedule(0, 100, 4500, 1, 100, 4500),
       Schedule(0, 101, 4500, 1, 102, 4500),
       {{scA, Every(0, 2, 58), {101}}}},
      // The unit keeps counting across the hour: a 1-minute unit from minute 1 sends on B at minutes 2,
      // 4, ..., 58 and then at minute 0, where an hourly unit on B sits.
      {"chain from minute 1 comes to minute 0",
       Panel(1, 1, 1000),
       Schedule(0, 0, 0, 0, 1000, SLOTS_PER_HOUR),
       {{scB, {0}, {1000, 1001}}}},
      // From minute 59 every 2 minutes: 59, then 1, 3, ... of the next hour.
      {"start minute beyond the interval",
       Schedule(59, 0, 4500, 0, 0, 0),
       Schedule(1, 0, SLOTS_PER_HOUR, 0, 0, 0),
       {{scA, {1}, {0, 1}}}},
      // Every 7 minutes from minute 10 comes to every minute of the hour within 7 hours.
      {"interval that does not divide the hour",
       Schedule(10, 0, 7 * SLOTS_PER_MIN, 0, 0, 0),
       Schedule(3, 0, SLOTS_PER_HOUR, 0, 0, 0),
       {{scA, {3}, {0, 1}}}},
      {"identical schedules",
       Panel(3, 0, 100),
       Panel(3, 0, 100),
       {{scA, Every(0, 6, 54), {100, 101}}, {scB, Every(3, 6, 57), {100, 101}}}},
      {"no plan: interval 0, slot 2250",
       Schedule(0, 100, 0, 0, 2250, 4500),
       Schedule(0, 100, 0, 0, 2250, 4500),
       {}},
      {"no plan: minute 60, interval -1",
       Schedule(60, 100, 4500, 0, 100, -1),
       Schedule(60, 100, 4500, 0, 100, -1),
       {}},
  };
  for (const TPairCase& C : Cases) {
    const TSlotClashes Clashes = FindClashes({{"X", C.X, {}}, {"Y", C.Y, {}}});
    std::vector<TClashChannel> Got;
    if (!Clashes.Unknown.empty()) Got = Clashes.Unknown.front().Channels;
    EXPECT_EQ(Describe(Got), Describe(C.Expected)) << C.What;
    EXPECT_EQ(Clashes.Count(), C.Expected.empty() ? 0u : 1u) << C.What;
    // The Save question sees the same meeting from the candidate's side.
    const TSlotClashes Asked = ClashesWith({{"X", C.X, {}}}, {"Y", C.Y, {}});
    std::vector<TClashChannel> AskedGot;
    if (!Asked.Unknown.empty()) {
      AskedGot = Asked.Unknown.front().Channels;
      EXPECT_EQ(Asked.Unknown.front().First, 0u);
      EXPECT_EQ(Asked.Unknown.front().Second, 1u);
    }
    EXPECT_EQ(Describe(AskedGot), Describe(C.Expected)) << C.What << " (Save)";
  }
}

TEST(SlotPlan, ReservationPerChannel) {
  const std::vector<TChannelPlan> Plans = UnitSlotPlan(Panel(3, 1, 1200));
  ASSERT_EQ(Plans.size(), 2u);
  EXPECT_EQ(Plans[0].Channel, scA);
  EXPECT_EQ(Plans[0].IntervalMinutes, 6);
  ASSERT_EQ(Plans[0].Reservations.size(), 1u);
  EXPECT_EQ(Plans[0].Reservations[0], (TSlotReservation{1200, 2, Every(1, 6, 55)}));
  EXPECT_EQ(ChannelPlanLines(Plans[0]),
            std::vector<std::string>{"A: slot 1200, 2 slots, minutes 1, 7, 13, ..., 55 (every 6 min)"});
  EXPECT_EQ(Plans[1].Reservations[0], (TSlotReservation{1200, 2, Every(4, 6, 58)}));

  // 3000 slots: the start moves 750 slots a minute and comes back to slot 0 every 4 minutes.
  const std::vector<TChannelPlan> Odd = UnitSlotPlan(Schedule(0, 0, 3000, 0, 2250, 4500));
  EXPECT_FALSE(Odd[0].IntervalMinutes);
  ASSERT_EQ(Odd[0].Reservations.size(), 3u);
  EXPECT_EQ(Odd[0].Reservations[0], (TSlotReservation{0, 2, Every(0, 4, 56)}));
  EXPECT_EQ(Odd[0].Reservations[1], (TSlotReservation{750, 2, Every(1, 4, 57)}));
  EXPECT_EQ(Odd[0].Reservations[2], (TSlotReservation{1500, 2, Every(2, 4, 58)}));
  EXPECT_EQ(ChannelPlanLines(Odd[0])[0], "A: slot 0, 2 slots, minutes 0, 4, 8, ..., 56");
  EXPECT_TRUE(Odd[1].Reservations.empty());
  EXPECT_EQ(ChannelPlanLines(Odd[1]), std::vector<std::string>{"B: no plan (start slot 2250)"});

  // The start minute at the interval: the chain's minutes begin at 0 all the same.
  const std::vector<TChannelPlan> FromOne = UnitSlotPlan(Panel(1, 1, 1000));
  EXPECT_EQ(FromOne[1].Reservations, (std::vector<TSlotReservation>{{1000, 2, Every(0, 2, 58)}}));
  EXPECT_EQ(ChannelPlanLines(FromOne[1]),
            std::vector<std::string>{"B: slot 1000, 2 slots, minutes 0, 2, 4, ..., 58 (every 2 min)"});
  // 3000 slots from minute 5: the chain passed slots 0, 750 and 1500 in minutes 1, 2 and 3 already.
  const std::vector<TChannelPlan> Late = UnitSlotPlan(Schedule(5, 0, 3000, 0, 0, 0));
  EXPECT_EQ(Late[0].Reservations,
            (std::vector<TSlotReservation>{
                {0, 2, Every(1, 4, 57)}, {750, 2, Every(2, 4, 58)}, {1500, 2, Every(3, 4, 59)}}));

  // An interval beyond the hour: once an hour, from the start minute.
  const std::vector<TChannelPlan> Hourly = UnitSlotPlan(Schedule(59, 7, 2 * SLOTS_PER_HOUR, 0, 0, 0));
  EXPECT_EQ(ChannelPlanLines(Hourly[0]), std::vector<std::string>{"A: slot 7, 2 slots, minute 59"});
  EXPECT_EQ(ChannelPlanLines(Hourly[1]), std::vector<std::string>{"B: no plan (interval 0)"});

  EXPECT_EQ(MinutesText(Every(0, 1, 59)), "every minute");
  EXPECT_EQ(MinutesText({0, 20, 40}), "0, 20, 40");
  EXPECT_EQ(MinutesText({0, 5, 10, 15}), "0, 5, 10, 15");
  EXPECT_EQ(MinutesText({1, 2, 4, 8}), "1, 2, 4, 8");
}

TEST(SlotPlan, NearestFirstAndApartBeyond40NM) {
  const TStaticValues Same = Panel(3, 0, 100);
  const std::vector<TSlotUnit> Units = {
      {"S0", Same, TGeoPosition{54.0, 10.0}},
      {"S1", Same, TGeoPosition{54.0, 10.5}},  // 17.6 NM east
      {"S2", Same, TGeoPosition{55.0, 10.0}},  // 60 NM north of S0
      {"S3", Same, std::nullopt},
      {"S4", Panel(3, 0, 300), TGeoPosition{54.0, 10.01}},  // next door, but slots apart
      {"S5", Same, TGeoPosition{54.1, 10.0}},               // 6 NM north of S0
  };
  const TSlotClashes Clashes = FindClashes(Units);
  const auto Pairs = [](const std::vector<TSlotClash>& AList) {
    std::vector<std::pair<std::size_t, std::size_t>> P;
    for (const TSlotClash& C : AList) P.emplace_back(C.First, C.Second);
    return P;
  };
  using P = std::vector<std::pair<std::size_t, std::size_t>>;
  EXPECT_EQ(Pairs(Clashes.Near), (P{{0, 5}, {0, 1}, {1, 5}}));
  EXPECT_EQ(Pairs(Clashes.Apart), (P{{2, 5}, {0, 2}, {1, 2}}));
  EXPECT_EQ(Pairs(Clashes.Unknown), (P{{0, 3}, {1, 3}, {2, 3}, {3, 5}}));
  EXPECT_NEAR(*Clashes.Near[0].DistanceNM, 6.0, 0.05);
  EXPECT_NEAR(*Clashes.Apart[1].DistanceNM, 60.0, 0.1);
  EXPECT_FALSE(Clashes.Unknown[0].DistanceNM);
  EXPECT_EQ(ClashLines(Clashes.Near[0]),
            (std::vector<std::string>{"A: minutes 0, 6, 12, ..., 54, slots 100, 101",
                                      "B: minutes 3, 9, 15, ..., 57, slots 100, 101"}));
  TSlotClash Once;
  Once.Channels = {{scB, {59}, {2249}}};
  EXPECT_EQ(ClashLines(Once), std::vector<std::string>{"B: minute 59, slot 2249"});

  // Save: the candidate's own older schedule is no clash; distances are from the candidate.
  const TSlotClashes Asked = ClashesWith(Units, {"S1", Same, TGeoPosition{54.0, 10.5}});
  EXPECT_EQ(Pairs(Asked.Near), (P{{0, 6}, {5, 6}}));
  EXPECT_EQ(Pairs(Asked.Apart), (P{{2, 6}}));
  EXPECT_EQ(Pairs(Asked.Unknown), (P{{3, 6}}));
}

TEST(SlotPlan, ThousandsOfUnits) {
  // Every unit on a slot of its own, two apart, reporting every minute; one pair shares a slot.
  std::vector<TSlotUnit> Units;
  for (std::int32_t i = 0; i < 1100; ++i)
    Units.push_back({"S" + std::to_string(i), Panel(1, 0, 2 * i), std::nullopt});
  Units.push_back({"Twin", Panel(1, 0, 2 * 700), std::nullopt});
  const TSlotClashes Clashes = FindClashes(Units);
  ASSERT_EQ(Clashes.Count(), 1u);
  EXPECT_EQ(Clashes.Unknown[0].First, 700u);
  EXPECT_EQ(Clashes.Unknown[0].Second, 1100u);
  EXPECT_EQ(Clashes.Unknown[0].Channels.size(), 2u);
  EXPECT_EQ(ClashesWith(Units, {"S3", Panel(1, 0, 2 * 700 + 1), std::nullopt}).Count(), 3u);
}

TEST(SlotPlan, DistanceNM) {
  // A minute of latitude is a nautical mile, near enough on the mean sphere.
  EXPECT_NEAR(DistanceNM({0, 0}, {1, 0}), 60.04, 0.01);
  EXPECT_NEAR(DistanceNM({54, 10}, {54, 10}), 0.0, 1e-9);
  EXPECT_NEAR(DistanceNM({0, 179.5}, {0, -179.5}), 60.04, 0.01);
}

}  // namespace
}  // namespace tidewren
