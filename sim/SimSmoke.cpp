// Smoke run of the built tidewren-sim: start it as the tests do, talk to it through its pseudo-terminal,
// check the replies, the state file, an update of a file it generated itself, and a clean exit at the end
// of its input. Every wait is bounded.
// Usage: tidewren-sim-smoke PATH-OF-tidewren-sim

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "codec/uQB.NMEA_Codec_AtoN.h"
#include "sim/SimUpdate.h"

using namespace tidewren;

namespace {

// Drives a built simulator from outside, as a child process plus a terminal descriptor, and
// reports each broken expectation through Check into one tally that decides the exit status. main
// first has the binary generate an update file and splits it; Run then takes those parts through
// queries, a rename and a bootloader update, once unpaced and once paced. LateFirstAndRefuse uses
// a process of its own for reply order and refusals. Ask and Exchange take the next line that
// arrives as the answer to what they just wrote, so a reply left unread would be mistaken for the
// following one.
constexpr int kWaitMs = 5000;
int gFailures = 0;

// A failure is counted and printed but does not stop the run, so callers must guard whatever
// depends on the checked condition, as Run does with fd >= 0.
void Check(bool AOk, const std::string& AWhat) {
  if (!AOk) {
    ++gFailures;
    std::fprintf(stderr, "FAIL: %s\n", AWhat.c_str());
  }
}

// Reads one line up to LF, or gives up after the bounded wait.
bool ReadLine(int AFd, std::string& ALine) {
  ALine.clear();
  // One deadline covers the whole line: a peer trickling single bytes cannot stretch the wait
  // beyond kWaitMs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{AFd, POLLIN, 0};
    // A timeout and a call interrupted by a signal both come back here; the loop then works out
    // the remaining time afresh.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char c = 0;
    // Reading one byte at a time leaves whatever follows the LF in the kernel, so two replies
    // arriving together are still handed out by two calls.
    if (::read(AFd, &c, 1) != 1) return false;
    ALine += c;
    if (c == '\n') return true;
  }
}

// Sends one line and gives the reply, decoded as the tool would see it.
TNMEA_Typ Ask(int AFd, const std::string& ALine, std::vector<std::string>& AItems) {
  const std::string wire = ALine + "\r\n";
  // A short write counts as failure. nmNONE_NMEA is none of the types the callers expect, so their
  // own Check then fails.
  if (::write(AFd, wire.data(), wire.size()) != static_cast<ssize_t>(wire.size())) return nmNONE_NMEA;
  std::string reply;
  if (!ReadLine(AFd, reply)) {
    std::fprintf(stderr, "no reply to %s\n", ALine.c_str());
    return nmNONE_NMEA;
  }
  Check(reply.size() >= 2 && reply.compare(reply.size() - 2, 2, "\r\n") == 0,
        "reply ends in CR LF: " + reply);
  // Only the LF goes; the decoder gets the line still ending in CR.
  reply.pop_back();
  return Extract_NMEA(reply, AItems);
}

// Sends bytes as they are and gives the next line that comes back, without its line end.
std::string Exchange(int AFd, const std::string& ABytes) {
  if (::write(AFd, ABytes.data(), ABytes.size()) != static_cast<ssize_t>(ABytes.size())) return {};
  std::string reply;
  // Silence gives a text that equals no expected sentence, so it ends the loop in Update and shows
  // up in failure messages.
  if (!ReadLine(AFd, reply)) return "(no reply)";
  while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.pop_back();
  return reply;
}

// Restart, open and update, playing the tool's side; gives the bootloader's last word.
std::string Update(int AFd, const TSimUpdateParts& AParts) {
  std::vector<std::string> items;
  // Exchange strips the whole line end, so the CR is put back to give Extract_NMEA the same form
  // as in Ask.
  std::string device = Exchange(AFd, NMEA_Sentence("RUZU,SET,RESET") + "\r\n") + "\r";
  Check(Extract_NMEA(device, items) == nmBOO && !BOO_Packet(items).SW_Ver.empty(),
        "restart reports the device");
  // The key has to follow the restart promptly: the server closes the boot window after
  // BootWindowMs, 3000 ms by default.
  const std::string init = Exchange(AFd, NMEA_Sentence("RUZU,BOO,SYwcpsjnmx") + "\r\n");
  Check(init == NMEA_Sentence("RUZU,BOO,Initialized"), "the key opens the bootloader: " + init);
  std::string reply = Exchange(AFd, "DataStart" + AParts.Block + "\r\n");
  // The station's replies drive the loop, not the image size. Any answer other than Next ends it
  // and is returned for the caller to judge.
  for (std::size_t pos = 0; reply == NMEA_Sentence("RUZU,BOO,Next"); pos += kSimDataBlock)
    reply = Exchange(AFd, "DataNext" + AParts.Image.substr(pos, kSimDataBlock) + "\r\n");
  return reply;
}

