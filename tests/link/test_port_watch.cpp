// The watch for a lost port's device, with the system faked: it opens only what came back, only while
// the window is free, once, and never after the technician has chosen otherwise.
#include <gtest/gtest.h>

#include <QStringList>

#include "link/uQB.PortWatch.h"

namespace tidewren {
namespace {

class PortWatch : public ::testing::Test {
 protected:
  PortWatch() {
    Watch.SetSystem(
        [](const QString& Path) {
          TPortIdentity Identity;
          if (Path != "/dev/pts/4") Identity.Path = Path;
          return Identity;
        },
        [this](const TPortIdentity& Identity) {
          Asked << Identity.Path;
          return Back;
        });
    Watch.SetMayOpen([this] { return Free; });
    Watch.SetOpen([this](const QString& Path) {
      Opened << Path;
      return Opens;
    });
  }

  TPortWatch Watch;
  QString Back;  // what the system finds of the device now
  bool Free = true;
  bool Opens = true;
  QStringList Asked;
  QStringList Opened;
};

TEST_F(PortWatch, OpensTheDeviceOnceWhenItIsBackAndTheWindowIsFree) {
  Watch.Opened("/tmp/aton");
  ASSERT_TRUE(Watch.Lost(true));
  EXPECT_TRUE(Watch.Watching());

  Watch.Look();  // still out
  Back = "/tmp/aton";
  Free = false;
  Watch.Look();  // back, but a firmware window or a wait holds the link
  EXPECT_TRUE(Opened.isEmpty());
  EXPECT_EQ(Asked, QStringList{"/tmp/aton"}) << "a busy window does not even ask";

  Free = true;
  Watch.Look();
  EXPECT_EQ(Opened, QStringList{"/tmp/aton"});
  EXPECT_FALSE(Watch.Watching());
  Watch.Look();
  EXPECT_EQ(Opened.size(), 1);
}

TEST_F(PortWatch, APortThatWillNotOpenYetIsTriedAgain) {
  Watch.Opened("/dev/ttyUSB0");
  Watch.Lost(true);
  Back = "/dev/serial/by-id/usb-FTDI-if00-port0";
  Opens = false;
  Watch.Look();
  EXPECT_TRUE(Watch.Watching());
  Opens = true;
  Watch.Look();
  EXPECT_EQ(Opened, QStringList({Back, Back}));
  EXPECT_FALSE(Watch.Watching());
}

TEST_F(PortWatch, NothingIsWatchedWhenSwitchedOffUnknownOrGivenUp) {
  // Switched off by the setting.
  Watch.Opened("/tmp/aton");
  EXPECT_FALSE(Watch.Lost(false));
  // A pseudo-terminal's number is not the device.
  Watch.Opened("/dev/pts/4");
  EXPECT_FALSE(Watch.Lost(true));
  // Never connected.
  TPortWatch Fresh;
  EXPECT_FALSE(Fresh.Lost(true));
  // Disconnect while waiting, or Connect to another port: the device is forgotten.
  Watch.Opened("/tmp/aton");
  ASSERT_TRUE(Watch.Lost(true));
  Watch.Stop();
  EXPECT_FALSE(Watch.Watching());
  Back = "/tmp/aton";
  Watch.Look();
  EXPECT_FALSE(Watch.Lost(true));
  EXPECT_TRUE(Opened.isEmpty());
}

}  // namespace
}  // namespace tidewren
