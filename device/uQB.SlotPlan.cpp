/*
 * Turns stored transmit schedules into slots of one repeating hour and finds where units collide
 * in them. TransmitSlots expands a schedule; UnitSlotPlan folds the result into minutes per slot
 * for display, while FindClashes and ClashesWith widen it through OccupiedSlots and compare
 * channel by channel. Both searches group units by equal schedule, gather common slots in a
 * TMeeting and collect them per pair in one map for both channels, which Sorted then splits by
 * distance. A schedule that fails NoPlanReason yields no slots and takes no part in clashes.
 */
#include "device/uQB.SlotPlan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <numeric>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace tidewren {

namespace {

// This order is what puts A before B in the unit's plans and in a clash's Channels, as both are
// filled channel by channel.
constexpr std::array<TSlotChannel, 2> kChannels = {scA, scB};

// The slots of the hour a schedule occupies, each transmission's and the one after it (slot 2249 runs on
// into slot 0 of the next minute, minute 59 into minute 0), ascending and each once.
std::vector<std::int32_t> OccupiedSlots(const TChannelSchedule& ASchedule) {
  std::vector<std::int32_t> Slots;
  for (const std::int32_t Start : TransmitSlots(ASchedule))
    for (std::int32_t i = 0; i < MSG21_SLOTS; ++i) Slots.push_back((Start + i) % SLOTS_PER_HOUR);
  // The wrap breaks the ascending order (a start at 134999 adds 134999 and 0), and an interval of
  // 1 lists each slot twice. Sorting must come first, as unique drops only neighbouring repeats.
  std::sort(Slots.begin(), Slots.end());
  Slots.erase(std::unique(Slots.begin(), Slots.end()), Slots.end());
  return Slots;
}

// Where two schedules meet, as it builds up slot by slot.
struct TMeeting {
  // Bit m stands for minute m of the hour; 0 means that nothing was added, which ClashesWith
  // tests.
  std::uint64_t MinuteMask = 0;
  std::vector<std::int32_t> Slots;  // of the minute, unsorted and repeated until Finished

