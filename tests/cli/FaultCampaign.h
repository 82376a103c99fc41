// The fault campaign's table: operations on a simulated unit, each with one fault drawn at random from a
// seed, and what any front end must hold to whatever the fault. Front-end neutral, so that the command
// line's driver and a window's share the draw and a seed replays the same table in both.
#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <random>
#include <string>

#include "codec/uQB.NMEA_Codec_AtoN.h"

namespace tidewren::test {

enum class TFaultOp : std::uint8_t { Read, Write, Update, AirCheck };

inline const char* OpName(TFaultOp AOp) {
  switch (AOp) {
    case TFaultOp::Read:
      return "read";
    case TFaultOp::Write:
      return "write";
    case TFaultOp::Update:
      return "update";
    case TFaultOp::AirCheck:
      return "air-check";
  }
  return "";
}

// The unit as the campaign starts it for every case, and what a write programs into it.
inline constexpr std::int32_t kCampaignMMSI = 992111333;
inline constexpr std::int32_t kWrittenMMSI = 992441456;
// The unit reports its broadcast every second, between the replies, as a transponder does.
inline const QStringList kCampaignStation = {"--mmsi",   "992111333",      "--type",      "7",
                                             "--name",   "CAMPAIGN LIGHT", "--slot-a",    "200",
                                             "--serial", "SN-CAMPAIGN",    "--broadcast", "1"};
// The write's fields, and the same as the unit stores them (a channel B of its own).
inline const QStringList kWriteFields = {"--mmsi",       "992441456", "--name",     "new buoy",
                                         "--type",       "12",        "--interval", "3",
                                         "--utc-minute", "2",         "--slot",     "300"};
struct TStoredField {
  const char* Key;   // in the simulator's state file
  const char* Name;  // as the tool names a difference
  QJsonValue Value;
};
inline const TStoredField kWritten[] = {
    {"mmsi", "MMSI", kWrittenMMSI},
    {"name", "Name", QStringLiteral("NEW BUOY")},
    {"type", "Type", 12},
    {"interval_a", "Reporting Interval", 13500},
    {"utc_min_a", "UTC-Minute (Start)", 2},
    {"slot_a", "FATDMA-Slot", 300},
    {"interval_b", "Reporting Interval, channel B", 13500},
    {"utc_min_b", "UTC-Minute (Start), channel B", 5},
    {"slot_b", "FATDMA-Slot, channel B", 300},
};
// The update's image: a 32-byte block and data blocks of 1552 and 1448 bytes, the last long enough on
// the wire for the exchange to fall idle before the unit has it.
inline constexpr int kImageSize = 3000;
inline constexpr const char* kImageVersion = "3.2.0";
inline constexpr int kLastBlock = 2;

struct TFaultCase {
  int Index = 0;
  TFaultOp Op = TFaultOp::Read;
  bool NamedDelete = false;  // a write told which MMSI to delete, so the delete is its first sentence
  QString Kind;              // the fault's kind, for the figures
  QStringList Sim;           // the simulator's options that make it
  int CtrlCAfterLines = 0;   // > 0: Ctrl-C once the unit has received this many lines ...
  int CtrlCDelayMs = 0;      // ... and this much later

