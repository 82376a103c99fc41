// The register's sync with a team's server at the size of a large team: a million records on a
// PostgreSQL 15 server, one workstation's first full pull into an empty register, the sync of a
// workstation that is level with the server, twenty workstations syncing ten new records each at the
// same moment, and a few workstations pulling everything at once.
//
// Each workstation is a real `tidewren-cli register sync` process (the build next to this program) with
// a local register and settings of its own, as a laptop has; the server is started here, reached through
// its socket as a technician's insert-only role, and removed at the end. One run takes minutes and the
// figures are spreads over processes and the server's own load, not the time of one repeated call, so
// this prints a table instead of running under Google Benchmark, and run_all.sh leaves it out.
//
//   tidewren_bench_register_sync [--records N] [--workstations N] [--new N] [--full-pulls N]
//
// The server's CPU time is the postmaster's own and its reaped children's (cutime/cstime, which holds
// every backend that has exited) plus the live children's, from /proc before and after; its connection
// count is sampled from the postmaster's list of children every 20 ms. The database counters come from
// pg_stat_database, read from another database so that reading them does not count.
#include <QCoreApplication>
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pg_server.h"
#include "register/uQB.Register.h"
#include "register/uQB.RegisterColumns.h"
#include "register/uQB.RegisterServer.h"
#include "register/uQB.RegisterSync.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tidewren::test::TPgServer;

constexpr char kTeamRole[] = "tidewren_team";
constexpr char kTechnician[] = "tech";
constexpr char kDatabase[] = "tidewren";

struct TOptions {
  long Records = 1000000;
  int Workstations = 20;
  int NewRecords = 10;
  int FullPulls = 4;
};

[[noreturn]] void Die(const std::string& AWhat) {
  throw std::runtime_error(AWhat);
}

void Say(const std::string& AText) {
  std::fprintf(stderr, "%s\n", AText.c_str());
}

double Seconds(Clock::duration ADuration) {
  return std::chrono::duration<double>(ADuration).count();
}

std::string Fixed(double AValue, int ADecimals) {
  char Text[64];
  std::snprintf(Text, sizeof Text, "%.*f", ADecimals, AValue);
  return Text;
}

double MiB(double ABytes) {
  return ABytes / (1024.0 * 1024.0);
}

std::string ReadText(const fs::path& APath) {
  std::ifstream File(APath);
  std::stringstream Text;
  Text << File.rdbuf();
  return Text.str();
}

// ---- the server's side ------------------------------------------------------------------------------

// Fields after the command name in /proc/PID/stat, so that a name with blanks cannot shift them.
std::vector<std::string> StatFields(long APid) {
  const std::string Stat = ReadText("/proc/" + std::to_string(APid) + "/stat");
  const std::size_t Close = Stat.rfind(')');
  if (Close == std::string::npos) return {};
  std::istringstream Rest(Stat.substr(Close + 1));
  std::vector<std::string> Fields;
  for (std::string Field; Rest >> Field;) Fields.push_back(Field);
  return Fields;
}

std::vector<long> ChildrenOf(long APid) {
  std::istringstream List(
      ReadText("/proc/" + std::to_string(APid) + "/task/" + std::to_string(APid) + "/children"));
  std::vector<long> Pids;
  for (long Pid = 0; List >> Pid;) Pids.push_back(Pid);
  return Pids;
}

// utime, stime (and for the postmaster cutime, cstime) are fields 14 to 17 of /proc/PID/stat, that is
// 11 to 14 after the name.
double ServerCpuSeconds(long APostmaster) {
  const double Tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  const std::vector<std::string> Own = StatFields(APostmaster);
  if (Own.size() < 15) Die("cannot read the server's /proc entry");
  double Ticks = std::stod(Own[11]) + std::stod(Own[12]) + std::stod(Own[13]) + std::stod(Own[14]);
  for (long Child : ChildrenOf(APostmaster)) {
    const std::vector<std::string> Fields = StatFields(Child);
    // A backend that exits between the list and its stat is counted in cutime by the next reading.
    if (Fields.size() >= 13) Ticks += std::stod(Fields[11]) + std::stod(Fields[12]);
  }
  return Ticks / Tick;
}

struct TDbStats {
  double XactCommit = 0, XactRollback = 0, TupInserted = 0, TupFetched = 0, TupReturned = 0;
  double BlksRead = 0, BlksHit = 0, Sessions = 0;
};

