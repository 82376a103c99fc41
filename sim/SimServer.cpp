#include "sim/SimServer.h"

#include "codec/uQB.NMEA_Codec_AtoN.h"
#include "sim/SimSystem.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tidewren {

namespace {

// Received lines waiting for their wire time; past this the wire is not read until they drain, which
// pushes back on a peer that writes faster than the simulated line could carry.
constexpr std::size_t kRxBacklogLimit = 64 * 1024;
// Nor is it read further ahead of the simulated wire than this, so a flood waits in the kernel's buffer
// and the writer feels the line's real rate.
constexpr double kRxAheadMs = 200;
// Bytes waiting to be sent; replies beyond it are dropped (the peer is not reading).
constexpr std::size_t kTxBacklogLimit = 1024 * 1024;
// Paced writes go out in slices on this period, sized to the rate.
constexpr int kWritePeriodMs = 5;
constexpr std::size_t kLongLineBytes = 1500;

}  // namespace

TSimServer::TSimServer(TSimOptions AOptions, QObject* AParent)
    : QObject(AParent),
      FOptions(std::move(AOptions)),
      FStation(FOptions.Values, FOptions.Faults, FOptions.Boot, FOptions.Air) {
  FPumpTimer.setSingleShot(true);
  FPumpTimer.setTimerType(Qt::PreciseTimer);
  connect(&FPumpTimer, &QTimer::timeout, this, &TSimServer::Pump);
  FWriteTimer.setSingleShot(true);
  FWriteTimer.setTimerType(Qt::PreciseTimer);
  connect(&FWriteTimer, &QTimer::timeout, this, &TSimServer::WriteSome);
  FBootWindow.setSingleShot(true);
  connect(&FBootWindow, &QTimer::timeout, this, [this] { FStation.CloseBootWindow(); });
  connect(&FBroadcastTimer, &QTimer::timeout, this, &TSimServer::Broadcast);
  FReplugTimer.setSingleShot(true);
  connect(&FReplugTimer, &QTimer::timeout, this, &TSimServer::PlugIn);
  if (FOptions.Pacing) FByteMs = 10.0 * 1000.0 / FOptions.Baud;  // 8N1: start, 8 data and stop bit
}

TSimServer::~TSimServer() {
  LogUnfinished();
}

bool TSimServer::Start(QString& AError) {
  FClock.start();
  std::unique_ptr<TSimWire> wire = FOptions.SerialPort.isEmpty()
                                       ? Sim_OpenPseudoTerminal(FOptions.LinkPath, AError)
                                       : Sim_OpenSerialPort(FOptions.SerialPort, FOptions.Baud, AError);
  if (!wire) return false;

  if (!FOptions.TranscriptPath.isEmpty()) {
    FTranscript.setFileName(FOptions.TranscriptPath);
    if (!FTranscript.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      AError = QStringLiteral("--transcript: %1").arg(FTranscript.errorString());
      return false;
    }
  }

  FWire = std::move(wire);
  FPortName = FWire->PortName();
  FWire->SetOnReadable([this] { ReadWire(); });
  if (!FOptions.IgnoreStdin) Sim_WatchStdin(*this);

  WriteState();
  if (FOptions.BroadcastMs > 0) FBroadcastTimer.start(FOptions.BroadcastMs);
  return true;
}

void TSimServer::Quit(int ACode) {
  QMetaObject::invokeMethod(
      this, [ACode] { QCoreApplication::exit(ACode); }, Qt::QueuedConnection);
}

void TSimServer::ReadWire() {
  if (!FWire) return;  // hung up; the retired wire may still report what it has
  char buf[4096];
  for (;;) {
    if (FRxQueuedBytes >= kRxBacklogLimit || FRxBusyUntil - Now() > kRxAheadMs) {
      FWire->SetWatching(false);
      break;
    }
    QString error;
    const qint64 n = FWire->Read(buf, sizeof buf, error);
    if (n == 0) break;
    if (n < 0) {
      // Nothing more will come; stop watching rather than spin on it, and end the run, since a tool
      // cannot reach the station any more.
      std::fprintf(stderr, "tidewren-sim: %s\n", qPrintable(error));
      FRxFailed = true;
      FWire->SetWatching(false);
      Quit(1);
      break;
    }
    // The bytes arrived at once through the pseudo-terminal or a virtual pair; on a real line they would
    // still be on the wire, so each line or block counts as received only when its last byte would have
    // arrived.
    const double start = std::max(Now(), FRxBusyUntil);
    FRxChunks.push_back(TRxChunk{start, std::string(buf, static_cast<std::size_t>(n))});
    FRxQueuedBytes += static_cast<std::size_t>(n);
    FRxBusyUntil = start + static_cast<double>(n) * FByteMs;
  }
  Pump();
}

