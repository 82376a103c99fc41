// The simulated transponder's side of the serial dialogue, free of Qt, I/O and clocks: it takes received
// bytes and gives the bytes to send back, so every rule is tested without a pseudo-terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/CRC.h"
#include "sim/SimUpdate.h"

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
  // The identity block the bootloader keeps and the service configuration writes: a revision byte and
  // texts of at most 9, 4 and 6 characters (the date as DDMMYY).
  std::int32_t Id_HwRev = 2;
  std::string Id_Serial = "SN000123";
  std::string Id_Model = "TW01";
  std::string Id_Date = "140326";

  bool operator==(const TSimValues&) const = default;
};

// Faults that change what a reply says; faults of timing and delivery belong to the I/O shell.
struct TSimFaults {
  bool NackAll = false;      // refuse everything
  bool BadChecksum = false;  // every reply framed with a checksum that does not match its body
  // Address fields ("AICBR", "AIACG", ...) whose commands are refused; queries are always answered, so
  // the read that comes before a write still works.
  std::vector<std::string> Refused;
};

// The bootloader's key and its faults. A fault names a block of the transfer, the 32-byte block being
// block 0 and a resent block keeping its number, and fires once per run, so a retry can succeed.
struct TSimBoot {
  std::string Key = "SYwcpsjnmx";
  int RepeatAt = -1;          // ask for the block again instead of the next one
  int ErrorAt = -1;           // report an error for the block
  int SilentAt = -1;          // never answer the block, nor anything after it but a restart or the key
  int HangupAt = -1;          // the line goes dead at the block
  bool IgnoreConfig = false;  // take a good identity block and store nothing of it
};

// What the station sends on the air, which it reports on its serial line as "!AIVDO", and the faults of
// that broadcast; faults of the stored values belong to TSimFaults.
struct TSimAir {
  // 1/10,000 minute, as message 21 carries them: Kiel harbour, 54°19.32'N 010°08.76'E.
  std::int32_t Latitude = 54 * 600000 + 193200;
  std::int32_t Longitude = 10 * 600000 + 87600;
  bool Monitor = false;             // a message 6 with the monitoring data after each message 21
  std::optional<std::string> Name;  // on the air instead of the stored name
  std::optional<std::int32_t> Typ;  // on the air instead of the stored type
  bool Stale = false;               // the values held at start, whatever has been written since
  bool Virtual = false;             // the virtual flag set, whatever the MMSI's form
  bool OffPosition = false;
  bool LightError = false;
  // Each message in two fragments, the second one by turns with a bad checksum or left out.
  bool BrokenFragment = false;
};

// The running firmware: after a restart the bootloader waits a few seconds for its key (the shell's
// clock ends the wait through CloseBootWindow), then reads raw blocks until the transfer ends.
enum class TSimMode : std::uint8_t { smApplication, smBootWait, smBootloader };

struct TSimAnswer {
  std::vector<std::string> Replies;  // complete wire lines, each ending in CR LF, in sending order
  bool Changed = false;              // a stored value or the update record changed
  bool Flash = false;                // the replies follow a block written to flash
  bool OpenWindow = false;           // the bootloader started waiting for its key
  bool Hangup = false;               // the line goes dead here; nothing more is sent
};

// What the bootloader has taken in over the run.
struct TSimUpdates {
  int Ok = 0;                             // intact images installed
  int Failed = 0;                         // transfers ended with an error
  std::optional<std::uint32_t> ImageCRC;  // CRC-32 of the last intact image
};

// Where the next received unit (a line, or a bootloader block) ends in a run of bytes, and how the
// transcript shows it.
struct TSimUnit {
  static constexpr std::size_t None = static_cast<std::size_t>(-1);
  std::size_t End = None;  // bytes up to and including the one that completes it
  std::string Shown;
};

// Cuts the bootloader's input: "DataStart" with 32 bytes and "DataNext" with a block, each followed by
// CR LF; "ConfigStart" with 28 bytes and no line end; and "$" lines. Blocks are binary (CR, LF, "$" and
// NUL are data), so their length comes from the transfer, never from a line end.
class TSimBootReader {
 public:
  enum class TKind : std::uint8_t { Line, Overlong, DataStart, DataNext, ConfigStart };
  struct TUnit {
    TKind Kind = TKind::Line;
    std::string Data;     // the line without LF and its CR, or the block without keyword and line end
    bool LineEnd = true;  // the block was followed by CR LF
  };