std::string Psql(const TPgServer& AServer, const std::string& ASql, const std::string& ADb = "postgres") {
  std::string Out;
  std::string Err;
  if (!AServer.Psql(ASql, &Out, ADb, &Err)) Die("psql failed: " + Err);
  while (!Out.empty() && Out.back() == '\n') Out.pop_back();
  return Out;
}

TDbStats DbStats(const TPgServer& AServer) {
  const std::string Row =
      Psql(AServer,
           "SELECT xact_commit, xact_rollback, tup_inserted, tup_fetched, tup_returned, "
           "blks_read, blks_hit, sessions FROM pg_stat_database WHERE datname = 'tidewren'");
  TDbStats Stats;
  double* Fields[] = {&Stats.XactCommit,  &Stats.XactRollback, &Stats.TupInserted, &Stats.TupFetched,
                      &Stats.TupReturned, &Stats.BlksRead,     &Stats.BlksHit,     &Stats.Sessions};
  std::istringstream Text(Row);
  std::string Field;
  for (double* Value : Fields) {
    if (!std::getline(Text, Field, '|')) Die("unexpected pg_stat_database row: " + Row);
    *Value = std::stod(Field);
  }
  return Stats;
}

struct TServerLoad {
  double CpuS = 0;
  int PeakConnections = 0;
  TDbStats Delta;
};