void TSimServer::Pump() {
  double rxDue = -1;
  for (;;) {
    // The next unit is found afresh each time: the one before may have switched the station between
    // lines and raw blocks.
    TSimUnit unit;
    rxDue = -1;
    while (!FRxChunks.empty()) {
      TRxChunk& chunk = FRxChunks.front();
      const std::string_view rest = std::string_view(chunk.Data).substr(chunk.Pos);
      unit = FStation.Peek(rest);
      if (unit.End != TSimUnit::None) {
        rxDue = chunk.Start + static_cast<double>(chunk.Pos + unit.End) * FByteMs;
        break;
      }
      // Nothing ends in these bytes; they only fill the station's buffers, so when does not matter.
      FStation.Feed(rest);
      FRxQueuedBytes -= rest.size();
      FRxChunks.pop_front();
    }
    const double now = Now();
    const bool rxReady = rxDue >= 0 && rxDue <= now;
    const bool txReady = !FTxQueue.empty() && FTxQueue.front().Due <= now;
    if (rxReady && (!txReady || rxDue <= FTxQueue.front().Due)) {
      Handle(unit);
      if (!FWire) return;  // hung up
    } else if (txReady) {
      TTxItem item = std::move(FTxQueue.front());
      FTxQueue.pop_front();
      Enqueue(item.Bytes);
    } else {
      break;
    }
  }
  double next = -1;
  if (!FWire) return;
  if (!FWire->Watching() && !FRxFailed) {
    if (FRxQueuedBytes < kRxBacklogLimit / 2 && FRxBusyUntil - Now() <= kRxAheadMs / 2) {
      FWire->SetWatching(true);
    } else {
      next = FRxBusyUntil - kRxAheadMs / 2;
    }
  }
  if (rxDue >= 0 && (next < 0 || rxDue < next)) next = rxDue;
  if (!FTxQueue.empty() && (next < 0 || FTxQueue.front().Due < next)) next = FTxQueue.front().Due;
  if (next >= 0) FPumpTimer.start(static_cast<int>(std::ceil(std::max(0.0, next - Now()))));
}

void TSimServer::Handle(const TSimUnit& AUnit) {
  TRxChunk& chunk = FRxChunks.front();
  const std::string bytes = chunk.Data.substr(chunk.Pos, AUnit.End);
  chunk.Pos += AUnit.End;
  FRxQueuedBytes -= AUnit.End;
  if (chunk.Pos == chunk.Data.size()) FRxChunks.pop_front();

  ++FLinesReceived;
  Log("<-", AUnit.Shown);
  if (FOptions.HangupAfter > 0 && FLinesReceived >= FOptions.HangupAfter) {
    Hangup();
    return;
  }
  // The line that was on the wire when the cable went is lost with it.
  if (FOptions.ReplugAfter > 0 && FLinesReceived == FOptions.ReplugAfter) {
    Replug();
    return;
  }
  const TSimAnswer answer = FOptions.Replay ? FOptions.Replay->Feed(bytes) : FStation.Feed(bytes);
  if (answer.Changed) WriteState();
  if (answer.Hangup) {
    Hangup();
    return;
  }
  if (answer.OpenWindow) FBootWindow.start(FOptions.BootWindowMs);
  if (FOptions.Silent) return;
  const double delay = FOptions.DelayMs + (answer.Flash ? FOptions.FlashDelayMs : 0);
  for (const std::string& reply : answer.Replies) {
    ++FRepliesMade;
    if (FOptions.DropEvery > 0 && FRepliesMade % FOptions.DropEvery == 0) continue;
    double due = Now() + delay;
    if (!FFirstQueued) due += FOptions.LateFirstMs;
    FFirstQueued = true;
    // The device answers in order: a reply made while a late one still waits goes out after it.
    if (!FTxQueue.empty()) due = std::max(due, FTxQueue.back().Due);
    FTxQueue.push_back(TTxItem{due, reply});
  }
}

std::string TSimServer::Noise(std::string_view AReply) {
  // Deterministic, so a failing run can be repeated byte for byte. Never "$": noise must not start a line.
  auto next = [this] {
    FNoiseSeed ^= FNoiseSeed << 13;
    FNoiseSeed ^= FNoiseSeed >> 17;
    FNoiseSeed ^= FNoiseSeed << 5;
    return FNoiseSeed;
  };
  std::string noise;
  const std::size_t count = 4 + next() % 16;
  for (std::size_t i = 0; i < count; ++i) {
    auto byte = static_cast<char>(next() & 0xFF);
    noise += byte == '$' ? '#' : byte;
  }
  noise += "\r\n";
  // The tail of a sentence whose head was lost: a line without its "$".
  noise += AReply.substr(AReply.size() / 2);
  return noise;
}