  // The length of the block the next "DataNext" carries.
  void SetDataLength(std::size_t ALength) { FDataLength = ALength; }
  // Takes AData up to and including the byte that completes a unit; AUsed tells how many bytes it took
  // (all of them when none completed).
  std::optional<TUnit> Next(std::string_view AData, std::size_t& AUsed);
  void Reset();
  // Bytes of a unit begun and not yet complete (a keyword's beginning counts).
  std::size_t Holding() const;

 private:
  enum class TState : std::uint8_t { Hunting, Line, Skipping, Payload, LineEnd };
  TState FState = TState::Hunting;
  TKind FKind = TKind::Line;
  std::string FBuf;  // a keyword's beginning, a line or a block
  std::string FEnd;  // the bytes after a block
  std::size_t FWant = 0;
  std::size_t FDataLength = 0;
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
  // Takes AChunk up to and including the byte that completes a line; AUsed tells how many bytes it took.
  std::optional<TLine> Next(std::string_view AChunk, std::size_t& AUsed);
  void Reset();
  // Bytes of a line begun and not yet ended.
  std::size_t Holding() const { return FState == TState::InLine ? FLine.size() : 0; }

 private:
  enum class TState : std::uint8_t { Hunting, InLine, Skipping };
  std::size_t FLimit;
  TState FState = TState::Hunting;
  std::string FLine;
};

class TSimStation {
 public:
  explicit TSimStation(TSimValues AValues = {}, TSimFaults AFaults = {}, TSimBoot ABoot = {},
                       TSimAir AAir = {});

  // Received bytes, framed as the running firmware reads them: lines in the application, lines and raw
  // blocks in the bootloader. Every unit they complete is handled, in order.
  TSimAnswer Feed(std::string_view AData);
  // Where the first unit in AData would end and how it reads, without taking anything; the shell feeds
  // one unit at a time, each when its last byte would have arrived on the wire.
  TSimUnit Peek(std::string_view AData) const;

  // One received line from "$" up to its line end, the CR before the LF already removed.
  TSimAnswer Receive(std::string_view ALine);
  // A line cut off because it grew past the receive limit; it is answered like any garbage.
  TSimAnswer ReceiveOverlong();
  // The bootloader's wait for its key is over: the application runs again.
  void CloseBootWindow();

  // The station's own broadcast as its serial line reports it: message 21 (and with Monitor a message 6)
  // as complete "!AIVDO" lines ending in CR LF, in sending order. ASecond is the UTC second the report
  // is stamped with. Nothing while the bootloader runs: the radio is the application's.
  std::vector<std::string> Broadcast(std::int32_t ASecond);

  const TSimValues& Values() const { return FValues; }
  const TSimUpdates& Updates() const { return FUpdates; }
  TSimMode Mode() const { return FMode; }
  // Bytes received of a line or block that has not been completed: a peer that closed its port here cut
  // it off.
  std::size_t Holding() const;

 private:
  std::string Frame(std::string_view ABody) const;
  TSimAnswer Reply(std::string_view ABody) const;
  TSimAnswer Nack() const;
  TSimAnswer Query(std::string_view AWhat) const;
  TSimAnswer Command(std::string_view ALine);
  TSimAnswer Application(std::string_view ALine);
  TSimAnswer Restart();
  TSimAnswer BootLine(std::string_view ALine);
  TSimAnswer BootUnit(const TSimBootReader::TUnit& AUnit);
  TSimAnswer DataBlock(const TSimBootReader::TUnit& AUnit);
  TSimAnswer Finish();
  TSimAnswer Config(std::string_view ABlock);
  TSimAnswer BootError(bool AUpdateFailed);
  void EnterApplication();
  void AirSentences(const std::vector<std::uint8_t>& ABits, char AChannel, std::vector<std::string>& ALines);

  TSimValues FValues;
  TSimValues FDefaults;
  TSimFaults FFaults;
  TSimBoot FBoot;
  TSimAir FAir;
  std::uint32_t FBroadcasts = 0;
  std::int32_t FAirSequence = 0;
  TSimMode FMode = TSimMode::smApplication;
  TSimLineReader FLines;
  TSimBootReader FBlocks;
  TSimUpdates FUpdates;

  // The transfer in progress.
  bool FTransfer = false;
  bool FMute = false;  // the silent fault fired
  int FNextBlock = 0;
  TSimUpdateHeader FHeader;
  std::uint32_t FReceived = 0;
  TCRCDef FImageCRC{};
};

}  // namespace tidewren