// Watches the server while a group of workstations syncs: CPU time and counters before and after, and
// the most backends seen at once.
class TServerWatch {
 public:
  explicit TServerWatch(const TPgServer& AServer) : FServer(AServer), FPostmaster(AServer.Pid()) {
    FIdleChildren = static_cast<int>(ChildrenOf(FPostmaster).size());
    FStats = DbStats(FServer);
    FCpu = ServerCpuSeconds(FPostmaster);
    FSampler = std::thread([this] {
      while (!FStop) {
        FPeak = std::max(FPeak.load(), static_cast<int>(ChildrenOf(FPostmaster).size()) - FIdleChildren);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  ~TServerWatch() {
    FStop = true;
    if (FSampler.joinable()) FSampler.join();
  }

  // Call once every workstation has exited.
  TServerLoad Finish() {
    FStop = true;
    FSampler.join();
    // Backends write their counters as they exit; wait for the last of them to be gone.
    for (int i = 0; i < 500 && static_cast<int>(ChildrenOf(FPostmaster).size()) > FIdleChildren; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    TServerLoad Load;
    Load.CpuS = ServerCpuSeconds(FPostmaster) - FCpu;
    Load.PeakConnections = FPeak;
    const TDbStats After = DbStats(FServer);
    Load.Delta.XactCommit = After.XactCommit - FStats.XactCommit;
    Load.Delta.XactRollback = After.XactRollback - FStats.XactRollback;
    Load.Delta.TupInserted = After.TupInserted - FStats.TupInserted;
    Load.Delta.TupFetched = After.TupFetched - FStats.TupFetched;
    Load.Delta.TupReturned = After.TupReturned - FStats.TupReturned;
    Load.Delta.BlksRead = After.BlksRead - FStats.BlksRead;
    Load.Delta.BlksHit = After.BlksHit - FStats.BlksHit;
    Load.Delta.Sessions = After.Sessions - FStats.Sessions;
    return Load;
  }

 private:
  const TPgServer& FServer;
  long FPostmaster;
  int FIdleChildren = 0;
  TDbStats FStats;
  double FCpu = 0;
  std::atomic<bool> FStop{false};
  std::atomic<int> FPeak{0};
  std::thread FSampler;
};

// The records of a team of eight over years: 2,000 units in turn, three minutes apart; a unit is read,
// written, read, updated and read in a fixed round, one operation in 37 fails. The trigger numbers them
// as it numbers every pushed record.
std::string SeedSql(long ARecords) {
  return R"(
INSERT INTO tidewren.records (uuid, time_utc, technician, host, port, serial, part_no, hw_version,
  sw_version, action, success, reason, before_mmsi, before_name, before_type, before_utc_min_a,
  before_start_slot_a, before_interval_a, before_utc_min_b, before_start_slot_b, before_interval_b,
  after_mmsi, after_name, after_type, after_utc_min_a, after_start_slot_a, after_interval_a,
  after_utc_min_b, after_start_slot_b, after_interval_b, accu_voltage, accu_level, update_file,
  update_version, update_sha256)
SELECT gen_random_uuid()::text,
  to_char(timestamp '2019-01-07 07:00' + n * interval '3 minutes', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
  (ARRAY['anna', 'bjorn', 'carla', 'dev', 'emil', 'fatima', 'gus', 'hana'])[1 + n % 8],
  'laptop-' || (1 + n % 8), '/dev/ttyUSB0',
  'SN' || lpad(u::text, 6, '0'), 'AT-100', '1.2', '3.' || (n / 100000),
  (ARRAY['read', 'write', 'read', 'firmware-update', 'read'])[1 + k],
  CASE WHEN n % 37 = 0 THEN 0 ELSE 1 END,
  CASE WHEN n % 37 = 0 THEN 'no answer from the device' ELSE '' END,
  992000000 + u * 10 + n / 200000, 'BUOY ' || u, 5, 1, 240, 3, 31, 1740, 3,
  CASE WHEN k = 1 THEN 992000000 + u * 10 + n / 200000 END, CASE WHEN k = 1 THEN 'BUOY ' || u END,
  CASE WHEN k = 1 THEN 5 END, CASE WHEN k = 1 THEN 1 END, CASE WHEN k = 1 THEN 240 END,
  CASE WHEN k = 1 THEN 3 END, CASE WHEN k = 1 THEN 31 END, CASE WHEN k = 1 THEN 1740 END,
  CASE WHEN k = 1 THEN 3 END,
  CASE WHEN k <> 3 THEN 12.0 + (n % 20) / 10.0 END, CASE WHEN k <> 3 THEN 40 + n % 60 END,
  CASE WHEN k = 3 THEN 'aton-3.' || (n / 100000 + 1) || '.qbc' ELSE '' END,
  CASE WHEN k = 3 THEN '3.' || (n / 100000 + 1) ELSE '' END,
  CASE WHEN k = 3 THEN encode(sha256(convert_to(n::text, 'UTF8')), 'hex') ELSE '' END
FROM (SELECT n, n % 2000 AS u, n / 2000 % 5 AS k FROM generate_series(0, )" +
         std::to_string(ARecords - 1) + R"() AS n) AS s;
VACUUM (ANALYZE) tidewren.records;
CHECKPOINT;
)";
}

// ---- the workstations' side ---------------------------------------------------------------------------

struct TWorkstation {
  fs::path Folder;
  fs::path Register() const { return Folder / "data" / "Tidewren" / "register.sqlite"; }
};

TWorkstation MakeWorkstation(const fs::path& ARoot, const std::string& AName) {
  TWorkstation Station{ARoot / AName};
  fs::create_directories(Station.Folder / "data" / "Tidewren");
  fs::create_directories(Station.Folder / "config");
  return Station;
}

struct TRun {
  double WallS = 0;
  double CpuS = 0;
  double PeakRssMiB = 0;
  int Exit = -1;
  long Sent = -1;
  long Received = -1;
  std::string Said;  // what the command printed, for a failure
};

// Starts `tidewren-cli register sync` for every workstation at once and waits for all of them.
std::vector<TRun> SyncAtOnce(const std::vector<TWorkstation>& AStations, const std::string& AUri) {
  std::vector<std::string> BaseEnv;
  for (char** Var = environ; *Var != nullptr; ++Var) {
    const std::string Entry = *Var;
    if (Entry.rfind("XDG_DATA_HOME=", 0) == 0 || Entry.rfind("XDG_CONFIG_HOME=", 0) == 0) continue;
    BaseEnv.push_back(Entry);
  }
  std::map<pid_t, std::size_t> Index;
  std::vector<Clock::time_point> Started(AStations.size());
  std::vector<TRun> Runs(AStations.size());
  for (std::size_t i = 0; i < AStations.size(); ++i) {
    std::vector<std::string> Env = BaseEnv;
    Env.push_back("XDG_DATA_HOME=" + (AStations[i].Folder / "data").string());
    Env.push_back("XDG_CONFIG_HOME=" + (AStations[i].Folder / "config").string());
    std::vector<char*> Envp;
    for (std::string& Entry : Env) Envp.push_back(Entry.data());
    Envp.push_back(nullptr);
    std::vector<std::string> Args = {TIDEWREN_CLI_PATH, "register", "sync", "--register-server", AUri};
    std::vector<char*> Argv;
    for (std::string& Arg : Args) Argv.push_back(Arg.data());
    Argv.push_back(nullptr);
    const std::string Out = (AStations[i].Folder / "sync.out").string();
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&Actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t Pid = 0;
    Started[i] = Clock::now();
    const int Error = posix_spawn(&Pid, Argv[0], &Actions, nullptr, Argv.data(), Envp.data());
    posix_spawn_file_actions_destroy(&Actions);
    if (Error != 0) Die(std::string("cannot start tidewren-cli: ") + std::strerror(Error));
    Index[Pid] = i;
  }
  for (std::size_t Left = AStations.size(); Left > 0;) {
    int Status = 0;
    rusage Usage{};
    const pid_t Pid = wait4(-1, &Status, 0, &Usage);
    if (Pid < 0) {
      if (errno == EINTR) continue;
      Die(std::string("wait4: ") + std::strerror(errno));
    }
    const auto Found = Index.find(Pid);
    if (Found == Index.end()) continue;
    TRun& Run = Runs[Found->second];
    Run.WallS = Seconds(Clock::now() - Started[Found->second]);
    Run.CpuS = static_cast<double>(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
               static_cast<double>(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
    Run.PeakRssMiB = static_cast<double>(Usage.ru_maxrss) / 1024.0;  // KiB on Linux
    Run.Exit = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    --Left;
  }
  for (std::size_t i = 0; i < AStations.size(); ++i) {
    TRun& Run = Runs[i];
    Run.Said = ReadText(AStations[i].Folder / "sync.out");
    const std::size_t At = Run.Said.find("Sent ");
    if (At != std::string::npos)
      std::sscanf(Run.Said.c_str() + At, "Sent %ld, received %ld", &Run.Sent, &Run.Received);
    if (Run.Exit != 0)
      Die("workstation " + AStations[i].Folder.filename().string() + " failed (exit " +
          std::to_string(Run.Exit) + "): " + Run.Said);
  }
  return Runs;
}

double LocalMiB(const TWorkstation& AStation) {
  double Bytes = 0;
  for (const char* Suffix : {"", "-wal", "-shm"}) {
    const fs::path File = AStation.Register().string() + Suffix;
    if (fs::exists(File)) Bytes += static_cast<double>(fs::file_size(File));
  }
  return MiB(Bytes);
}

// New records made on a workstation since its last sync, stored the way the tool stores them.
void AddNewRecords(const TWorkstation& AStation, int ACount, int AStationNumber) {
  tidewren::TRegister Register(QString::fromStdString(AStation.Register().string()));
  std::vector<tidewren::TUnitRecord> Records;
  for (int i = 0; i < ACount; ++i) {
    tidewren::TUnitRecord Record;
    Record.Uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    Record.TimeUtc = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    Record.Technician = "tech-" + std::to_string(AStationNumber);
    Record.Host = "laptop-" + std::to_string(AStationNumber);
    Record.Port = "/dev/ttyUSB0";
    Record.Serial = "SN" + std::to_string(900000 + AStationNumber * 100 + i);
    Record.PartNo = "AT-100";
    Record.HW_Version = "1.2";
    Record.SW_Version = "3.9";
    Record.Action = tidewren::uaRead;
    Record.Success = true;
    Record.Before =
        tidewren::TStaticValues{992500000 + AStationNumber * 100 + i, "NEW BUOY", 5, 1, 240, 3, 31, 1740, 3};
    Record.AccuVoltage = 12.6;
    Record.AccuLevel = 90;
    Records.push_back(std::move(Record));
  }
  if (!Register.AddAll(Records)) Die("cannot add records: " + Register.LastError().toStdString());
}

// The same rows moved as PostgreSQL and SQLite move them at best, as the yardstick of the full pull:
// psql's COPY of every record to a CSV file, then sqlite3's import of it into a table of the same columns
// with a unique index on the identifier. Seconds for both together.
double CopyAndImportSeconds(const TPgServer& AServer, const fs::path& AFolder) {
  fs::create_directories(AFolder);
  const fs::path Csv = AFolder / "records.csv";
  const fs::path Db = AFolder / "copy.sqlite";
  const fs::path Script = AFolder / "import.sql";
  {
    std::ofstream Out(Script);
    Out << "CREATE TABLE records (server_seq INTEGER, " << tidewren::register_columns::kColumns << ");\n"
        << "CREATE UNIQUE INDEX records_uuid ON records (uuid);\n"
        << ".mode csv\n.import '" << Csv.string() << "' records\n";
  }
  const Clock::time_point Start = Clock::now();
  Psql(AServer,
       std::string("\\copy (SELECT server_seq, ") + tidewren::register_columns::kColumns +
           " FROM tidewren.records ORDER BY server_seq) TO '" + Csv.string() + "' WITH (FORMAT csv)",
       kDatabase);
  const std::string Import = "sqlite3 '" + Db.string() + "' < '" + Script.string() + "'";
  if (std::system(Import.c_str()) != 0) Die("sqlite3's import failed (is sqlite3 installed?)");
  const double Took = Seconds(Clock::now() - Start);
  fs::remove_all(AFolder);
  return Took;
}

// One unit's records from a workstation's register as the history window and `history --unit` ask for
// them: the first answer after opening the file, then the median of twenty more.
std::pair<double, double> UnitHistoryMs(const TWorkstation& AStation, const std::string& ASerial) {
  tidewren::TRegister Register(QString::fromStdString(AStation.Register().string()));
  tidewren::THistoryFilter Filter;
  Filter.Serial = ASerial;
  Clock::time_point Start = Clock::now();
  if (Register.History(Filter).empty()) Die("no history for " + ASerial);
  const double First = Seconds(Clock::now() - Start) * 1000.0;
  std::vector<double> Times;
  for (int i = 0; i < 21; ++i) {
    Start = Clock::now();
    Register.History(Filter);
    Times.push_back(Seconds(Clock::now() - Start) * 1000.0);
  }
  std::sort(Times.begin(), Times.end());
  return {First, Times[Times.size() / 2]};
}

// The full pull in this process, split into its halves: fetching and reading the server's rows, and
// storing them in the local file, one after the other with the sync's batch sizes (the sync itself
// fetches ahead while it stores, and also commits after a few seconds). Storing ends with the reading
// indexes a first pull builds at its end. Seconds of each.
std::pair<double, double> PullSplit(const fs::path& AFolder, const std::string& AUri) {
  fs::create_directories(AFolder);
  tidewren::TRegister Local(QString::fromStdString((AFolder / "split.sqlite").string()));
  tidewren::TRegisterServer Server(tidewren::ParseServerAddress(QString::fromStdString(AUri)));
  if (!Server.Connect()) Die("split: " + Server.Error().toStdString());
  const tidewren::TSyncBatches Sizes;
  double FetchS = 0, StoreS = 0;
  std::int64_t After = 0;
  int Batches = 0;
  for (;;) {
    Clock::time_point Start = Clock::now();
    const auto Batch = Server.Pull(After, Sizes.Pull);
    FetchS += Seconds(Clock::now() - Start);
    if (!Batch) Die("split: " + Server.Error().toStdString());
    if (Batch->Count == 0) break;
    Start = Clock::now();
    ++Batches;
    const bool Commit = Batches % (Sizes.PullCommit / Sizes.Pull) == 0;
    if (!Local.StorePulled(Server.RegisterId(), QString::fromStdString(AUri), *Batch, Commit))
      Die("split: " + Local.LastError().toStdString());
    StoreS += Seconds(Clock::now() - Start);
    After = Batch->LastSeq;
  }
  const Clock::time_point Start = Clock::now();
  if (!Local.FinishPull()) Die("split: " + Local.LastError().toStdString());
  StoreS += Seconds(Clock::now() - Start);
  fs::remove_all(AFolder);
  return {FetchS, StoreS};
}

struct TSpread {
  double Min = 0, Median = 0, Max = 0;
};

template <typename F>
TSpread SpreadOf(const std::vector<TRun>& ARuns, F AValue) {
  std::vector<double> Values;
  for (const TRun& Run : ARuns) Values.push_back(AValue(Run));
  std::sort(Values.begin(), Values.end());
  const std::size_t n = Values.size();
  const double Median = n % 2 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2;
  return {Values.front(), Median, Values.back()};
}

std::string Spread(const TSpread& ASpread, int ADecimals) {
  return Fixed(ASpread.Min, ADecimals) + " / " + Fixed(ASpread.Median, ADecimals) + " / " +
         Fixed(ASpread.Max, ADecimals);
}

std::string ServerCell(const TServerLoad& ALoad) {
  const TDbStats& D = ALoad.Delta;
  return "CPU " + Fixed(ALoad.CpuS, 2) + " s; " + Fixed(D.Sessions, 0) + " sessions, at most " +
         std::to_string(ALoad.PeakConnections) + " at once; " + Fixed(D.XactCommit, 0) + " commits, " +
         Fixed(D.XactRollback, 0) + " rollbacks; tuples inserted " + Fixed(D.TupInserted, 0) + ", fetched " +
         Fixed(D.TupFetched, 0) + ", returned " + Fixed(D.TupReturned, 0) + "; blocks read " +
         Fixed(D.BlksRead, 0) + ", hit " + Fixed(D.BlksHit, 0);
}

long ServerRecordCount(const TPgServer& AServer) {
  return std::stol(Psql(AServer, "SELECT count(*) FROM tidewren.records", kDatabase));
}

TOptions ParseOptions(int argc, char** argv) {
  TOptions Options;
  for (int i = 1; i < argc; ++i) {
    const std::string Name = argv[i];
    if (i + 1 >= argc) Die("option " + Name + " needs a number");
    const long Value = std::atol(argv[++i]);
    if (Name == "--records" && Value > 0)
      Options.Records = Value;
    else if (Name == "--workstations" && Value > 0)
      Options.Workstations = static_cast<int>(Value);
    else if (Name == "--new" && Value >= 0)
      Options.NewRecords = static_cast<int>(Value);
    else if (Name == "--full-pulls" && Value >= 0)
      Options.FullPulls = static_cast<int>(Value);
    else
      Die("unknown option or value: " + Name + " " + argv[i]);
  }
  return Options;
}

struct TRow {
  std::string What, Workstations, Server;
};

int Run(int argc, char** argv) {
  const TOptions Options = ParseOptions(argc, argv);
  std::vector<TRow> Rows;

  std::string Error;
  std::unique_ptr<TPgServer> Server = TPgServer::Create(Error);
  if (!Server) Die("cannot create the server: " + Error);
  if (!Server->Start(&Error)) Die("cannot start the server: " + Error);
  // The workstations' folders sit next to the cluster, so the server's clean-up takes them too.
  const fs::path Root = fs::path(Server->Folder()) / "workstations";
  fs::create_directories(Root);

  Psql(*Server, std::string("CREATE DATABASE ") + kDatabase);
  Psql(*Server, ReadText(TIDEWREN_SERVER_SQL), kDatabase);
  Psql(*Server,
       std::string("CREATE ROLE ") + kTeamRole + " NOLOGIN;\n" + "GRANT USAGE ON SCHEMA tidewren TO " +
           kTeamRole + ";\nGRANT SELECT ON tidewren.meta TO " + kTeamRole +
           ";\nGRANT SELECT, INSERT ON tidewren.records TO " + kTeamRole + ";\nCREATE ROLE " + kTechnician +
           " LOGIN IN ROLE " + kTeamRole + ";\n",
       kDatabase);
  const std::string Uri = Server->Uri(kTechnician, kDatabase);
  Say("server: " + Psql(*Server, "SHOW server_version"));

  Say("seeding " + std::to_string(Options.Records) + " records...");
  const Clock::time_point SeedStart = Clock::now();
  Psql(*Server, SeedSql(Options.Records), kDatabase);
  const double SeedS = Seconds(Clock::now() - SeedStart);
  if (ServerRecordCount(*Server) != Options.Records) Die("the seed did not store every record");
  const double TableMiB =
      std::stod(Psql(*Server, "SELECT pg_total_relation_size('tidewren.records')", kDatabase)) /
      (1024.0 * 1024.0);
  Rows.push_back({"Seeding the server with " + std::to_string(Options.Records) +
                      " records (one INSERT … SELECT through the numbering trigger, then VACUUM ANALYZE)",
                  "", Fixed(SeedS, 1) + " s; table with indexes " + Fixed(TableMiB, 0) + " MiB"});

  // One workstation pulls everything into an empty register.
  const TWorkstation First = MakeWorkstation(Root, "ws-0");
  Say("first full pull...");
  {
    TServerWatch Watch(*Server);
    const std::vector<TRun> Runs = SyncAtOnce({First}, Uri);
    const TServerLoad Load = Watch.Finish();
    if (Runs[0].Received != Options.Records)
      Die("the full pull received " + std::to_string(Runs[0].Received));
    Rows.push_back({"First full pull of " + std::to_string(Options.Records) + " records, one workstation",
                    Fixed(Runs[0].WallS, 1) + " s wall, CPU " + Fixed(Runs[0].CpuS, 1) + " s, peak RSS " +
                        Fixed(Runs[0].PeakRssMiB, 0) + " MiB; local file " + Fixed(LocalMiB(First), 0) +
                        " MiB",
                    ServerCell(Load)});
  }

  Say("COPY and sqlite3 import of the same rows...");
  {
    const double Took = CopyAndImportSeconds(*Server, Root / "copy");
    Rows.push_back({"The same " + std::to_string(Options.Records) +
                        " rows by psql's COPY to CSV and sqlite3's import into a table with a unique uuid "
                        "index (the yardstick)",
                    Fixed(Took, 1) + " s wall", ""});
  }

  Say("level sync...");
  {
    TServerWatch Watch(*Server);
    const std::vector<TRun> Runs = SyncAtOnce({First}, Uri);
    const TServerLoad Load = Watch.Finish();
    Rows.push_back({"Sync of a workstation already level with the server, nothing new either way",
                    Fixed(Runs[0].WallS, 2) + " s wall, CPU " + Fixed(Runs[0].CpuS, 2) + " s, peak RSS " +
                        Fixed(Runs[0].PeakRssMiB, 0) + " MiB",
                    ServerCell(Load)});
  }

  // Every workstation level with the server, then a few operations of its own.
  Say("preparing " + std::to_string(Options.Workstations) + " workstations...");
  std::vector<TWorkstation> Stations{First};
  for (int i = 1; i < Options.Workstations; ++i) {
    Stations.push_back(MakeWorkstation(Root, "ws-" + std::to_string(i)));
    for (const char* Suffix : {"", "-wal"})
      if (fs::exists(First.Register().string() + Suffix))
        fs::copy_file(First.Register().string() + Suffix, Stations.back().Register().string() + Suffix);
  }
  for (int i = 0; i < Options.Workstations; ++i) AddNewRecords(Stations[i], Options.NewRecords, i);

  Say("incremental sync, all at once...");
  {
    TServerWatch Watch(*Server);
    const Clock::time_point Start = Clock::now();
    const std::vector<TRun> Runs = SyncAtOnce(Stations, Uri);
    const double TotalS = Seconds(Clock::now() - Start);
    const TServerLoad Load = Watch.Finish();
    const long Sent =
        std::accumulate(Runs.begin(), Runs.end(), 0L, [](long A, const TRun& R) { return A + R.Sent; });
    const long Expected = static_cast<long>(Options.Workstations) * Options.NewRecords;
    if (Sent != Expected) Die("the workstations sent " + std::to_string(Sent) + " records");
    if (ServerRecordCount(*Server) != Options.Records + Expected) Die("the server lacks pushed records");
    Rows.push_back(
        {std::to_string(Options.Workstations) + " workstations at once, each level and with " +
             std::to_string(Options.NewRecords) + " new records",
         "each min / median / max: " + Spread(SpreadOf(Runs, [](const TRun& R) { return R.WallS; }), 2) +
             " s wall, CPU " + Spread(SpreadOf(Runs, [](const TRun& R) { return R.CpuS; }), 2) +
             " s, peak RSS " + Spread(SpreadOf(Runs, [](const TRun& R) { return R.PeakRssMiB; }), 0) +
             " MiB, received " + Spread(SpreadOf(Runs, [](const TRun& R) { return double(R.Received); }), 0) +
             "; all done in " + Fixed(TotalS, 2) + " s",
         ServerCell(Load)});
  }
  for (std::size_t i = 1; i < Stations.size(); ++i) fs::remove_all(Stations[i].Folder);

  if (Options.FullPulls > 0) {
    Say(std::to_string(Options.FullPulls) + " full pulls at once...");
    std::vector<TWorkstation> Empty;
    for (int i = 0; i < Options.FullPulls; ++i)
      Empty.push_back(MakeWorkstation(Root, "full-" + std::to_string(i)));
    TServerWatch Watch(*Server);
    const Clock::time_point Start = Clock::now();
    const std::vector<TRun> Runs = SyncAtOnce(Empty, Uri);
    const double TotalS = Seconds(Clock::now() - Start);
    const TServerLoad Load = Watch.Finish();
    const long All = ServerRecordCount(*Server);
    for (const TRun& R : Runs)
      if (R.Received != All) Die("a full pull received " + std::to_string(R.Received));
    Rows.push_back(
        {std::to_string(Options.FullPulls) + " workstations pulling all " + std::to_string(All) +
             " records into empty registers at once",
         "each min / median / max: " + Spread(SpreadOf(Runs, [](const TRun& R) { return R.WallS; }), 1) +
             " s wall, CPU " + Spread(SpreadOf(Runs, [](const TRun& R) { return R.CpuS; }), 1) +
             " s, peak RSS " + Spread(SpreadOf(Runs, [](const TRun& R) { return R.PeakRssMiB; }), 0) +
             " MiB; all done in " + Fixed(TotalS, 1) + " s",
         ServerCell(Load)});
  }

  Say("first push of a workstation's own records...");
  {
    // Level with the server first, so that the sync is the push alone.
    const TWorkstation Pusher = MakeWorkstation(Root, "pusher");
    for (const char* Suffix : {"", "-wal"})
      if (fs::exists(First.Register().string() + Suffix))
        fs::copy_file(First.Register().string() + Suffix, Pusher.Register().string() + Suffix);
    const int Own = static_cast<int>(std::min<long>(Options.Records / 10, 20000));
    for (int Done = 0; Done < Own; Done += 1000) AddNewRecords(Pusher, 1000, 10000 + Done / 1000);
    TServerWatch Watch(*Server);
    const std::vector<TRun> Runs = SyncAtOnce({Pusher}, Uri);
    const TServerLoad Load = Watch.Finish();
    if (Runs[0].Sent != Own) Die("the push sent " + std::to_string(Runs[0].Sent));
    Rows.push_back({"Sync of a workstation that has the server's records and " + std::to_string(Own) +
                        " of its own to push",
                    Fixed(Runs[0].WallS, 1) + " s wall, CPU " + Fixed(Runs[0].CpuS, 1) + " s, peak RSS " +
                        Fixed(Runs[0].PeakRssMiB, 0) + " MiB",
                    ServerCell(Load)});
    fs::remove_all(Pusher.Folder);
  }

  // In this process, after every spawned run: a child's peak memory as the kernel counts it starts from
  // this process's own at the spawn.
  Say("full pull in this process, split...");
  {
    const auto [FetchS, StoreS] = PullSplit(Root / "split", Uri);
    Rows.push_back(
        {"The full pull's halves, in one process: fetching and reading the server's rows / "
         "storing them in the local file",
         Fixed(FetchS, 1) + " s / " + Fixed(StoreS, 1) + " s", ""});
  }

  Say("one unit's history...");
  {
    const auto [FirstMs, MedianMs] = UnitHistoryMs(First, "SN000123");
    Rows.push_back({"One unit's history from the pulled register (" + std::to_string(Options.Records / 2000) +
                        " records): first answer after opening / median of 21",
                    Fixed(FirstMs, 1) + " ms / " + Fixed(MedianMs, 2) + " ms", ""});
  }

  std::string Cpu = "an unknown CPU";
  {
    std::ifstream Info("/proc/cpuinfo");
    for (std::string Line; std::getline(Info, Line);)
      if (Line.rfind("model name", 0) == 0) {
        Cpu = Line.substr(Line.find(':') + 2);
        break;
      }
  }
  std::printf("Measured %s on %s, %u cores; PostgreSQL %s on the same machine, through its Unix socket.\n\n",
              QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd")).toStdString().c_str(),
              Cpu.c_str(), std::thread::hardware_concurrency(), Psql(*Server, "SHOW server_version").c_str());
  std::printf("| Measurement | Workstations (tidewren-cli register sync) | Server |\n|---|---|---|\n");
  for (const TRow& Row : Rows)
    std::printf("| %s | %s | %s |\n", Row.What.c_str(), Row.Workstations.c_str(), Row.Server.c_str());
  std::fflush(stdout);

  Server->Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  try {
    return Run(argc, argv);
  } catch (const std::exception& AError) {
    std::fprintf(stderr, "tidewren_bench_register_sync: %s\n", AError.what());
    return 1;
  }
}
