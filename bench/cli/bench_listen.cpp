// "tidewren-cli listen --json" and gpsd's "gpsdecode -j" side by side in one run, on the same feed through
// a pseudo-terminal: a busy coast's AIS traffic (position reports of class A and B, static and voyage data
// in two fragments, base stations, AtoN reports and monitoring), written as fast as the program reads it.
// Each program gets a pseudo-terminal of its own, set raw, and is given time to open it before the clock
// starts: start-up is not what is measured. The clock stops when the program's output ends, after the
// feed is all read and the line hung up; its output goes to a pipe this side drains, as to a script.
// Rounds alternate between the two, so the machine's other load falls on both alike; the figures are
// each program's median messages a second, counted as the lines it printed.
//
// Every message must come out of tidewren-cli as one line. gpsdecode prints one line per message too, but
// where its input ends as a line hangs up it leaves the last few hundred messages it read undecoded; a run
// of it counts when it printed 99 % of them. The feed leaves out message 24, which gpsdecode holds back
// until it has both of its parts.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "codec/uQB.AIS_Codec.h"

extern char** environ;

namespace tidewren {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMessages = 200000;
constexpr int kRounds = 3;
constexpr auto kRunLimit = std::chrono::seconds(120);
// After the program has opened its side: an open port is flushed of what came before.
constexpr auto kSettle = std::chrono::milliseconds(300);
// The input queue a program reads from can be empty while the line still holds bytes on their way to it
// (up to 64 KiB): the feed is all read once the queue has stayed empty this long.
constexpr auto kQuiet = std::chrono::milliseconds(200);

// ---- The feed ---------------------------------------------------------------------------------------

class TBits {
 public:
  explicit TBits(std::mt19937& ARandom) : FRandom(ARandom) {}
  void Put(std::uint32_t AValue, int AWidth) {
    for (int i = AWidth - 1; i >= 0; --i) FBits.push_back(static_cast<std::uint8_t>((AValue >> i) & 1u));
  }
  void Random(int AWidth) {
    for (int i = 0; i < AWidth; ++i) FBits.push_back(static_cast<std::uint8_t>(FRandom() & 1u));
  }
  const std::vector<std::uint8_t>& Bits() const { return FBits; }

 private:
  std::mt19937& FRandom;
  std::vector<std::uint8_t> FBits;
};

// A message of kind AId from AMMSI, its fields after the MMSI random, AWidth bits in all.
std::vector<std::uint8_t> Message(std::mt19937& ARandom, std::uint32_t AId, std::uint32_t AMMSI, int AWidth) {
  TBits Bits(ARandom);
  Bits.Put(AId, 6);
  Bits.Put(0, 2);
  Bits.Put(AMMSI, 30);
  Bits.Random(AWidth - static_cast<int>(Bits.Bits().size()));
  return Bits.Bits();
}

struct TFeed {
  std::string Bytes;
  std::size_t Messages = 0;
};

TFeed MakeFeed(std::size_t AMessages) {
  std::mt19937 Random(20261215);
  TFeed Feed;
  std::int32_t Sequence = 0;
  for (std::size_t i = 0; i < AMessages; ++i) {
    const auto MMSI = static_cast<std::uint32_t>(211000000 + Random() % 50000000);
    const char Channel = (i & 1) != 0 ? 'B' : 'A';
    const std::uint32_t Pick = static_cast<std::uint32_t>(i % 100);
    std::vector<std::uint8_t> Bits;
    if (Pick < 62) {
      Bits = Message(Random, 1 + Pick % 3, MMSI, 168);
    } else if (Pick < 82) {
      Bits = Message(Random, 18, MMSI, 168);
    } else if (Pick < 90) {
      Bits = Message(Random, 5, MMSI, 424);
    } else if (Pick < 93) {
      Bits = Message(Random, 4, MMSI, 168);
    } else if (Pick < 98) {
      TAIS_Msg21 Aid;
      Aid.MMSI = 992000000 + MMSI % 1000000;
      Aid.AtoNType = static_cast<std::int32_t>(Random() % 32);
      Aid.Name = "NORTH PIER LIGHT";
      Aid.Latitude = static_cast<std::int32_t>(Random() % 54000000);
      Aid.Longitude = static_cast<std::int32_t>(Random() % 108000000);
      Aid.TimeStamp = static_cast<std::int32_t>(Random() % 60);
      Aid.Status = TAIS_AtoNStatus{static_cast<std::uint8_t>(Random() % 256)};
      Bits = AIS_EncodeMsg21(Aid);
    } else {
      TAIS_Msg6 Six;
      Six.MMSI = 992000000 + MMSI % 1000000;
      Six.DestMMSI = 2190000;
      Six.DAC = 235;
      Six.FI = 10;
      TAIS_AtoNMonitor Monitor;
      Monitor.VoltInternal = static_cast<std::int32_t>(Random() % 1024);
      Bits = AIS_EncodeMsg6Monitor(Six, Monitor);
    }
    const std::vector<std::string> Lines = AIS_Sentences(Bits, false, Channel, Sequence);
    if (Lines.size() > 1) Sequence = (Sequence + 1) % 10;
    for (const std::string& Line : Lines) Feed.Bytes += Line + "\r\n";
    ++Feed.Messages;
  }
  return Feed;
}

// ---- One run ----------------------------------------------------------------------------------------

struct TRun {
  double Seconds = 0;
  std::size_t Lines = 0;
  std::string Error;
};

// The pseudo-terminal of one run: the master this side writes, and the slave held open here as well, so
// that nothing reads an end before the program has opened it, and so that what still waits for the
// program can be counted.
struct TPty {
  int Master = -1;
  int Slave = -1;
  std::string SlaveName;