void TSimServer::Enqueue(const std::string& AReply) {
  std::string wire;
  if (FOptions.Noise) {
    const std::string noise = Noise(AReply);
    Log("->", noise);
    wire += noise;
  }
  if (FOptions.LongLines) {
    std::string longLine = "$RUZU,LONG,";
    longLine.resize(kLongLineBytes - 2, 'X');
    longLine += "\r\n";
    Log("->", longLine);
    wire += longLine;
  }
  Log("->", AReply);
  wire += AReply;
  if (FTx.size() - FTxPos + wire.size() > kTxBacklogLimit) {
    if (!FOverflowReported) std::fprintf(stderr, "tidewren-sim: the tool is not reading; replies dropped\n");
    FOverflowReported = true;
    return;
  }
  if (FTxPos == FTx.size()) {
    FTx.clear();
    FTxPos = 0;
    FTxEpoch = Now();
    FTxSentSinceEpoch = 0;
  }
  FTx += wire;
  WriteSome();
}

void TSimServer::WriteSome() {
  if (!FWire) {
    FWriteTimer.stop();
    return;
  }
  std::size_t allowed = FTx.size() - FTxPos;
  bool blocked = false;
  if (FByteMs > 0) {
    // Byte k of a burst is due when it would have left the wire, k + 1 byte times after the burst began.
    const auto due = static_cast<std::size_t>((Now() - FTxEpoch) / FByteMs + 1e-6);
    allowed = std::min(allowed, due > FTxSentSinceEpoch ? due - FTxSentSinceEpoch : 0);
  }
  if (allowed > 0) {
    const auto n = static_cast<std::size_t>(FWire->Write(FTx.data() + FTxPos, static_cast<qint64>(allowed)));
    FTxPos += n;
    FTxSentSinceEpoch += n;
    if (n < allowed) {
      // The line holds no more for now; pace afresh from when it takes bytes again instead of bursting.
      FTxEpoch = Now();
      FTxSentSinceEpoch = 0;
      blocked = true;
    }
  }
  if (FTxPos == FTx.size()) {
    FTx.clear();
    FTxPos = 0;
    FWriteTimer.stop();
    return;
  }
  if (FTxPos > 64 * 1024) {
    FTx.erase(0, FTxPos);
    FTxPos = 0;
  }
  // Slices on a short period, but the last one exactly when its final byte is due, so a short reply
  // leaves no later than the wire would let it.
  double wait = kWritePeriodMs;
  if (FByteMs > 0 && !blocked) {
    const double allDue = FTxEpoch + static_cast<double>(FTxSentSinceEpoch + (FTx.size() - FTxPos)) * FByteMs;
    wait = std::min(wait, allDue - Now());
  }
  FWriteTimer.start(std::max(1, static_cast<int>(std::ceil(wait))));
}

void TSimServer::Broadcast() {
  if (!FWire) return;
  // Whole lines, behind whatever is on its way already: a report never cuts into a reply.
  for (const std::string& line : FStation.Broadcast(QDateTime::currentDateTimeUtc().time().second()))
    Enqueue(line);
}

void TSimServer::Hangup() {
  FPumpTimer.stop();
  FWriteTimer.stop();
  FBootWindow.stop();
  FBroadcastTimer.stop();
  FRxChunks.clear();
  FTxQueue.clear();
  // We may be inside the wire's own notice of bytes (a serial port's readyRead); it is closed on the
  // loop, once that has returned, just before the run ends.
  FRetired = std::move(FWire);
  QMetaObject::invokeMethod(
      this, [this] { FRetired.reset(); }, Qt::QueuedConnection);
  Quit(0);
}

void TSimServer::Replug() {
  if (!FWire) return;  // hung up, or out already
  if (!FOptions.SerialPort.isEmpty()) {
    std::fprintf(stderr, "tidewren-sim: a serial port cannot be pulled out; nothing replugged\n");
    return;
  }
  FPumpTimer.stop();
  FWriteTimer.stop();
  FBroadcastTimer.stop();
  FRxChunks.clear();
  FRxQueuedBytes = 0;
  FRxBusyUntil = 0;
  FTxQueue.clear();
  FTx.clear();
  FTxPos = 0;
  // As in Hangup, the wire may be inside its own notice of bytes; it goes on the loop.
  FRetired = std::move(FWire);
  QMetaObject::invokeMethod(
      this, [this] { FRetired.reset(); }, Qt::QueuedConnection);
  FReplugTimer.start(std::max(1, FOptions.ReplugDelayMs));
}