QJsonObject ReadState(const QString& APath) {
  QFile file(APath);
  // An unreadable file gives an empty object, whose lookups yield an empty text or 0, so the
  // caller's comparison fails.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

void Run(const QString& ASim, const QStringList& AExtra, const QTemporaryDir& ADir,
         const TSimUpdateParts& AUpdate) {
  const QString state = ADir.filePath("state.json");
  const QString link = ADir.filePath("ttyAtoN");
  QProcess sim;
  // The simulator's error messages go straight to our stderr, while its stdout stays readable here
  // for the device path.
  sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  sim.start(ASim, QStringList{"--state", state, "--link", link, "--mmsi", "992000001"} + AExtra);
  if (!sim.waitForStarted(kWaitMs) || !sim.waitForReadyRead(kWaitMs) || !sim.canReadLine()) {
    Check(false, "the simulator prints its device path");
    sim.kill();
    sim.waitForFinished(kWaitMs);
    return;
  }
  const QString port = QString::fromLocal8Bit(sim.readLine()).trimmed();
  Check(port.startsWith("/dev/pts/"), "device path: " + port.toStdString());
  Check(QFileInfo(link).symLinkTarget() == port, "--link points at the device");

  // Without O_NOCTTY the pseudo-terminal could become this process's controlling terminal.
  const int fd = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY);
  Check(fd >= 0, "the device opens through the link");
  if (fd >= 0) {
    // Raw mode is needed before the first exchange: a terminal's usual settings would echo replies
    // back to the simulator as input and turn CR into LF.
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);

    std::vector<std::string> items;
    Check(Ask(fd, NMEA_GetAID(), items) == nmAID && AID_Packet(items).MMSI == 992000001, "AID query");
    Check(Ask(fd, NMEA_GetVER2(), items) == nmVER2 && VER2_Packet(items).SNO == "SN000123", "VER query");
    Check(Ask(fd, NMEA_SetACG({992000001, "SMOKE"}), items) == nmACK, "ACG command acknowledged");
    // No wait is needed: the server writes the state file before it queues the reply, so the new
    // name is there once the acknowledgement has been read.
    Check(ReadState(state)["name"].toString() == "SMOKE", "the state file holds the new name");
    Check(Ask(fd, NMEA_GetACG(), items) == nmACG && ACG_Packet(items).Name == "SMOKE", "ACG reads back");
    // The XOR of the characters between $ and * is 31 hex, so 32 is a well-formed but wrong
    // checksum.
    Check(Ask(fd, "$AIAIQ,AID*32", items) == nmNACK, "wrong checksum refused");

    Check(Update(fd, AUpdate) == NMEA_Sentence("RUZU,BOO,Restarting"), "the update goes through");
    const QJsonObject after = ReadState(state);
    // Eight hex digits and the terminating zero; upper case with leading zeros, to match how the
    // server writes image_crc.
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(Sim_CRC32(AUpdate.Image)));
    Check(after["update_ok"].toInt() == 1 && after["image_crc"].toString() == crc,
          "the state file counts the intact image");
    // 9.8.7 is the version main passed to --make-update; the two must change together.
    Check(Ask(fd, NMEA_GetVER(), items) == nmVER && VER_Packet(items).SW_Ver == "9.8.7",
          "the application reports the new version");
    ::close(fd);
  }

  // The tool's side was closed and opened again above; the simulator must still be there, and end
  // cleanly when its input ends.
  Check(sim.state() == QProcess::Running, "the simulator survives the port being closed");
  sim.closeWriteChannel();
  Check(sim.waitForFinished(kWaitMs), "the simulator ends with its input");
  Check(sim.exitStatus() == QProcess::NormalExit && sim.exitCode() == 0, "clean exit");
  // isSymLink looks at the link itself, so a link left dangling is caught too.
  Check(!QFileInfo(link).isSymLink(), "the link is removed at exit");
  // A simulator that outlived the wait must go, since the next Run uses the same state and link
  // paths.
  if (sim.state() != QProcess::NotRunning) {
    sim.kill();
    sim.waitForFinished(kWaitMs);
  }
}

