// The simulated transponder's side of the serial dialogue, free of Qt, I/O and clocks: it takes one
// received line and gives the bytes to send back, so every rule is tested without a pseudo-terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tidewren {

// What the station holds; the defaults are those of a freshly delivered test buoy.
struct TSimValues {
  std::int32_t MMSI = 992111111;
  std::int32_t Typ = 1;
  std::string Name = "TIDEWREN TEST BUOY";
  std::int32_t UTC_Min_A = 0;
  std::int32_t StartSlot_A = 100;
  std::int32_t Interval_A = 4500;
  std::int32_t UTC_Min_B = 0;
  std::int32_t StartSlot_B = 1225;
  std::int32_t Interval_B = 4500;
  std::int32_t AccuCharge = 150;
  std::int32_t AccuCapacity = 200;
  std::int32_t AccuVoltage = 1234;  // hundredths of a volt, as the battery reply carries it
  std::string Serial = "SN000123";
  std::string PartNo = "TW-ATON-1";
  std::string SW_Ver = "1.4.2";
  std::string HW_Ver = "B";
  std::string ProdDate = "2026-03-14";
  std::int32_t AID_Deleted = 0;  // last MMSI removed by an AID delete command, 0 when none

  bool operator==(const TSimValues&) const = default;
};

// Faults that change what a reply says; faults of timing and delivery belong to the I/O shell.
struct TSimFaults {
  bool NackAll = false;      // refuse everything
  bool BadChecksum = false;  // every reply framed with a checksum that does not match its body
};

// The running firmware. Only the application answers today; the bootloader takes over after a restart
// command once it is simulated, and then the shell hands it raw blocks as well as lines.
enum class TSimMode : std::uint8_t { smApplication, smBootloader };

struct TSimAnswer {
  std::vector<std::string> Replies;  // complete wire lines, each ending in CR LF, in sending order
  bool Changed = false;              // a stored value changed
};

class TSimStation {
 public:
  explicit TSimStation(TSimValues AValues = {}, TSimFaults AFaults = {});

  // One received line from "$" up to its line end, the CR before the LF already removed.
  TSimAnswer Receive(std::string_view ALine);
  // A line cut off because it grew past the receive limit; it is answered like any garbage.
  TSimAnswer ReceiveOverlong();

  const TSimValues& Values() const { return FValues; }
  TSimMode Mode() const { return FMode; }

 private:
  std::string Frame(std::string_view ABody) const;
  TSimAnswer Reply(std::string_view ABody) const;
  TSimAnswer Nack() const;
  TSimAnswer Query(std::string_view AWhat) const;
  TSimAnswer Command(std::string_view ALine);

  TSimValues FValues;
  TSimFaults FFaults;
  TSimMode FMode = TSimMode::smApplication;
};

// Cuts a received byte stream into lines the way the tool's own capture does: from "$" to LF. Bytes
// outside a line are dropped, a "$" inside one starts the line afresh (it is reserved in NMEA and marks a
// lost line end), and a line that grows past the limit is reported once and skipped, so a peer that never
// sends LF cannot make the simulator grow without bound.
class TSimLineReader {
 public:
  static constexpr std::size_t DefaultLimit = 4096;

  struct TLine {
    std::string Text;       // from "$" to before the LF, one CR before the LF removed; empty when Overlong
    bool Overlong = false;  // the line passed the limit and was dropped
    std::size_t End = 0;    // offset in the fed chunk just after the byte that completed it
  };

  explicit TSimLineReader(std::size_t ALimit = DefaultLimit) : FLimit(ALimit) {}

  std::vector<TLine> Feed(std::string_view AChunk);

 private:
  enum class TState : std::uint8_t { Hunting, InLine, Skipping };
  std::size_t FLimit;
  TState FState = TState::Hunting;
  std::string FLine;
};

// Shows a wire line as printable text: bytes outside 0x20..0x7E become <XX>.
std::string Sim_EscapeBytes(std::string_view AData);

}  // namespace tidewren
