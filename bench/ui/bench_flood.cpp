// A flood into the real window: tidewren is started on one side of a pseudo-terminal with --connect, and
// this side writes NMEA lines at it as fast as it reads them for 30 s, sampling its resident memory every
// second. Once the window falls behind, the pseudo-terminal's buffer holds the writer back, so the rate
// is what the window takes in. Run with the terminal's line limit as it comes (unset) and with none.
//
// The window gets settings of its own, so the user's do not count; it runs offscreen unless a display is
// set (xvfb-run -a, say). Each second's sample goes to standard error.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "settings/uQB.Settings.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSeconds = 30;
// The window sends its first query once it has the port open; a sanitizer build starts slowly.
constexpr int kConnectTimeoutMs = 30000;
constexpr int kLinesPerChunk = 64;

// "$AITXT,01,01,91,flood line 00000042*hh\r\n": a text sentence the engine has no use for, so the
// terminal is what the flood measures, every line the same length so bytes count lines.
std::string FloodLine(unsigned Number) {
  char body[64];
  std::snprintf(body, sizeof body, "AITXT,01,01,91,flood line %08u", Number % 100000000u);
  unsigned char sum = 0;
  for (const char* c = body; *c != '\0'; ++c) sum ^= static_cast<unsigned char>(*c);
  char line[80];
  std::snprintf(line, sizeof line, "$%s*%02X\r\n", body, sum);
  return line;
}

const std::size_t kLineLength = FloodLine(0).size();

// The tool's resident memory in MiB from /proc, or -1 once it is gone.
double ResidentMiB(qint64 Pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(Pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
  }
  return -1;
}

class TPty {
 public:
  TPty() {
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (FMaster < 0 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0) return;
    const char* name = ::ptsname(FMaster);
    if (name == nullptr) return;
    FSlaveName = name;
    // Held open, so the master reads no EIO before the window has opened its side.
    FSlave = ::open(name, O_RDWR | O_NOCTTY);
    termios tio{};
    if (FSlave >= 0 && ::tcgetattr(FSlave, &tio) == 0) {
      // Raw, so that no line discipline echoes the flood back or rewrites its CR LF.
      ::cfmakeraw(&tio);
      ::tcsetattr(FSlave, TCSANOW, &tio);
    }
    ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK);
  }
  ~TPty() {
    if (FSlave >= 0) ::close(FSlave);
    if (FMaster >= 0) ::close(FMaster);
  }
  TPty(const TPty&) = delete;
  TPty& operator=(const TPty&) = delete;

  bool Ok() const { return FMaster >= 0 && FSlave >= 0; }
  int Master() const { return FMaster; }
  const std::string& SlaveName() const { return FSlaveName; }

  // Whatever the window sent, thrown away; true when there was any.
  bool Drain() const {
    char buffer[4096];
    bool any = false;
    while (::read(FMaster, buffer, sizeof buffer) > 0) any = true;
    return any;
  }

 private:
  int FMaster = -1;
  int FSlave = -1;
  std::string FSlaveName;
};

struct TSample {
  int Second;
  double Lines;
  double RssMiB;
};

