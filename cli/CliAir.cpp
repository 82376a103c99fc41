#include "cli/CliAir.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonValue>
#include <QTimer>
#include <optional>

#include "cli/CliSession.h"
#include "device/uQB.AirCheck.h"
#include "link/uQB.WireText.h"

namespace tidewren {

namespace {

QString Text(const std::string& ABytes) {
  return FromDeviceText(ABytes);
}

QJsonValue Degrees(const std::optional<std::int32_t>& AValue, std::int32_t ANotAvailable) {
  if (*AValue == ANotAvailable) return QJsonValue();
  return static_cast<double>(*AValue) / 600000.0;
}

double Volts(std::int32_t ASteps) {
  // Through hundredths, so 247 steps print as 12.35 rather than 12.350000000000001.
  return static_cast<double>(ASteps * 5) / 100.0;
}

template <typename T>
void Put(QJsonObject& AObject, const char* AKey, const std::optional<T>& AValue) {
  if (AValue) AObject[QLatin1String(AKey)] = *AValue;
}

void Msg21Json(QJsonObject& O, const TAIS_Msg21& M) {
  if (M.Name) O["name"] = Text(M.FullName());
  if (M.AtoNType) {
    O["type"] = *M.AtoNType;
    O["type_text"] = Text(AtoNTypeText(*M.AtoNType));
  }
  Put(O, "position_accuracy", M.PositionAccuracy);
  if (M.Latitude) O["latitude"] = Degrees(M.Latitude, AIS_LAT_NA);
  if (M.Longitude) O["longitude"] = Degrees(M.Longitude, AIS_LON_NA);
  Put(O, "dim_a", M.DimA);
  Put(O, "dim_b", M.DimB);
  Put(O, "dim_c", M.DimC);
  Put(O, "dim_d", M.DimD);
  Put(O, "epfs", M.EPFS);
  Put(O, "time_stamp", M.TimeStamp);
  Put(O, "off_position", M.OffPosition);
  if (M.Status) {
    O["status"] = M.Status->Raw;
    if (M.Status->Page7()) {
      O["light"] = Text(AIS_LightText(M.Status->Light()));
      O["racon"] = Text(AIS_RaconText(M.Status->Racon()));
      O["alarm"] = M.Status->Alarm();
    }
  }
  Put(O, "raim", M.RAIM);
  Put(O, "virtual", M.Virtual);
  Put(O, "assigned", M.Assigned);
}

void Msg6Json(QJsonObject& O, const TAIS_Msg6& M) {
  O["dest_mmsi"] = static_cast<qint64>(M.DestMMSI);
  O["sequence"] = M.SequenceNumber;
  O["retransmit"] = M.Retransmit;
  O["dac"] = M.DAC;
  O["fi"] = M.FI;
  O["data_bits"] = M.DataBits;
  O["data_hex"] = Text(M.DataHex);
  if (!M.Monitor) return;
  const TAIS_AtoNMonitor& Mon = *M.Monitor;
  O["monitor"] =
      QJsonObject{{"supply_v", Volts(Mon.VoltInternal)},     {"external1_v", Volts(Mon.VoltExternal1)},
                  {"external2_v", Volts(Mon.VoltExternal2)}, {"racon", Text(AIS_RaconText(Mon.Racon))},
                  {"light", Text(AIS_LightText(Mon.Light))}, {"alarm", Mon.Alarm},
                  {"digital_inputs", Mon.DigitalInputs},     {"off_position", Mon.OffPosition}};
}

void PrintJson(const QJsonObject& AObject) {
  PrintOut(QString::fromUtf8(QJsonDocument(AObject).toJson(QJsonDocument::Compact)));
}

}  // namespace

QString UtcStamp() {
  return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QJsonObject AisMessageJson(const TAIS_Message& AMessage) {
  QJsonObject O{
      {"own", AMessage.Own},
      {"channel", AMessage.Channel != 0 ? QJsonValue(QString(QLatin1Char(AMessage.Channel))) : QJsonValue()},
      {"id", AMessage.Id},
      {"mmsi", static_cast<qint64>(AMessage.MMSI)},
      {"text", Text(AIS_Describe(AMessage))}};
  if (AMessage.Msg21) Msg21Json(O, *AMessage.Msg21);
  if (AMessage.Msg6) Msg6Json(O, *AMessage.Msg6);
  return O;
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

  const auto Say = [&](QJsonObject AObject, const QString& AText) {
    if (ACommon.Json) {
      AObject.insert(QStringLiteral("time"), UtcStamp());
      PrintJson(AObject);
    } else {
      PrintOut(QStringLiteral("%1  %2").arg(UtcStamp(), AText));
    }
  };
  // A message whose last fragment never comes is given up after the assembler's time-out; said here,
  // before the assembler would drop it unsaid on the next line.
  const auto Expire = [&] {
    const std::int32_t Count = Assembler.Expire(Clock.elapsed());
    if (Count == 0) return;
    Dropped += static_cast<std::size_t>(Count);
    const QString Why = QStringLiteral("a fragment never came");
    Say(QJsonObject{{"dropped", Count}, {"reason", Why}},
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
        Say(AisMessageJson(Message), Text(AIS_Describe(Message)));
        break;
      case TAIS_Assembler::asRefused:
        ++Refused;
        Say(QJsonObject{{"refused", Text(Reason)}, {"line", Readable(ALine)}},
            QStringLiteral("refused (%1): %2").arg(Text(Reason), Readable(ALine)));
        break;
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