// --late-first holds back the first reply of the run only, and a reply made meanwhile waits behind it;
// --refuse, given twice, refuses both kinds' commands but still answers their queries.
void LateFirstAndRefuse(const QString& ASim) {
  using Clock = std::chrono::steady_clock;
  // Must stay well below kWaitMs, or ReadLine would give up before the held reply comes.
  constexpr auto kLate = std::chrono::milliseconds(800);
  QProcess sim;
  sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  sim.start(ASim, {"--no-pacing", "--late-first", QString::number(kLate.count()), "--refuse", "AIACG",
                   "--refuse", "AIAID"});
  const bool up = sim.waitForStarted(kWaitMs) && sim.waitForReadyRead(kWaitMs) && sim.canReadLine();
  const int fd = up ? ::open(sim.readLine().trimmed().constData(), O_RDWR | O_NOCTTY) : -1;
  Check(fd >= 0, "the simulator with --late-first and --refuse comes up");
  if (fd >= 0) {
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);

    // Both queries go in one write, so the second is answered while the first reply is held; its
    // due time is then raised to the first's, 800 ms on.
    const std::string both = NMEA_GetAID() + "\r\n" + NMEA_GetVER2() + "\r\n";
    // Taken before the write, so the measured time includes the whole delay.
    const auto sent = Clock::now();
    Check(::write(fd, both.data(), both.size()) == static_cast<ssize_t>(both.size()), "two queries sent");
    std::string first;
    std::string second;
    const bool gotFirst = ReadLine(fd, first);
    Check(gotFirst && Clock::now() - sent >= kLate, "the first reply comes late");
    std::vector<std::string> items;
    if (gotFirst && ReadLine(fd, second)) {
      first.pop_back();  // as the capture hands a line over: ending in CR
      second.pop_back();
      Check(Extract_NMEA(first, items) == nmAID && Extract_NMEA(second, items) == nmVER2,
            "replies keep their order: " + first + " / " + second);
    } else {
      Check(false, "both replies come");
    }

    const auto asked = Clock::now();
    Check(Ask(fd, NMEA_GetACG(), items) == nmACG && Clock::now() - asked < kLate, "only the first is late");
    Check(Ask(fd, NMEA_SetACG({992111111, "REFUSED"}), items) == nmNACK, "--refuse AIACG");
    Check(Ask(fd, NMEA_DelAID({992111111}), items) == nmNACK, "--refuse AIAID");
    Check(Ask(fd, NMEA_SetACF({992111111, 9}), items) == nmACK, "other kinds are not refused");
    Check(Ask(fd, NMEA_GetAID(), items) == nmAID && AID_Packet(items).MMSI == 992111111,
          "a refused delete stores nothing");
    ::close(fd);
  }
  sim.closeWriteChannel();
  if (!sim.waitForFinished(kWaitMs)) {
    Check(false, "the simulator ends with its input");
    sim.kill();
    sim.waitForFinished(kWaitMs);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: tidewren-sim-smoke PATH-OF-tidewren-sim\n");
    return 2;
  }
  QTemporaryDir dir;
  if (!dir.isValid()) return 2;
  const QString sim = QString::fromLocal8Bit(argv[1]);

  // The generator writes its file and ends without serving.
  const QString updatePath = dir.filePath("update.qbc");
  QProcess make;
  make.start(sim, {"--make-update", updatePath, "--size", "3300", "--version", "9.8.7"});
  Check(make.waitForFinished(kWaitMs) && make.exitStatus() == QProcess::NormalExit && make.exitCode() == 0,
        "--make-update ends with 0");
  // A serving simulator prints its device path on stdout, so empty output shows that none was
  // opened.
  Check(make.readAllStandardOutput().isEmpty(), "--make-update opens no pseudo-terminal");
  QFile updateFile(updatePath);
  std::optional<TSimUpdateParts> update;
  if (updateFile.open(QIODevice::ReadOnly)) {
    const QByteArray bytes = updateFile.readAll();
    update = Sim_SplitUpdate(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  }
  Check(update && update->Image.size() == 3300, "the generated file splits as the tool reads it");
  // The failure is already counted; empty parts let the remaining runs go ahead and report what
  // else is wrong.
  if (!update) update = TSimUpdateParts{};

  Run(sim, {"--no-pacing"}, dir, *update);
  // At 19200 baud a byte takes 10 bits, about 0.52 ms, so the 3300 image bytes alone need about
  // 1.7 s. The 5 s limit applies to each reply, not to the whole update.
  Run(sim, {"--baud", "19200"}, dir, *update);
  LateFirstAndRefuse(sim);
  if (gFailures == 0) std::printf("tidewren-sim smoke: OK\n");
  // 1 means failed checks; 2, returned earlier, means the test could not be set up.
  return gFailures == 0 ? 0 : 1;
}