void BM_TerminalFlood(benchmark::State& State, bool Unbounded) {
  for (auto _ : State) {
    TPty pty;
    QTemporaryDir config;
    if (!pty.Ok() || !config.isValid()) {
      State.SkipWithError("no pseudo-terminal or temporary folder");
      return;
    }
    if (Unbounded) {
      QSettings settings(config.filePath(QStringLiteral("Tidewren/Tidewren.conf")), QSettings::IniFormat);
      settings.setValue(QLatin1String(tidewren::TERMINAL_LINES_SETTING), 0);
    }

    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    if (!environment.contains(QStringLiteral("DISPLAY")) &&
        !environment.contains(QStringLiteral("QT_QPA_PLATFORM"))) {
      environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    tool.setProcessEnvironment(environment);
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.start(
        QStringLiteral(TIDEWREN_GUI_PATH),
        {QStringLiteral("--port"), QString::fromStdString(pty.SlaveName()), QStringLiteral("--connect")});
    if (!tool.waitForStarted(10000)) {
      State.SkipWithError("tidewren did not start");
      return;
    }
    auto stop_tool = [&tool] {
      tool.terminate();
      if (!tool.waitForFinished(5000)) {
        tool.kill();
        tool.waitForFinished(5000);
      }
    };

    bool connected = false;
    for (const Clock::time_point give_up = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
         !connected && Clock::now() < give_up && tool.state() == QProcess::Running;) {
      pollfd watch{pty.Master(), POLLIN, 0};
      ::poll(&watch, 1, 100);
      connected = pty.Drain();
      QCoreApplication::processEvents();
    }
    if (!connected) {
      stop_tool();
      State.SkipWithError("tidewren did not open the port");
      return;
    }

    const qint64 pid = tool.processId();
    std::vector<TSample> samples{{0, 0, ResidentMiB(pid)}};
    std::fprintf(stderr, "%s: %2d s  %9.0f lines  RSS %6.1f MiB\n", Unbounded ? "unbounded" : "default", 0,
                 0.0, samples.back().RssMiB);
    std::string chunk;
    std::size_t offset = 0;
    unsigned next_line = 0;
    std::uint64_t bytes = 0;
    bool lost = false;
    const Clock::time_point start = Clock::now();
    Clock::time_point next_sample = start + std::chrono::seconds(1);
    while (!lost) {
      const Clock::time_point now = Clock::now();
      if (now >= next_sample) {
        const int second = samples.back().Second + 1;
        samples.push_back({second, static_cast<double>(bytes / kLineLength), ResidentMiB(pid)});
        std::fprintf(stderr, "%s: %2d s  %9.0f lines  RSS %6.1f MiB\n", Unbounded ? "unbounded" : "default",
                     second, samples.back().Lines, samples.back().RssMiB);
        lost = samples.back().RssMiB < 0;
        if (second == kSeconds) break;
        next_sample += std::chrono::seconds(1);
        continue;
      }
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_sample - now).count() + 1;
      pollfd watch{pty.Master(), POLLIN | POLLOUT, 0};
      if (::poll(&watch, 1, static_cast<int>(wait)) <= 0) continue;
      if ((watch.revents & POLLIN) != 0) pty.Drain();
      if ((watch.revents & POLLOUT) == 0) continue;
      if (offset == chunk.size()) {
        chunk.clear();
        for (int i = 0; i < kLinesPerChunk; ++i) chunk += FloodLine(next_line++);
        offset = 0;
      }
      const ssize_t written = ::write(pty.Master(), chunk.data() + offset, chunk.size() - offset);
      if (written > 0) {
        offset += static_cast<std::size_t>(written);
        bytes += static_cast<std::uint64_t>(written);
      } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
        lost = true;
      }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stop_tool();
    if (lost) {
      State.SkipWithError("tidewren ended or the pseudo-terminal failed during the flood");
      return;
    }

    State.SetIterationTime(seconds);
    auto rss_at = [&samples](int Second) { return samples[static_cast<std::size_t>(Second)].RssMiB; };
    double peak = 0;
    for (const TSample& sample : samples) peak = std::max(peak, sample.RssMiB);
    State.counters["lines"] = samples.back().Lines;
    State.counters["lines_per_s"] = samples.back().Lines / seconds;
    State.counters["rss_start_mib"] = rss_at(0);
    State.counters["rss_10s_mib"] = rss_at(10);
    State.counters["rss_20s_mib"] = rss_at(20);
    State.counters["rss_30s_mib"] = rss_at(30);
    State.counters["rss_peak_mib"] = peak;
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::RegisterBenchmark("BM_TerminalFlood/default", BM_TerminalFlood, false)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
  benchmark::RegisterBenchmark("BM_TerminalFlood/unbounded", BM_TerminalFlood, true)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