  // Takes a slot of the hour, 0..134999: 13600 is minute 6, slot 100. A larger value would set a
  // bit that Finished does not read.
  void Add(std::int32_t AHourSlot) {
    MinuteMask |= std::uint64_t{1} << (AHourSlot / SLOTS_PER_MIN);
    Slots.push_back(AHourSlot % SLOTS_PER_MIN);
  }
  // Minutes and slots become two separate lists, so which slot belongs to which minute is lost:
  // meetings at minute 0 slot 5 and minute 1 slot 9 read as minutes 0, 1 and slots 5, 9.
  TClashChannel Finished(TSlotChannel AChannel) const {
    TClashChannel Clash;
    Clash.Channel = AChannel;
    for (std::int32_t m = 0; m < 60; ++m)
      if (MinuteMask & (std::uint64_t{1} << m)) Clash.Minutes.push_back(m);
    Clash.Slots = Slots;
    std::sort(Clash.Slots.begin(), Clash.Slots.end());
    Clash.Slots.erase(std::unique(Clash.Slots.begin(), Clash.Slots.end()), Clash.Slots.end());
    return Clash;
  }
};

// The units of one channel grouped by schedule: units that share one meet wherever it transmits, and
// a fleet programmed from one template shares few.
struct TScheduleGroups {
  // Runs parallel to Units: Units[i] holds the units of Schedules[i], so both must grow together.
  std::vector<TChannelSchedule> Schedules;
  std::vector<std::vector<std::size_t>> Units;  // per schedule, ascending
};

TScheduleGroups GroupBySchedule(const std::vector<TSlotUnit>& AUnits, TSlotChannel AChannel,
                                const std::string* ASkipSerial) {
  TScheduleGroups Groups;
  // Keyed by the stored values, not by the slots they lead to. Interval 9000 from minute 0 and
  // from minute 4 fills the same slots but makes two groups, which FindClashes then compares like
  // any others.
  std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::size_t> Index;
  for (std::size_t u = 0; u < AUnits.size(); ++u) {
    if (ASkipSerial && AUnits[u].Serial == *ASkipSerial) continue;
    const TChannelSchedule S = ChannelSchedule(AUnits[u].Config, AChannel);
    if (!NoPlanReason(S).empty()) continue;
    // The size offered here is the position the new schedule is about to take. For a known
    // schedule the insertion does nothing and It leads to the earlier position.
    const auto [It, New] =
        Index.try_emplace(std::make_tuple(S.UTC_Minute, S.StartSlot, S.Interval), Groups.Schedules.size());
    if (New) {
      Groups.Schedules.push_back(S);
      Groups.Units.emplace_back();
    }
    // u is the position in AUnits, also when units before it were left out, so callers can use it
    // for their own list.
    Groups.Units[It->second].push_back(u);
  }
  return Groups;
}

// Both positions must be below 2^32, or two pairs could share a key. Positions 1 and 2 give
// 4294967298.
std::uint64_t PairKey(std::size_t AFirst, std::size_t ASecond) {
  return (static_cast<std::uint64_t>(AFirst) << 32) | static_cast<std::uint64_t>(ASecond);
}

// The smaller position goes first, so (5, 2) and (2, 5) reach the same entry and A and B collect
// there. Call it once per pair and channel, or the channel is listed twice; the callers keep to
// this because a unit stands in only one group per channel.
void AddMeeting(std::unordered_map<std::uint64_t, TSlotClash>& AClashes, std::size_t AUnit1,
                std::size_t AUnit2, const TClashChannel& AMeeting) {
  const std::size_t First = std::min(AUnit1, AUnit2);
  const std::size_t Second = std::max(AUnit1, AUnit2);
  TSlotClash& Clash = AClashes[PairKey(First, Second)];
  Clash.First = First;
  Clash.Second = Second;
  Clash.Channels.push_back(AMeeting);
}

// Empties the map into the result. APositions must be numbered like the units in the clashes, and
// the positions it points to must outlive the call.
TSlotClashes Sorted(std::unordered_map<std::uint64_t, TSlotClash>&& AClashes,
                    const std::vector<const std::optional<TGeoPosition>*>& APositions) {
  TSlotClashes Result;
  for (auto& [Key, Clash] : AClashes) {
    const std::optional<TGeoPosition>& P1 = *APositions[Clash.First];
    const std::optional<TGeoPosition>& P2 = *APositions[Clash.Second];
    if (P1 && P2) {
      // The distance must be set before the next line chooses a list by it. Exactly 40 NM still
      // counts as near.
      Clash.DistanceNM = DistanceNM(*P1, *P2);
      (*Clash.DistanceNM > CLASH_NEAR_NM ? Result.Apart : Result.Near).push_back(std::move(Clash));
    } else {
      Result.Unknown.push_back(std::move(Clash));
    }
  }
  const auto ByUnits = [](const TSlotClash& L, const TSlotClash& R) {
    return std::tie(L.First, L.Second) < std::tie(R.First, R.Second);
  };
  // The hash map yields its entries in no fixed order, and units at one place all have distance 0,
  // so ties fall back to the unit positions to keep the result repeatable. It reads the distance
  // unchecked and fits only Near and Apart, where it is set.
  const auto ByDistance = [&](const TSlotClash& L, const TSlotClash& R) {
    if (*L.DistanceNM != *R.DistanceNM) return *L.DistanceNM < *R.DistanceNM;
    return ByUnits(L, R);
  };
  std::sort(Result.Near.begin(), Result.Near.end(), ByDistance);
  std::sort(Result.Apart.begin(), Result.Apart.end(), ByDistance);
  std::sort(Result.Unknown.begin(), Result.Unknown.end(), ByUnits);
  return Result;
}

}  // namespace

char ChannelLetter(TSlotChannel AChannel) {
  return AChannel == scA ? 'A' : 'B';
}

TChannelSchedule ChannelSchedule(const TStaticValues& AValues, TSlotChannel AChannel) {
  if (AChannel == scA) return {AValues.UTC_Min_A, AValues.StartSlot_A, AValues.Interval_A};
  return {AValues.UTC_Min_B, AValues.StartSlot_B, AValues.Interval_B};
}