  QString Text() const {
    QString Text = QStringLiteral("case %1: %2").arg(Index).arg(QLatin1String(OpName(Op)));
    if (NamedDelete) Text += QStringLiteral(" --delete-mmsi");
    Text += QStringLiteral(", ") + Kind;
    if (!Sim.isEmpty()) Text += QLatin1Char(' ') + Sim.join(QLatin1Char(' '));
    if (CtrlCAfterLines > 0)
      Text += QStringLiteral(" after line %1 + %2 ms").arg(CtrlCAfterLines).arg(CtrlCDelayMs);
    return Text;
  }
};

// How many lines the operation sends when nothing goes wrong: where a hang-up or a Ctrl-C may fall.
inline int LinesSent(const TFaultCase& ACase) {
  switch (ACase.Op) {
    case TFaultOp::Read:
    case TFaultOp::AirCheck:
      return 6;
    case TFaultOp::Write:
      return ACase.NamedDelete ? 9 : 15;
    case TFaultOp::Update:
      return 5;
  }
  return 1;
}

// Case AIndex of the table of ASeed; each case has a generator of its own, so one replays alone.
inline TFaultCase DrawFaultCase(std::uint64_t ASeed, int AIndex) {
  std::mt19937_64 Rng(ASeed ^ (0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(AIndex + 1)));
  const auto Pick = [&](int ALow, int AHigh) { return std::uniform_int_distribution<int>(ALow, AHigh)(Rng); };
  const auto OneOf = [&](const QStringList& AList) {
    return AList.at(Pick(0, static_cast<int>(AList.size()) - 1));
  };
  TFaultCase Case;
  Case.Index = AIndex;
  Case.Op = static_cast<TFaultOp>(Pick(0, 3));
  Case.NamedDelete = Case.Op == TFaultOp::Write && Pick(0, 1) == 1;
  QStringList Kinds = {"none", "delay", "late first", "refused", "hang-up", "garbled", "dropped", "Ctrl-C"};
  if (Case.Op == TFaultOp::Update)
    Kinds << "bootloader"
          << "bootloader";
  Case.Kind = OneOf(Kinds);
  const QString Block = QString::number(Pick(0, kLastBlock));
  if (Case.Kind == "delay") {
    // Past all three tries of a request, and past the bootloader's allowance of 2 s.
    Case.Sim = {"--delay", QString::number(Pick(3100, 4000))};
  } else if (Case.Kind == "late first") {
    // Past one try: every later acknowledgement completes the sentence after its own.
    Case.Sim = {"--late-first", QString::number(Pick(1100, 2500))};
  } else if (Case.Kind == "refused") {
    Case.Sim = Case.Op == TFaultOp::Write && Pick(0, 3) > 0
                   ? QStringList{"--refuse", OneOf({"AIAID", "AIACF", "AIACG", "AICBR"})}
                   : QStringList{"--nack-all"};
  } else if (Case.Kind == "hang-up") {
    Case.Sim = {"--hangup-after", QString::number(Pick(1, LinesSent(Case)))};
  } else if (Case.Kind == "garbled") {
    QStringList Ways = {"--bad-checksum", "--noise", "--long-lines"};
    if (Case.Op == TFaultOp::AirCheck) Ways << "--broken-fragment";
    Case.Sim = {OneOf(Ways)};
  } else if (Case.Kind == "dropped") {
    Case.Sim = {"--drop-every", QString::number(Pick(2, 5))};
  } else if (Case.Kind == "Ctrl-C") {
    Case.CtrlCAfterLines = Pick(1, LinesSent(Case));
    Case.CtrlCDelayMs = Pick(0, 400);
  } else if (Case.Kind == "bootloader") {
    Case.Sim = {OneOf({"--boot-error", "--boot-silent", "--boot-hangup", "--boot-repeat"}), Block};
  }
  return Case;
}

// The sentences each operation may send, as the simulator's transcript shows them: the read's queries;
// for a write the delete of the MMSI read and the four groups of the new values; for an update the
// restart, the key and the file's blocks.
inline bool MaySend(TFaultOp AOp, const std::string& ALine) {
  const auto Starts = [&](const std::string& APrefix) { return ALine.rfind(APrefix, 0) == 0; };
  for (const std::string& Query : {NMEA_GetAID(), NMEA_GetACF(), NMEA_GetACG(), NMEA_GetCBR(), NMEA_GetACCU(),
                                   NMEA_GetVER(), NMEA_GetVER2()}) {
    if (AOp != TFaultOp::Update && ALine == Query) return true;
  }
  const std::string New = std::to_string(kWrittenMMSI);
  switch (AOp) {
    case TFaultOp::Read:
    case TFaultOp::AirCheck:
      return false;
    case TFaultOp::Write:
      return ALine == NMEA_DelAID(TNMEA_AID{kCampaignMMSI}) ||
             ALine == NMEA_SetAID(TNMEA_AID{kWrittenMMSI}) || Starts("$AIACF," + New + ",") ||
             Starts("$AIACG," + New + ",") || Starts("$AICBR," + New + ",");
    case TFaultOp::Update:
      return ALine == NMEA_Sentence("RUZU,SET,RESET") || ALine == NMEA_Sentence("RUZU,BOO,SYwcpsjnmx") ||
             ALine == "DataStart <32 bytes>" || ALine == "DataNext <1552 bytes>" ||
             ALine == "DataNext <1448 bytes>" || ALine == "DataNext <32 bytes>";
  }
  return false;
}

}  // namespace tidewren::test
