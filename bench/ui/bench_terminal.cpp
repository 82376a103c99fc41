// The terminal keeps its last 100,000 lines (the setting's default), so the last of these 200,000 lines
// each also drop the oldest: a line must cost no more at the limit than in an empty log. Appends short
// received sentences and, every tenth line, a 1,560-character echo of a binary block to a shown terminal
// on the offscreen platform, letting the window repaint every 100 lines as the event loop would, and
// reports the cost per line of the first and the last 10,000 and the lines kept. Time stamps and marks
// are on, as they are by default; the resident memory at 100,000 and at 200,000 lines should be the
// same. Then, on the full log, how long a filter takes to apply and to clear: both lay the log out anew.
// The user's settings do not count: the benchmark has its own.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <random>

#include "ui/UnitTerminal.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLines = 200000;
constexpr int kWindow = 10000;
constexpr int kEchoEvery = 10;
constexpr int kRepaintEvery = 100;

// This process's resident memory in MiB, from /proc where there is one; -1 elsewhere.
double ResidentMiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
  }
  return -1;
}

QString BinaryEcho(std::mt19937& Random) {
  // " -> " plus a sentence head and 1,552 raw bytes of a block make 1,560 characters.
  QString line = QStringLiteral(" -> $DN,");
  std::uniform_int_distribution<int> byte(0, 255);
  while (line.size() < 1560) line += QChar(byte(Random));
  return line;
}

void BM_TerminalAppend(benchmark::State& State) {
  std::mt19937 random(2026);
  const QString sentence = QStringLiteral("$AICBR,992111111,21,0,24,0,100,4500,0,24,0,1225,4500,R*21\r");
  std::vector<QString> echoes;
  for (int i = 0; i < 8; ++i) echoes.push_back(BinaryEcho(random));

  for (auto _ : State) {
    tidewren::StopLog = false;
    tidewren::TFormTerminal terminal;
    terminal.show();
    QCoreApplication::processEvents();

    double first_ns = 0;
    double last_ns = 0;
    // Processor time as well: on a shared machine the wall clock also counts other programs' turns.
    std::clock_t cpu_mark = std::clock();
    double first_cpu_us = 0;
    Clock::time_point mark = Clock::now();
    const Clock::time_point start = mark;
    for (int i = 1; i <= kLines; ++i) {
      if (i % kEchoEvery == 0) {
        terminal.AddLinkText(echoes[static_cast<std::size_t>(i / kEchoEvery) % echoes.size()]);
      } else {
        terminal.AddReceiveText(sentence);
      }
      if (i % kRepaintEvery == 0) QCoreApplication::processEvents();
      if (i == kWindow) {
        first_ns = std::chrono::duration<double, std::nano>(Clock::now() - mark).count();
        first_cpu_us = 1e6 * static_cast<double>(std::clock() - cpu_mark) / CLOCKS_PER_SEC;
      }
      if (i == kLines - kWindow) {
        mark = Clock::now();
        cpu_mark = std::clock();
      }
      // Past the limit every line drops one: what the log holds should stay as it is.
      if (i == kLines / 2) State.counters["rss_half_mib"] = ResidentMiB();
    }
    last_ns = std::chrono::duration<double, std::nano>(Clock::now() - mark).count();
    const double last_cpu_us = 1e6 * static_cast<double>(std::clock() - cpu_mark) / CLOCKS_PER_SEC;
    const double total_s = std::chrono::duration<double>(Clock::now() - start).count();
    State.SetIterationTime(total_s);
    State.counters["first_10k_us_per_line"] = first_ns / kWindow / 1000.0;
    State.counters["last_10k_us_per_line"] = last_ns / kWindow / 1000.0;
    State.counters["last_over_first"] = last_ns / first_ns;
    State.counters["first_10k_cpu_us_per_line"] = first_cpu_us / kWindow;
    State.counters["last_10k_cpu_us_per_line"] = last_cpu_us / kWindow;
    State.counters["blocks"] = terminal.Memo_Terminal->document()->blockCount();
    State.counters["rss_end_mib"] = ResidentMiB();

    // The echoes alone: one line in ten, each wrapped over many screen lines.
    terminal.Edit_Filter->setText(QStringLiteral("$DN,"));
    Clock::time_point filter_start = Clock::now();
    terminal.ApplyFilter();
    QCoreApplication::processEvents();
    State.counters["filter_ms"] =
        std::chrono::duration<double, std::milli>(Clock::now() - filter_start).count();
    State.counters["filter_shown"] = terminal.ShownLines();
    terminal.Edit_Filter->clear();
    filter_start = Clock::now();
    terminal.ApplyFilter();
    QCoreApplication::processEvents();
    State.counters["unfilter_ms"] =
        std::chrono::duration<double, std::milli>(Clock::now() - filter_start).count();
  }
}
BENCHMARK(BM_TerminalAppend)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir settings;
  qputenv("TIDEWREN_HOME", settings.path().toLocal8Bit());
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
