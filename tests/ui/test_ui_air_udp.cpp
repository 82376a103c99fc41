// NMEA over UDP as the second source, through the loopback: a datagram holds whole lines, and the last
// one may come without its line end. Built where Qt Network is.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QUdpSocket>
#include <string>

#include "codec/uQB.AIS_Codec.h"
#include "tests/ui/GuiHarness.h"
#include "ui/UnitAir.h"
#include "ui/UnitMain.h"

namespace tidewren {
namespace {

std::string Line(std::uint32_t AMMSI, const char* AName) {
  TAIS_Msg21 M;
  M.MMSI = AMMSI;
  M.AtoNType = 1;
  M.Name = AName;
  return AIS_Sentences(AIS_EncodeMsg21(M), false, 'A', 0).at(0);
}

TEST(AirUdp, DatagramsOfWholeLinesFeedTheView) {
  ASSERT_TRUE(TAirUdp::Available());
  CreateApplicationObjects();
  // A port of the system's choosing that is free now, for the window to listen on.
  QUdpSocket probe;
  ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
  const quint16 port = probe.localPort();
  probe.close();

  FormAir->RadioButton_AirUdp->setChecked(true);
  FormAir->SpinEdit_AirUdpPort->setValue(port);
  FormAir->BitBtn_AirOpenClick();
  ASSERT_TRUE(FormAir->Receiver().IsOpen()) << FormAir->Panel_AirSource->toolTip().toStdString();
  EXPECT_FALSE(FormAir->BitBtn_AirOpen->isEnabled());
  EXPECT_FALSE(FormAir->SpinEdit_AirUdpPort->isEnabled());

  QUdpSocket sender;
  const QByteArray two =
      QByteArray::fromStdString(Line(992111333, "EAST") + "\r\n" + Line(992111444, "WEST") + "\r\n");
  const QByteArray bare = QByteArray::fromStdString(Line(992111555, "SOUTH"));
  sender.writeDatagram(two, QHostAddress::LocalHost, port);
  sender.writeDatagram(bare, QHostAddress::LocalHost, port);
  EXPECT_TRUE(test::WaitUntil([] { return FormAir->Watch().Stations().size() == 3; }, 5000));
  EXPECT_EQ(FormAir->Panel_AirSource->text().toStdString(),
            "Listening on UDP port " + std::to_string(port) + ": 3 messages");

  FormAir->BitBtn_AirCloseClick();
  EXPECT_FALSE(FormAir->Receiver().IsOpen());
  EXPECT_TRUE(FormAir->SpinEdit_AirUdpPort->isEnabled());
  DestroyApplicationObjects();
}

// A feed from another program: the test's runner sends message 21 of MMSI 992111777 to the port named
// by TIDEWREN_TEST_UDP_PORT from outside this process (under Wine, from Linux). Skipped without one.
TEST(AirUdp, AFeedFromAnotherProgramFeedsTheView) {
  const QByteArray named = qgetenv("TIDEWREN_TEST_UDP_PORT");
  if (named.isEmpty()) GTEST_SKIP() << "TIDEWREN_TEST_UDP_PORT names no port";
  CreateApplicationObjects();
  FormAir->RadioButton_AirUdp->setChecked(true);
  FormAir->SpinEdit_AirUdpPort->setValue(named.toInt());
  FormAir->BitBtn_AirOpenClick();
  ASSERT_TRUE(FormAir->Receiver().IsOpen()) << FormAir->Panel_AirSource->toolTip().toStdString();
  EXPECT_TRUE(test::WaitUntil(
      [] {
        for (const auto& station : FormAir->Watch().Stations())
          if (station.first == 992111777u) return true;
        return false;
      },
      20000));
  FormAir->BitBtn_AirCloseClick();
  DestroyApplicationObjects();
}

}  // namespace
}  // namespace tidewren
