// The fleet's radio plan. A Type 1 station only transmits, in FATDMA slots its base station must reserve
// for it, so two units whose slots meet on the same channel spoil each other's reports wherever both are
// heard. The schedule is taken as the panel and the device store it: channel c first transmits at slot
// UTC_Min_c x 2250 + StartSlot_c of the hour, then every Interval_c slots for as long as it runs. The unit
// keeps counting across the top of the hour rather than starting over at its start minute, so a unit
// whose start minute is at or beyond its interval also sends before it (a 4-minute chain from minute 2
// sends at minute 0 too), and an interval that does not divide the hour moves its slots from one hour to
// the next. The plan holds every slot of the hour the chain ever comes to, and each message 21 takes the
// slot it starts in and the one after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/uQB.AtoN_WriteCheck.h"
#include "device/uQB.StaticData.h"

namespace tidewren {

inline constexpr std::int32_t SLOTS_PER_HOUR = 60 * SLOTS_PER_MIN;
// Message 21 takes up to two consecutive slots; the plan reserves both.
inline constexpr std::int32_t MSG21_SLOTS = 2;
// Beyond this two units are less likely to disturb each other: a station's range at sea is some 20 NM.
inline constexpr double CLASH_NEAR_NM = 40.0;

enum TSlotChannel : std::uint8_t { scA, scB };
char ChannelLetter(TSlotChannel AChannel);

// One channel's schedule as stored.
struct TChannelSchedule {
  std::int32_t UTC_Minute = 0;
  std::int32_t StartSlot = 0;
  std::int32_t Interval = 0;  // slots of this channel, 2250 a minute

  bool operator==(const TChannelSchedule&) const = default;
};
TChannelSchedule ChannelSchedule(const TStaticValues& AValues, TSlotChannel AChannel);

// Why a channel has no plan: an interval of 0 or less, a start slot outside 0..2249, a start minute
// outside 0..59 (in that order). Empty when it has one. A schedule like that never came from the panel;
// the plan says so rather than guess what the device does with it.
std::string NoPlanReason(const TChannelSchedule& ASchedule);

// The slots of the hour a channel's transmissions start in, in any hour, 0..134999 ascending; empty
// without a plan.
std::vector<std::int32_t> TransmitSlots(const TChannelSchedule& ASchedule);

// What a channel's base station must hold for the unit: MSG21_SLOTS slots from Slot, in each of
// Minutes (0..59, ascending). An interval of whole minutes keeps one slot; any other gives one entry per
// slot of the minute it comes round to.
struct TSlotReservation {
  std::int32_t Slot = 0;
  std::int32_t Slots = MSG21_SLOTS;
  std::vector<std::int32_t> Minutes;

  bool operator==(const TSlotReservation&) const = default;
};

struct TChannelPlan {
  TSlotChannel Channel = scA;
  TChannelSchedule Schedule;
  std::string NoPlan;                           // NoPlanReason; the rest is empty when set
  std::optional<std::int32_t> IntervalMinutes;  // when the interval is a whole number of minutes
  std::vector<TSlotReservation> Reservations;   // by slot
};

// Both channels, A first.
std::vector<TChannelPlan> UnitSlotPlan(const TStaticValues& AValues);

// "0, 6, 12, ..., 54" for a steady step of four or more minutes, "every minute" for all sixty, the list
// otherwise.
std::string MinutesText(const std::vector<std::int32_t>& AMinutes);
// "A: slot 100, 2 slots, minutes 0, 6, ..., 54 (every 6 min)", one line per reservation; "A: no plan
// (interval 0)" for a channel without one.
std::vector<std::string> ChannelPlanLines(const TChannelPlan& APlan);

struct TGeoPosition {
  double Latitude = 0;   // degrees, north positive
  double Longitude = 0;  // degrees, east positive

  bool operator==(const TGeoPosition&) const = default;
};
// Great-circle distance in nautical miles, on a sphere of the earth's mean radius.
double DistanceNM(const TGeoPosition& AFrom, const TGeoPosition& ATo);

// A unit of the plan. The configuration carries its MMSI and name.
struct TSlotUnit {
  std::string Serial;
  TStaticValues Config;
  std::optional<TGeoPosition> Position;
};

// Where two units meet on one channel: the minutes of the hour and the slots of the minute (both
// ascending) in which both occupy a slot.
struct TClashChannel {
  TSlotChannel Channel = scA;
  std::vector<std::int32_t> Minutes;
  std::vector<std::int32_t> Slots;

  bool operator==(const TClashChannel&) const = default;
};

struct TSlotClash {
  std::size_t First = 0;                // positions in the units given, First < Second
  std::size_t Second = 0;               // (ClashesWith: the other unit's, and the candidate)
  std::vector<TClashChannel> Channels;  // A before B, only those that meet
  std::optional<double> DistanceNM;     // when both positions are known
};

// Where the pair meets, one line per channel: "A: minutes 0, 12, 24, ..., 48, slots 101".
std::vector<std::string> ClashLines(const TSlotClash& AClash);

// Nearest first where both positions are known; within 40 NM in Near, beyond in Apart. A pair with a
// position unknown may be as close as any, so it comes between them, in Unknown, in the order of the
// units given.
struct TSlotClashes {
  std::vector<TSlotClash> Near;
  std::vector<TSlotClash> Unknown;
  std::vector<TSlotClash> Apart;

  std::size_t Count() const { return Near.size() + Unknown.size() + Apart.size(); }
};

// Every pair of units whose occupied slots meet on the same channel. Units with the same schedule are
// grouped first and slots compared by channel, so a fleet of thousands costs its slots, not its pairs
// times its slots (beyond the pairs that do clash).
TSlotClashes FindClashes(const std::vector<TSlotUnit>& AUnits);

// Save's question: the clashes the candidate's configuration would have with the units of the register.
// The candidate's own records (same serial) are left out: its older schedule is what it replaces. First is
// the other unit's position in AOthers, Second is AOthers.size() (the candidate).
TSlotClashes ClashesWith(const std::vector<TSlotUnit>& AOthers, const TSlotUnit& ACandidate);

}  // namespace tidewren
