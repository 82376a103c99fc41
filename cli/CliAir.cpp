#include "cli/CliAir.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonValue>
#include <QTimer>
#include <functional>
#include <string>

#include "cli/CliSession.h"
#include "device/uQB.AirCheck.h"
#include "device/uQB.AisJson.h"
#include "device/uQB.TerminalLine.h"
#include "link/uQB.WireText.h"

namespace tidewren {

namespace {

QString Text(const std::string& ABytes) {
  return FromDeviceText(ABytes);
}

}  // namespace

QJsonObject AisMessageJson(const TAIS_Message& AMessage) {
  const std::string Line = AIS_Json(AMessage);
  return QJsonDocument::fromJson(QByteArray::fromRawData(Line.data(), static_cast<qsizetype>(Line.size())))
      .object();
}

int RunListen(TConsoleSignals& ASignals, const TCliCommon& ACommon, std::int32_t ASeconds,
              std::int32_t ABaudRate) {
  TCliSession Session(ASignals, ACommon.Verbose);
  if (!Session.Open(ACommon.Port, ABaudRate)) return exPort;
  QElapsedTimer Clock;
  Clock.start();
  TAIS_Assembler Assembler;
  std::size_t Heard = 0;
  std::size_t Refused = 0;
  std::size_t Dropped = 0;
  TStreamOut Out;

  // Every message of a read comes within the same millisecond or two: the stamp is written once for them.
  std::int64_t StampMs = -1;
  std::string Stamp;
  const auto Now = [&]() -> const std::string& {
    const std::int64_t Ms = QDateTime::currentMSecsSinceEpoch();
    if (Ms != StampMs) {
      StampMs = Ms;
      Stamp = TerminalTimeStamp(Ms);
    }
    return Stamp;
  };
  // One line: the members of a JSON object, which gets the time last; or the time and the text.
  const auto Say = [&](const std::function<void(TJsonWriter&)>& AMembers, const QString& AText) {
    std::string& Line = Out.Line();
    if (ACommon.Json) {
      TJsonWriter W(Line);
      AMembers(W);
      W.Text("time", Now());
      W.End();
    } else {
      Line += Now();
      Line += "  ";
      Line += AText.toStdString();
    }
    Out.EndLine();
  };
  // A message whose last fragment never comes is given up after the assembler's time-out; said here,
  // before the assembler would drop it unsaid on the next line.
  const auto Expire = [&] {
    const std::int32_t Count = Assembler.Expire(Clock.elapsed());
    if (Count == 0) return;
    Dropped += static_cast<std::size_t>(Count);
    static constexpr char Why[] = "a fragment never came";
    Say(
        [&](TJsonWriter& W) {
          W.Int("dropped", Count);
          W.Text("reason", Why);
        },
        QStringLiteral("dropped %1 incomplete message%2: %3").arg(Count).arg(Count == 1 ? "" : "s").arg(Why));
  };
  Session.Link().SetOnLine([&](const std::string& ALine) {
    if (ACommon.Verbose) PrintErr(Readable(ALine));
    // The device's own sentences are no broadcast; nothing here asked for them.
    if (!AIS_IsSentence(ALine)) return;
    Expire();
    TAIS_Message Message;
    std::string Reason;
    switch (Assembler.Add(ALine, Clock.elapsed(), Message, Reason)) {
      case TAIS_Assembler::asMessage:
        ++Heard;
        if (ACommon.Json) {
          Say([&](TJsonWriter& W) { AIS_JsonMembers(W, Message); }, QString());
        } else {
          Say(nullptr, Text(AIS_Describe(Message)));
        }
        break;
      case TAIS_Assembler::asRefused: {
        ++Refused;
        const QString Shown = Readable(ALine);
        Say(
            [&](TJsonWriter& W) {
              W.Text("refused", Reason);
              W.Text("line", Shown.toStdString());
            },
            QStringLiteral("refused (%1): %2").arg(Text(Reason), Shown));
        break;
      }
      case TAIS_Assembler::asPending:
        break;
    }
  });
  QTimer Expiry;
  Expiry.setInterval(500);
  QObject::connect(&Expiry, &QTimer::timeout, &Session, Expire);
  Session.SetCancelEnds(exOK);
  const int Code = Session.Exec([&] {
    Expiry.start();
    if (ASeconds > 0) QTimer::singleShot(ASeconds * 1000, &Session, [&] { Session.Finish(exOK); });
  });
  Out.Flush();
  PrintErr(QStringLiteral("Heard %1 message%2; %3 sentence%4 refused, %5 incomplete message%6 dropped.")
               .arg(Heard)
               .arg(Heard == 1 ? "" : "s")
               .arg(Refused)
               .arg(Refused == 1 ? "" : "s")
               .arg(Dropped)
               .arg(Dropped == 1 ? "" : "s"));
  return Code;
}

}  // namespace tidewren
