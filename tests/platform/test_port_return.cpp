// Whether a lost port's device is back, decided from what the system lists: the same device under the
// name it was opened by, or under another one that only it can have; never a stranger in its place.
#include <gtest/gtest.h>

#include <vector>

#include "platform/uQB.PortReturn.h"

namespace tidewren {
namespace {

const QString kById = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XQ7-if00-port0");

// The unit's adapter as it was listed while the port was open, next to the machine's own port.
std::vector<TPortSeen> Before() {
  return {{QStringLiteral("/dev/ttyS0"), {}, {}},
          {QStringLiteral("/dev/ttyUSB0"), {kById}, QStringLiteral("A10K3XQ7")}};
}

TEST(PortReturn, UnixKnowsTheAdapterByItsPathItsByIdNameOrItsSerialNumber) {
  const TPortIdentity Identity = UnixPortIdentity("/dev/ttyUSB0", "/dev/ttyUSB0", Before());
  ASSERT_TRUE(Identity.Watchable());
  EXPECT_EQ(Identity.Aliases, QStringList{kById});
  EXPECT_EQ(Identity.SerialNumber, "A10K3XQ7");

  const struct {
    const char* Case;
    const char* PathTarget;  // where /dev/ttyUSB0 leads now
    std::vector<TPortSeen> Ports;
    QString Open;  // empty: not back
  } Rows[] = {
      {"still out", "", {{"/dev/ttyS0", {}, {}}}, ""},
      {"back in the same socket", "/dev/ttyUSB0", {{"/dev/ttyUSB0", {kById}, "A10K3XQ7"}}, "/dev/ttyUSB0"},
      {"back in another socket", "", {{"/dev/ttyUSB1", {kById}, "A10K3XQ7"}}, kById},
      {"back, udev without by-id names", "", {{"/dev/ttyUSB1", {}, "A10K3XQ7"}}, "/dev/ttyUSB1"},
      {"another adapter took its name", "/dev/ttyUSB0", {{"/dev/ttyUSB0", {}, "FT9ZZ001"}}, ""},
      {"another adapter took its name, ours is back beside it",
       "/dev/ttyUSB0",
       {{"/dev/ttyUSB0", {}, "FT9ZZ001"}, {"/dev/ttyUSB1", {kById}, "A10K3XQ7"}},
       kById},
      {"its name back, serial number not listed", "/dev/ttyUSB0", {{"/dev/ttyUSB0", {}, {}}}, "/dev/ttyUSB0"},
  };
  for (const auto& Row : Rows)
    EXPECT_EQ(UnixReturnedPort(Identity, Row.PathTarget, Row.Ports), Row.Open) << Row.Case;
}

TEST(PortReturn, UnixKeepsTheNameTheTechnicianChose) {
  // Opened by its by-id name: that is the name to open again, wherever udev puts the device.
  const TPortIdentity ById = UnixPortIdentity(kById, "/dev/ttyUSB0", Before());
  EXPECT_EQ(ById.Path, kById);
  EXPECT_EQ(ById.SerialNumber, "A10K3XQ7");
  EXPECT_EQ(UnixReturnedPort(ById, "/dev/ttyUSB3", {{"/dev/ttyUSB3", {kById}, "A10K3XQ7"}}), kById);
  EXPECT_EQ(UnixReturnedPort(ById, "", {}), "");
}

TEST(PortReturn, UnixWatchesALinkToAPseudoTerminalButNotTheTerminalsNumber) {
  // The simulator's --link name is made again for its next pseudo-terminal; /dev/pts/3 would be
  // whichever terminal opens next.
  EXPECT_FALSE(UnixPortIdentity("/dev/pts/3", "/dev/pts/3", {}).Watchable());
  EXPECT_EQ(UnixReturnedPort(UnixPortIdentity("/dev/pts/3", "/dev/pts/3", {}), "/dev/pts/3", {}), "");

  const TPortIdentity Link = UnixPortIdentity("/tmp/aton", "/dev/pts/3", {});
  ASSERT_TRUE(Link.Watchable());
  EXPECT_TRUE(Link.Aliases.isEmpty());
  EXPECT_EQ(UnixReturnedPort(Link, "", {}), "");
  EXPECT_EQ(UnixReturnedPort(Link, "/dev/pts/5", {}), "/tmp/aton");
}

TEST(PortReturn, WindowsKnowsTheAdapterByItsComName) {
  const std::vector<TPortSeen> Listed = {{"COM1", {}, {}}, {"COM12", {}, {}}};
  const struct {
    const char* Opened;
    const char* Open;  // empty: not back
  } Rows[] = {
      {"COM12", "COM12"}, {R"(\\.\COM12)", R"(\\.\COM12)"}, {"com12", "com12"}, {"COM3", ""},
      {"COM1", "COM1"},
  };
  for (const auto& Row : Rows) {
    const TPortIdentity Identity = WindowsPortIdentity(Row.Opened);
    ASSERT_TRUE(Identity.Watchable()) << Row.Opened;
    EXPECT_EQ(WindowsReturnedPort(Identity, Listed), Row.Open) << Row.Opened;
  }
  EXPECT_FALSE(WindowsPortIdentity("").Watchable());
}

}  // namespace
}  // namespace tidewren