void TSimServer::PlugIn() {
  // The old wire takes its link away when it goes, if the link still leads to its pseudo-terminal; the
  // new one may get the same number, so the old must be gone before the new link is made.
  FRetired.reset();
  QString error;
  FWire = Sim_OpenPseudoTerminal(FOptions.LinkPath, error);
  if (!FWire) {
    std::fprintf(stderr, "tidewren-sim: %s\n", qPrintable(error));
    Quit(1);
    return;
  }
  FPortName = FWire->PortName();
  FWire->SetOnReadable([this] { ReadWire(); });
  std::printf("%s\n", qPrintable(FPortName));
  std::fflush(stdout);
  if (FOptions.BroadcastMs > 0) FBroadcastTimer.start(FOptions.BroadcastMs);
}

void TSimServer::WriteState() {
  if (FOptions.StatePath.isEmpty()) return;
  const TSimValues& v = FStation.Values();
  QJsonObject o;
  o["mmsi"] = v.MMSI;
  o["type"] = v.Typ;
  o["name"] = QString::fromLatin1(v.Name.data(), static_cast<qsizetype>(v.Name.size()));
  o["utc_min_a"] = v.UTC_Min_A;
  o["slot_a"] = v.StartSlot_A;
  o["interval_a"] = v.Interval_A;
  o["utc_min_b"] = v.UTC_Min_B;
  o["slot_b"] = v.StartSlot_B;
  o["interval_b"] = v.Interval_B;
  o["accu_charge"] = v.AccuCharge;
  o["accu_capacity"] = v.AccuCapacity;
  o["accu_voltage"] = v.AccuVoltage;
  auto text = [](const std::string& s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
  };
  o["serial"] = text(v.Serial);
  o["part_no"] = text(v.PartNo);
  o["sw_version"] = text(v.SW_Ver);
  o["hw_version"] = text(v.HW_Ver);
  o["prod_date"] = text(v.ProdDate);
  o["aid_deleted"] = v.AID_Deleted;
  o["id_hw_rev"] = v.Id_HwRev;
  o["id_serial"] = text(v.Id_Serial);
  o["id_model"] = text(v.Id_Model);
  o["id_date"] = text(v.Id_Date);
  const TSimUpdates& u = FStation.Updates();
  o["update_ok"] = u.Ok;
  o["update_failed"] = u.Failed;
  o["image_crc"] =
      u.ImageCRC ? QStringLiteral("%1").arg(*u.ImageCRC, 8, 16, QLatin1Char('0')).toUpper() : QString();
  QSaveFile file(FOptions.StatePath);
  if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(o).toJson(QJsonDocument::Compact)) < 0 ||
      !file.commit()) {
    std::fprintf(stderr, "tidewren-sim: cannot write the state file: %s\n", qPrintable(file.errorString()));
  }
}

// At the end of the run the transcript shows every unit the tool sent, also those the paced wire had not
// yet delivered, and says so when the tool left one half sent: it closed its port too early.
void TSimServer::LogUnfinished() {
  if (!FTranscript.isOpen() || !FWire) return;  // hung up: nothing the tool sent reached the station since
  std::string rest;
  for (const TRxChunk& chunk : FRxChunks) rest.append(chunk.Data, chunk.Pos);
  char buf[4096];
  QString error;
  for (qint64 n = 0; (n = FWire->Read(buf, sizeof buf, error)) > 0;)
    rest.append(buf, static_cast<std::size_t>(n));
  // A copy, fed as the wire would have fed it: nothing is answered any more.
  TSimStation station = FStation;
  std::string_view left = rest;
  for (TSimUnit unit = station.Peek(left); unit.End != TSimUnit::None; unit = station.Peek(left)) {
    Log("<-", unit.Shown);
    station.Feed(left.substr(0, unit.End));
    left.remove_prefix(unit.End);
  }
  station.Feed(left);
  if (const std::size_t held = station.Holding(); held > 0)
    Log("<-", "[unfinished: " + std::to_string(held) + " bytes]");
}

void TSimServer::Log(const char* ADirection, std::string_view AData) {
  if (!FTranscript.isOpen()) return;
  // One entry per line: the line end that framed it is implied, anything else unusual is shown.
  if (AData.size() >= 2 && AData.substr(AData.size() - 2) == "\r\n") AData.remove_suffix(2);
  const std::string entry =
      std::to_string(FClock.elapsed()) + " " + ADirection + " " + NMEA_Printable(AData) + "\n";
  FTranscript.write(entry.data(), static_cast<qint64>(entry.size()));
  FTranscript.flush();
}

}  // namespace tidewren