  TPty() {
    Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (Master < 0 || ::grantpt(Master) != 0 || ::unlockpt(Master) != 0) return;
    if (const char* Name = ::ptsname(Master)) SlaveName = Name;
    Slave = ::open(SlaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios Tio{};
    if (Slave >= 0 && ::tcgetattr(Slave, &Tio) == 0) {
      // Raw: no echo to fill the master's side, no CR LF rewritten.
      ::cfmakeraw(&Tio);
      ::tcsetattr(Slave, TCSANOW, &Tio);
    }
  }
  ~TPty() { HangUp(); }
  TPty(const TPty&) = delete;
  TPty& operator=(const TPty&) = delete;

  bool Ok() const { return Master >= 0 && Slave >= 0; }
  int Waiting() const {
    int Count = 0;
    return ::ioctl(Slave, FIONREAD, &Count) == 0 ? Count : 0;
  }
  void HangUp() {
    if (Slave >= 0) ::close(Slave);
    if (Master >= 0) ::close(Master);
    Slave = Master = -1;
  }
};

// Whether process APid holds APath open.
bool HoldsOpen(pid_t APid, const std::string& APath) {
  std::error_code Error;
  const std::filesystem::path Fds = "/proc/" + std::to_string(APid) + "/fd";
  for (const auto& Entry : std::filesystem::directory_iterator(Fds, Error)) {
    std::error_code LinkError;
    if (std::filesystem::read_symlink(Entry.path(), LinkError) == APath) return true;
  }
  return false;
}

std::size_t CountLines(const char* AData, std::size_t ASize) {
  std::size_t Count = 0;
  const char* End = AData + ASize;
  for (const char* At = AData;
       (At = static_cast<const char*>(std::memchr(At, '\n', static_cast<std::size_t>(End - At)))) != nullptr;
       ++At)
    ++Count;
  return Count;
}

// AArguments with "{pty}" standing for the slave's path; AStdinPty gives the program the slave as its
// standard input instead. AAllLines: every message must have come out.
TRun RunOne(std::vector<std::string> AArguments, bool AStdinPty, bool AAllLines, const TFeed& AFeed) {
  TRun Run;
  TPty Pty;
  int Out[2] = {-1, -1};
  if (!Pty.Ok() || ::pipe2(Out, O_CLOEXEC) != 0) {
    Run.Error = "no pseudo-terminal or pipe";
    return Run;
  }
  for (std::string& Argument : AArguments)
    if (Argument == "{pty}") Argument = Pty.SlaveName;
  std::vector<char*> Argv;
  for (std::string& Argument : AArguments) Argv.push_back(Argument.data());
  Argv.push_back(nullptr);

  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  if (AStdinPty)
    posix_spawn_file_actions_adddup2(&Actions, Pty.Slave, 0);
  else
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
  posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t Pid = 0;
  const int SpawnError = ::posix_spawn(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  ::close(Out[1]);
  if (SpawnError != 0) {
    ::close(Out[0]);
    Run.Error = "cannot start " + AArguments[0] + ": " + std::strerror(SpawnError);
    return Run;
  }

  const auto Deadline = Clock::now() + kRunLimit;
  while (!AStdinPty && !HoldsOpen(Pid, Pty.SlaveName) && Clock::now() < Deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(kSettle);

  const auto Start = Clock::now();
  // The program is done with the feed once it has read all of it and printed what it made of it; then
  // the line hangs up, which ends the program, and the rest of its output (what it held back) comes.
  auto Done = Start;
  auto LastOutput = Start;
  bool Quiet = false;
  auto QuietSince = Start;
  std::size_t Written = 0;
  std::vector<char> Buffer(1 << 16);
  bool Ended = false;
  while (!Ended && Clock::now() < Deadline) {
    if (Written == AFeed.Bytes.size() && Pty.Ok()) {
      const auto Now = Clock::now();
      if (Pty.Waiting() != 0) {
        Quiet = false;
      } else if (!Quiet) {
        Quiet = true;
        QuietSince = Now;
      } else if (Now - QuietSince >= kQuiet) {
        Done = std::max(QuietSince, LastOutput);
        Pty.HangUp();
      }
    }
    const short Writing = Written < AFeed.Bytes.size() ? POLLOUT : 0;
    pollfd Fds[2] = {{Out[0], POLLIN, 0}, {Pty.Master, Writing, 0}};
    if (::poll(Fds, Pty.Ok() ? 2 : 1, 1) < 0 && errno != EINTR) break;
    if ((Fds[1].revents & POLLOUT) != 0) {
      const ssize_t N = ::write(Pty.Master, AFeed.Bytes.data() + Written,
                                std::min<std::size_t>(AFeed.Bytes.size() - Written, 4096));
      if (N > 0) Written += static_cast<std::size_t>(N);
    }
    if ((Fds[0].revents & (POLLIN | POLLHUP)) != 0) {
      const ssize_t N = ::read(Out[0], Buffer.data(), Buffer.size());
      if (N > 0) {
        Run.Lines += CountLines(Buffer.data(), static_cast<std::size_t>(N));
        if (Pty.Ok()) LastOutput = Clock::now();
      }
      if (N == 0) Ended = true;
    }
  }
  Run.Seconds = std::chrono::duration<double>(Done - Start).count();
  ::close(Out[0]);
  if (!Ended) {
    ::kill(Pid, SIGKILL);
    Run.Error = AArguments[0] + " did not end within the time limit";
  }
  int Status = 0;
  while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
  }
  const std::size_t Least = AAllLines ? AFeed.Messages : AFeed.Messages * 99 / 100;
  if (Run.Error.empty() && (Run.Lines < Least || Run.Lines > AFeed.Messages))
    Run.Error = AArguments[0] + " printed " + std::to_string(Run.Lines) + " lines for " +
                std::to_string(AFeed.Messages) + " messages";
  return Run;
}

double Median(std::vector<double> AValues) {
  std::sort(AValues.begin(), AValues.end());
  return AValues[AValues.size() / 2];
}

void BM_ListenSideBySide(benchmark::State& AState) {
  const TFeed Feed = MakeFeed(kMessages);
  const std::vector<std::string> Tidewren = {TIDEWREN_CLI_PATH, "listen", "--port", "{pty}", "--json"};
  const std::vector<std::string> Gpsdecode = {"/usr/bin/gpsdecode", "-j"};
  if (::access(Gpsdecode[0].c_str(), X_OK) != 0) {
    AState.SkipWithError("gpsdecode is missing (Debian package gpsd-clients)");
    return;
  }
  std::vector<double> Ours;
  std::vector<double> Theirs;
  for (auto _ : AState) {
    for (int Round = 0; Round < kRounds; ++Round) {
      for (const bool First : {true, false}) {
        const TRun Run = First ? RunOne(Tidewren, false, true, Feed) : RunOne(Gpsdecode, true, false, Feed);
        if (!Run.Error.empty()) {
          AState.SkipWithError(Run.Error.c_str());
          return;
        }
        const double Rate = static_cast<double>(Run.Lines) / Run.Seconds;
        (First ? Ours : Theirs).push_back(Rate);
        std::fprintf(stderr, "round %d: %-10s %8.0f messages/s (%.2f s)\n", Round + 1,
                     First ? "tidewren" : "gpsdecode", Rate, Run.Seconds);
      }
    }
  }
  AState.counters["messages"] = static_cast<double>(Feed.Messages);
  AState.counters["feed_bytes"] = static_cast<double>(Feed.Bytes.size());
  AState.counters["tidewren_per_s"] = Median(Ours);
  AState.counters["tidewren_min_per_s"] = *std::min_element(Ours.begin(), Ours.end());
  AState.counters["tidewren_max_per_s"] = *std::max_element(Ours.begin(), Ours.end());
  AState.counters["gpsdecode_per_s"] = Median(Theirs);
  AState.counters["gpsdecode_min_per_s"] = *std::min_element(Theirs.begin(), Theirs.end());
  AState.counters["gpsdecode_max_per_s"] = *std::max_element(Theirs.begin(), Theirs.end());
  AState.counters["tidewren_over_gpsdecode"] = Median(Ours) / Median(Theirs);
}
BENCHMARK(BM_ListenSideBySide)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace tidewren

BENCHMARK_MAIN();