std::string NoPlanReason(const TChannelSchedule& S) {
  if (S.Interval <= 0) return "interval " + std::to_string(S.Interval);
  if (S.StartSlot < 0 || S.StartSlot >= SLOTS_PER_MIN) return "start slot " + std::to_string(S.StartSlot);
  if (S.UTC_Minute < 0 || S.UTC_Minute >= 60) return "start minute " + std::to_string(S.UTC_Minute);
  return {};
}

std::vector<std::int32_t> TransmitSlots(const TChannelSchedule& S) {
  std::vector<std::int32_t> Slots;
  if (!NoPlanReason(S).empty()) return Slots;
  // Start + k x Interval, taken modulo the hour over every k, comes to exactly the slots that lie a
  // multiple of gcd(Interval, hour) from the start: the chain's slots in every hour it runs.
  const std::int32_t Step = std::gcd(S.Interval, SLOTS_PER_HOUR);
  // At most 59 x 2250 + 2249 = 134999, thanks to the ranges checked by NoPlanReason.
  const std::int32_t Start = S.UTC_Minute * SLOTS_PER_MIN + S.StartSlot;
  Slots.reserve(static_cast<std::size_t>(SLOTS_PER_HOUR / Step));
  // The remainder is the first slot of the chain in the hour, which may lie before the start
  // minute: 6 minutes (13500 slots) from minute 8 gives minutes 2, 8, ..., 56. An interval of 7
  // minutes does not divide the hour; its step is 2250, so each minute is listed.
  for (std::int32_t t = Start % Step; t < SLOTS_PER_HOUR; t += Step) Slots.push_back(t);
  return Slots;
}

std::vector<TChannelPlan> UnitSlotPlan(const TStaticValues& AValues) {
  std::vector<TChannelPlan> Plans;
  for (const TSlotChannel Channel : kChannels) {
    TChannelPlan Plan;
    Plan.Channel = Channel;
    Plan.Schedule = ChannelSchedule(AValues, Channel);
    Plan.NoPlan = NoPlanReason(Plan.Schedule);
    // A channel without a plan still gets its entry, with the reason and no reservations.
    if (Plan.NoPlan.empty()) {
      if (Plan.Schedule.Interval % SLOTS_PER_MIN == 0)
        Plan.IntervalMinutes = Plan.Schedule.Interval / SLOTS_PER_MIN;
      // The map puts the reservations in slot order, and the ascending t keeps the minutes
      // ascending. An interval of 1125 from slot 0 gives two entries, slots 0 and 1125, each with
      // all sixty minutes.
      std::map<std::int32_t, std::vector<std::int32_t>> BySlot;
      for (const std::int32_t t : TransmitSlots(Plan.Schedule))
        BySlot[t % SLOTS_PER_MIN].push_back(t / SLOTS_PER_MIN);
      for (auto& [Slot, Minutes] : BySlot) {
        // An interval under a minute comes round to the same slot more than once a minute.
        Minutes.erase(std::unique(Minutes.begin(), Minutes.end()), Minutes.end());
        Plan.Reservations.push_back({Slot, MSG21_SLOTS, std::move(Minutes)});
      }
    }
    Plans.push_back(std::move(Plan));
  }
  return Plans;
}

std::string MinutesText(const std::vector<std::int32_t>& AMinutes) {
  // Counting is enough only because the callers pass distinct minutes of 0..59.
  if (AMinutes.size() == 60) return "every minute";
  std::string Text;
  const auto Add = [&](std::int32_t AMinute) {
    if (!Text.empty()) Text += ", ";
    Text += std::to_string(AMinute);
  };
  // The first difference is the yardstick for the rest. 0, 12, 24, 36, 48 becomes "0, 12, 24, ...,
  // 48"; with just four, as in 0, 15, 30, 45, no minute is left out and no dots appear.
  bool Steady = AMinutes.size() >= 4;
  for (std::size_t i = 2; Steady && i < AMinutes.size(); ++i)
    Steady = AMinutes[i] - AMinutes[i - 1] == AMinutes[1] - AMinutes[0];
  if (Steady) {
    Add(AMinutes[0]);
    Add(AMinutes[1]);
    Add(AMinutes[2]);
    if (AMinutes.size() > 4) Text += ", ...";
    Add(AMinutes.back());
    return Text;
  }
  for (const std::int32_t Minute : AMinutes) Add(Minute);
  return Text;
}

std::vector<std::string> ChannelPlanLines(const TChannelPlan& APlan) {
  const std::string Channel = std::string(1, ChannelLetter(APlan.Channel)) + ": ";
  if (!APlan.NoPlan.empty()) return {Channel + "no plan (" + APlan.NoPlan + ")"};
  std::vector<std::string> Lines;
  for (const TSlotReservation& R : APlan.Reservations) {
    std::string Line = Channel + "slot " + std::to_string(R.Slot) + ", " + std::to_string(R.Slots) +
                       " slots, minute" + (R.Minutes.size() == 1 ? " " : "s ") + MinutesText(R.Minutes);
    // One minute in the hour, as with an interval of 60 minutes, shows no step to explain.
    if (APlan.IntervalMinutes && R.Minutes.size() > 1)
      Line += " (every " + std::to_string(*APlan.IntervalMinutes) + " min)";
    Lines.push_back(std::move(Line));
  }
  return Lines;
}

std::vector<std::string> ClashLines(const TSlotClash& AClash) {
  std::vector<std::string> Lines;
  for (const TClashChannel& C : AClash.Channels) {
    std::string Slots;
    // Slots are listed in full; only the minutes are shortened by MinutesText.
    for (const std::int32_t Slot : C.Slots) Slots += (Slots.empty() ? "" : ", ") + std::to_string(Slot);
    Lines.push_back(std::string(1, ChannelLetter(C.Channel)) + ": minute" +
                    (C.Minutes.size() == 1 ? " " : "s ") + MinutesText(C.Minutes) + ", slot" +
                    (C.Slots.size() == 1 ? " " : "s ") + Slots);
  }
  return Lines;
}

double DistanceNM(const TGeoPosition& AFrom, const TGeoPosition& ATo) {
  // The mean radius (6371.0088 km) in nautical miles of 1852 m; haversine keeps short distances exact.
  constexpr double kEarthRadiusNM = 6371008.8 / 1852.0;
  constexpr double kRad = std::numbers::pi / 180.0;
  const double Lat1 = AFrom.Latitude * kRad;
  const double Lat2 = ATo.Latitude * kRad;
  const double dLat = Lat2 - Lat1;
  // The difference needs no folding at the 180th meridian: 179 and -179 differ by 358 degrees, and
  // the squared sine of half of that equals the one for 2 degrees.
  const double dLon = (ATo.Longitude - AFrom.Longitude) * kRad;
  const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(Lat1) * std::cos(Lat2) * std::sin(dLon / 2) * std::sin(dLon / 2);
  // Rounding can lift the root just above 1 for points on opposite sides of the globe; asin would
  // then return NaN, which would upset the sorting by distance.
  return 2 * kEarthRadiusNM * std::asin(std::min(1.0, std::sqrt(h)));
}

TSlotClashes FindClashes(const std::vector<TSlotUnit>& AUnits) {
  std::unordered_map<std::uint64_t, TSlotClash> Clashes;
  for (const TSlotChannel Channel : kChannels) {
    const TScheduleGroups Groups = GroupBySchedule(AUnits, Channel, nullptr);
    // Every occupied slot with the schedule that occupies it, in slot order: schedules that share a slot
    // stand side by side.
    std::vector<std::pair<std::int32_t, std::size_t>> Occupied;
    for (std::size_t s = 0; s < Groups.Schedules.size(); ++s) {
      const std::vector<std::int32_t> Slots = OccupiedSlots(Groups.Schedules[s]);
      const std::vector<std::size_t>& Units = Groups.Units[s];
      // Units of one schedule meet in every slot it occupies.
      if (Units.size() > 1) {
        // The meeting is worked out once and handed to each pair of the group.
        TMeeting Meeting;
        for (const std::int32_t Slot : Slots) Meeting.Add(Slot);
        const TClashChannel Clash = Meeting.Finished(Channel);
        for (std::size_t i = 0; i < Units.size(); ++i)
          for (std::size_t j = i + 1; j < Units.size(); ++j) AddMeeting(Clashes, Units[i], Units[j], Clash);
      }
      for (const std::int32_t Slot : Slots) Occupied.emplace_back(Slot, s);
    }
    // Sorts by slot, then by schedule. Within one slot the lower schedule therefore comes first,
    // so a pair of schedules has one key in Meetings; and as OccupiedSlots lists a slot once, no
    // schedule is paired with itself.
    std::sort(Occupied.begin(), Occupied.end());
    std::map<std::pair<std::size_t, std::size_t>, TMeeting> Meetings;
    // Each round takes the run of entries i..End-1 that share a slot. Starts at slots 100 and 101
    // of one minute occupy 100, 101 and 101, 102, so the two schedules meet in the run for 101.
    for (std::size_t i = 0; i < Occupied.size();) {
      std::size_t End = i + 1;
      while (End < Occupied.size() && Occupied[End].first == Occupied[i].first) ++End;
      for (std::size_t a = i; a < End; ++a)
        for (std::size_t b = a + 1; b < End; ++b)
          Meetings[{Occupied[a].second, Occupied[b].second}].Add(Occupied[i].first);
      i = End;
    }
    for (const auto& [Pair, Meeting] : Meetings) {
      const TClashChannel Clash = Meeting.Finished(Channel);
      for (const std::size_t u : Groups.Units[Pair.first])
        for (const std::size_t v : Groups.Units[Pair.second]) AddMeeting(Clashes, u, v, Clash);
    }
  }
  std::vector<const std::optional<TGeoPosition>*> Positions;
  for (const TSlotUnit& Unit : AUnits) Positions.push_back(&Unit.Position);
  return Sorted(std::move(Clashes), Positions);
}

TSlotClashes ClashesWith(const std::vector<TSlotUnit>& AOthers, const TSlotUnit& ACandidate) {
  // One past the last of AOthers, so AddMeeting always files the candidate as Second.
  const std::size_t Candidate = AOthers.size();
  std::unordered_map<std::uint64_t, TSlotClash> Clashes;
  for (const TSlotChannel Channel : kChannels) {
    const std::vector<std::int32_t> Own = OccupiedSlots(ChannelSchedule(ACandidate.Config, Channel));
    // The candidate has no plan on this channel, so nothing can meet it there.
    if (Own.empty()) continue;
    // Marks the candidate's slots of the hour, so each schedule is checked in one pass over its
    // own slots.
    std::vector<bool> Taken(SLOTS_PER_HOUR, false);
    for (const std::int32_t Slot : Own) Taken[static_cast<std::size_t>(Slot)] = true;
    const TScheduleGroups Groups = GroupBySchedule(AOthers, Channel, &ACandidate.Serial);
    for (std::size_t s = 0; s < Groups.Schedules.size(); ++s) {
      TMeeting Meeting;
      for (const std::int32_t Slot : OccupiedSlots(Groups.Schedules[s]))
        if (Taken[static_cast<std::size_t>(Slot)]) Meeting.Add(Slot);
      if (Meeting.MinuteMask == 0) continue;
      const TClashChannel Clash = Meeting.Finished(Channel);
      for (const std::size_t u : Groups.Units[s]) AddMeeting(Clashes, u, Candidate, Clash);
    }
  }
  std::vector<const std::optional<TGeoPosition>*> Positions;
  for (const TSlotUnit& Unit : AOthers) Positions.push_back(&Unit.Position);
  // Must come last, to stand at the position Candidate that Sorted looks up.
  Positions.push_back(&ACandidate.Position);
  return Sorted(std::move(Clashes), Positions);
}

}  // namespace tidewren
