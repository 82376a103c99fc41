#include "pg_server.h"

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace tidewren::test {
namespace {

using TClock = std::chrono::steady_clock;

// pg_ctl waits up to 30 s itself; the rest is slack for a slow machine before the tool counts as hung.
constexpr auto KToolTimeout = std::chrono::seconds(60);
constexpr const char* KSuperuser = "pgadmin";
constexpr const char* KPort = "5432";
constexpr const char* KDefaultBinDir = "/usr/lib/postgresql/15/bin";

struct TRunResult {
  bool Started = false;
  bool TimedOut = false;
  int Status = -1;  // waitpid's status
  std::string Out;
  std::string Err;

  bool Ok() const { return Started && !TimedOut && WIFEXITED(Status) && WEXITSTATUS(Status) == 0; }
  std::string Describe(const std::string& ATool) const {
    std::string text = ATool;
    if (!Started)
      text += " could not be started";
    else if (TimedOut)
      text += " did not finish within " + std::to_string(KToolTimeout.count()) + " s and was killed";
    else if (WIFEXITED(Status))
      text += " exited with " + std::to_string(WEXITSTATUS(Status));
    else if (WIFSIGNALED(Status))
      text += " died of signal " + std::to_string(WTERMSIG(Status));
    if (!Out.empty()) text += "\n" + Out;
    if (!Err.empty()) text += "\n" + Err;
    return text;
  }
};

struct TRunOptions {
  const std::string* Stdin = nullptr;  // null: /dev/null
  const char* Dir = "/";
  uid_t Uid = 0;
  gid_t Gid = 0;
  bool SwitchUser = false;
  std::vector<std::string> ExtraEnv;
};

// The caller's environment without PG* variables (a PGHOST, PGPORT, PGDATA or PGPASSWORD of the
// developer's shell must not steer the tools away from this cluster) and with C messages, so tests can
// match error texts whatever the machine's language.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& AExtra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    if (std::strncmp(*e, "PG", 2) == 0 || std::strncmp(*e, "LC_ALL=", 7) == 0) continue;
    env.emplace_back(*e);
  }
  env.emplace_back("LC_ALL=C");
  env.emplace_back("PGCLIENTENCODING=UTF8");
  env.insert(env.end(), AExtra.begin(), AExtra.end());
  return env;
}

std::vector<char*> CStrings(std::vector<std::string>& AStrings) {
  std::vector<char*> out;
  for (auto& s : AStrings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

void SetNonBlocking(int AFd) {
  fcntl(AFd, F_SETFL, fcntl(AFd, F_GETFL) | O_NONBLOCK);
}

// Only async-signal-safe calls between fork and exec: the test process may have threads (Qt, gtest).
[[noreturn]] void ExecChild(const TRunOptions& AOptions, int AStdin, int AStdout, int AStderr,
                            char* const* AArgv, char* const* AEnv) {
  // strerror may translate and allocate, so the errno goes out as a number.
  auto fail = [](const char* AWhat) {
    char digits[16];
    int n = sizeof digits, e = errno;
    digits[--n] = '\n';
    do digits[--n] = static_cast<char>('0' + e % 10);
    while ((e /= 10) > 0 && n > 0);
    (void)!write(2, AWhat, strlen(AWhat));
    (void)!write(2, ": errno ", 8);
    (void)!write(2, digits + n, sizeof digits - static_cast<std::size_t>(n));
    _exit(127);
  };
  setpgid(0, 0);  // its own group, so a timeout kills the tool together with anything it forked
  if (dup2(AStdin, 0) < 0 || dup2(AStdout, 1) < 0 || dup2(AStderr, 2) < 0) _exit(127);
  // Nothing else of the test process may live on in a server that outlasts it.
  if (close_range(3, ~0U, 0) != 0) {
    for (int fd = 3; fd < 1024; ++fd) close(fd);
  }
  if (AOptions.SwitchUser) {
    if (setgroups(0, nullptr) != 0) fail("setgroups");
    if (setgid(AOptions.Gid) != 0) fail("setgid");
    if (setuid(AOptions.Uid) != 0) fail("setuid");
  }
  // initdb and pg_ctl fail in a working directory their user may not enter (such as /root).
  if (chdir(AOptions.Dir) != 0) fail("chdir");
  // An ignored SIGPIPE or a blocked signal of the test process would carry over into the server.
  signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(AArgv[0], AArgv, AEnv);
  fail(AArgv[0]);
  _exit(127);
}

// Runs AArgv[0] (an absolute path) with the output captured, killing it after KToolTimeout. The wait ends
// when the tool exits, even when something it started (a server) still holds its output open.
TRunResult Run(std::vector<std::string> AArgv, const TRunOptions& AOptions = {}) {
  TRunResult result;
  std::vector<std::string> envStrings = ChildEnvironment(AOptions.ExtraEnv);
  std::vector<char*> argv = CStrings(AArgv);
  std::vector<char*> env = CStrings(envStrings);

  int out[2], err[2], in[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    result.Err = std::string("pipe: ") + strerror(errno);
    return result;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    result.Err = std::string("pipe: ") + strerror(errno);
    close(out[0]);
    close(out[1]);
    return result;
  }
  // A socket rather than a pipe for the input: send() with MSG_NOSIGNAL cannot raise SIGPIPE in the test
  // process when psql quits before reading all of it.
  bool inOk = AOptions.Stdin ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) == 0
                             : (in[0] = open("/dev/null", O_RDONLY | O_CLOEXEC), in[1] = -1, in[0] >= 0);
  if (!inOk) {
    result.Err = std::string("stdin: ") + strerror(errno);
    for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    return result;
  }

  pid_t pid = fork();
  if (pid == 0) ExecChild(AOptions, in[0], out[1], err[1], argv.data(), env.data());
  close(out[1]);
  close(err[1]);
  close(in[0]);
  if (pid < 0) {
    result.Err = std::string("fork: ") + strerror(errno);
    for (int fd : {out[0], err[0], in[1]})
      if (fd >= 0) close(fd);
    return result;
  }
  result.Started = true;
  setpgid(pid, pid);  // the same as the child does, so a kill below cannot miss the group

  int outFd = out[0], errFd = err[0], inFd = in[1];
  SetNonBlocking(outFd);
  SetNonBlocking(errFd);
  std::size_t written = 0;
  if (inFd >= 0) {
    SetNonBlocking(inFd);
    if (AOptions.Stdin->empty()) {
      close(inFd);
      inFd = -1;
    }
  }

  const auto deadline = TClock::now() + KToolTimeout;
  bool exited = false;
  char buffer[4096];
  auto drain = [&](int& AFd, std::string& ATo) {
    for (;;) {
      ssize_t n = read(AFd, buffer, sizeof buffer);
      if (n > 0) {
        ATo.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        close(AFd);
        AFd = -1;
      }
      return;
    }
  };
  while (!exited) {
    pid_t done = waitpid(pid, &result.Status, WNOHANG);
    if (done == pid) {
      exited = true;
      break;
    }
    auto now = TClock::now();
    if (now >= deadline) break;
    pollfd fds[3];
    nfds_t count = 0;
    if (outFd >= 0) fds[count++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[count++] = {errFd, POLLIN, 0};
    if (inFd >= 0) fds[count++] = {inFd, POLLOUT, 0};
    // Once the outputs are closed only the exit is left to see; a short poll keeps that prompt without
    // a SIGCHLD handler, which would not be ours to install in a test process.
    int waitMs = count == 0 ? 5 : 50;
    waitMs = static_cast<int>(std::min<long long>(
        waitMs, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1));
    if (count == 0) {
      poll(nullptr, 0, waitMs);
      continue;
    }
    if (poll(fds, count, waitMs) < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < count; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == outFd)
        drain(outFd, result.Out);
      else if (fds[i].fd == errFd)
        drain(errFd, result.Err);
      else if (fds[i].fd == inFd) {
        if (fds[i].revents & POLLOUT) {
          ssize_t n =
              send(inFd, AOptions.Stdin->data() + written, AOptions.Stdin->size() - written, MSG_NOSIGNAL);
          if (n > 0) written += static_cast<std::size_t>(n);
          if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == AOptions.Stdin->size()) {
            close(inFd);
            inFd = -1;
          }
        } else {  // the reader is gone
          close(inFd);
          inFd = -1;
        }
      }
    }
  }
  if (!exited) {
    result.TimedOut = true;
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, &result.Status, 0);
  }
  // Whatever is still buffered; a descendant holding the pipe open does not make this wait.
  if (outFd >= 0) drain(outFd, result.Out);
  if (errFd >= 0) drain(errFd, result.Err);
  for (int fd : {outFd, errFd, inFd})
    if (fd >= 0) close(fd);
  return result;
}

bool IsExecutable(const std::string& APath) {
  return access(APath.c_str(), X_OK) == 0;
}

std::string FindOnPath(const std::string& AName) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && IsExecutable(dir + "/" + AName)) return dir + "/" + AName;
  }
  return {};
}

std::string FindBinDir(std::string& AError) {
  if (IsExecutable(std::string(KDefaultBinDir) + "/initdb")) return KDefaultBinDir;
  std::string pgConfig = FindOnPath("pg_config");
  if (pgConfig.empty()) {
    AError =
        std::string("no PostgreSQL server binaries: neither ") + KDefaultBinDir + "/initdb nor pg_config";
    return {};
  }
  TRunResult r = Run({pgConfig, "--bindir"});
  std::string dir = r.Out.substr(0, r.Out.find('\n'));
  if (!r.Ok() || !IsExecutable(dir + "/initdb")) {
    AError = "no initdb in pg_config's bindir: " + r.Describe("pg_config --bindir");
    return {};
  }
  return dir;
}

bool WriteFile(const std::string& APath, const std::string& AText, std::ios::openmode AMode,
               std::string& AError) {
  // Truncating or appending keeps the file's owner, which is the server's user when we are root.
  std::ofstream file(APath, std::ios::out | AMode);
  file << AText;
  file.close();
  if (!file) AError = "could not write " + APath;
  return static_cast<bool>(file);
}

std::string ReadFile(const std::string& APath) {
  std::ifstream file(APath);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

bool RemoveTree(const std::string& APath) {
  auto remove = [](const char* APathName, const struct stat*, int, FTW*) { return ::remove(APathName); };
  return nftw(APath.c_str(), remove, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

// Whether APid is the postmaster of the cluster in AFolder. Its command line names the data folder; a
// zombie has none (the postmaster's adoptive parent, in a container a PID 1 that may never reap, is not
// ours to wait for), nor has the stranger that got the PID of a server that died long ago, which must
// not be sent the stop signal.
bool IsPostmaster(long APid, const std::string& AFolder) {
  if (APid <= 0) return false;
  std::string cmdline = ReadFile("/proc/" + std::to_string(APid) + "/cmdline");
  return cmdline.find('\0' + AFolder + "/data" + '\0') != std::string::npos;
}

// A server that died without shutting down (a test killed it) leaves its postmaster.pid behind. The
// postmaster may linger as a zombie, which postgres takes for a live server, so a dead one's file goes; but
// first its children have to let go of its shared memory (line 7: key and ID), as postgres would refuse
// to start next to them, and they go only when they notice that the postmaster has died.
bool ClearCrashedServer(const std::string& AFolder, std::string& AError) {
  const std::string lockFile = AFolder + "/data/postmaster.pid";
  std::ifstream file(lockFile);
  std::vector<std::string> lines;
  for (std::string line; lines.size() < 7 && std::getline(file, line);) lines.push_back(line);
  long pid = lines.empty() ? 0 : std::atol(lines[0].c_str());
  // No lock file, or a running server, which pg_ctl reports on.
  if (pid <= 0 || IsPostmaster(pid, AFolder)) return true;

  long key = 0, shmId = -1;
  if (lines.size() == 7) std::istringstream(lines[6]) >> key >> shmId;
  const auto deadline = TClock::now() + std::chrono::seconds(30);
  shmid_ds state;
  while (shmId >= 0 && shmctl(static_cast<int>(shmId), IPC_STAT, &state) == 0 && state.shm_nattch > 0) {
    if (TClock::now() > deadline) {
      AError = "the processes of a server that died (PID " + std::to_string(pid) +
               ") still hold its shared memory after 30 s";
      return false;
    }
    poll(nullptr, 0, 10);
  }
  // The socket has a lock file of its own naming the same dead PID.
  for (const std::string& stale : {lockFile, AFolder + "/.s.PGSQL." + KPort + ".lock"}) {
    if (unlink(stale.c_str()) != 0 && errno != ENOENT) {
      AError = "could not remove " + stale + ": " + strerror(errno);
      return false;
    }
  }
  return true;
}

std::string PercentEncode(const std::string& AText) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : AText) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::unique_ptr<TPgServer> TPgServer::Create(std::string& AError) {
  std::string binDir = FindBinDir(AError);
  if (binDir.empty()) return nullptr;

  TRunAs runAs;
  if (geteuid() == 0) {
    passwd* pw = getpwnam("postgres");
    if (!pw) {
      AError = "running as root, but there is no \"postgres\" user to run the server as";
      return nullptr;
    }
    runAs = {pw->pw_uid, pw->pw_gid, true};
  }

  // Fixed under /tmp, not $TMPDIR: the socket's path has to stay under the 107 bytes of sun_path.
  char folderTemplate[] = "/tmp/twpg-XXXXXX";
  if (!mkdtemp(folderTemplate)) {
    AError = std::string("mkdtemp: ") + strerror(errno);
    return nullptr;
  }
  // From here on the destructor removes the folder whatever goes wrong.
  std::unique_ptr<TPgServer> server(new TPgServer(folderTemplate, binDir, runAs));
  const std::string& folder = server->FFolder;
  // Traversable for everyone, so clients of another user reach the socket; not listable.
  if (chmod(folder.c_str(), 0711) != 0 ||
      (runAs.Switch && chown(folder.c_str(), runAs.Uid, runAs.Gid) != 0)) {
    AError = "could not prepare " + folder + ": " + strerror(errno);
    return nullptr;
  }

  const std::string data = folder + "/data";
  TRunOptions asServer{nullptr, folder.c_str(), runAs.Uid, runAs.Gid, runAs.Switch, {}};
  // --no-sync: only a crash of the whole machine could lose what initdb wrote, and then the test is lost
  // anyway; the server itself keeps fsync on.
  TRunResult init = Run({binDir + "/initdb", "-D", data, "-U", KSuperuser, "-E", "UTF8", "--locale=C", "-A",
                         "trust", "--no-sync"},
                        asServer);
  if (!init.Ok()) {
    AError = init.Describe("initdb");
    return nullptr;
  }
  const std::string hba =
      "local all tw_password scram-sha-256\n"
      "local all all trust\n";
  std::string conf = "\n# A test server: reachable only through its own socket.\nlisten_addresses = ''\n";
  conf += "unix_socket_directories = '" + folder + "'\n";
  conf += std::string("port = ") + KPort + "\n";
  if (!WriteFile(data + "/pg_hba.conf", hba, std::ios::trunc, AError) ||
      !WriteFile(data + "/postgresql.conf", conf, std::ios::app, AError)) {
    return nullptr;
  }
  return server;
}

TPgServer::TPgServer(std::string AFolder, std::string ABinDir, TRunAs ARunAs)
    : FFolder(std::move(AFolder)), FBinDir(std::move(ABinDir)), FRunAs(ARunAs), FOwner(getpid()) {}

TPgServer::~TPgServer() {
  if (getpid() != FOwner) return;
  if (Running()) {
    PgCtl("stop", "immediate", nullptr);
    // pg_ctl gave up or hung: the postmaster still has to go, or it would outlive the test.
    if (long pid = Pid(); pid > 0) kill(static_cast<pid_t>(pid), SIGKILL);
  }
  RemoveTree(FFolder);
}

bool TPgServer::PgCtl(const char* AWhat, const char* AMode, std::string* AError) {
  std::vector<std::string> argv{FBinDir + "/pg_ctl", "-D", FFolder + "/data", "-w", "-t", "30"};
  if (std::strcmp(AWhat, "start") == 0) {
    // The folder comes from mkdtemp under /tmp (letters, digits, '/', '-'), so it is safe in the shell
    // command line pg_ctl builds from -o.
    argv.insert(argv.end(), {"-l", FFolder + "/server.log", "-o", "-k " + FFolder});
  } else {
    argv.insert(argv.end(), {"-m", AMode});
  }
  argv.emplace_back(AWhat);
  TRunResult r = Run(argv, {nullptr, FFolder.c_str(), FRunAs.Uid, FRunAs.Gid, FRunAs.Switch, {}});
  if (r.Ok()) return true;
  if (AError) {
    *AError = r.Describe(std::string("pg_ctl ") + AWhat);
    std::string log = ReadFile(FFolder + "/server.log");
    if (!log.empty()) *AError += "\nserver log:\n" + log;
  }
  return false;
}

bool TPgServer::Start(std::string* AError) {
  std::string error;
  if (!ClearCrashedServer(FFolder, error)) {
    if (AError) *AError = error;
    return false;
  }
  return PgCtl("start", nullptr, AError);
}

bool TPgServer::Stop(std::string* AError) {
  return PgCtl("stop", "fast", AError);
}

long TPgServer::Pid() const {
  std::ifstream file(FFolder + "/data/postmaster.pid");
  long pid = 0;
  if (!(file >> pid)) return 0;
  return IsPostmaster(pid, FFolder) ? pid : 0;
}

bool TPgServer::Running() const {
  return Pid() != 0;
}

const std::string& TPgServer::Folder() const {
  return FFolder;
}

std::string TPgServer::Uri(const std::string& AUser, const std::string& ADb) const {
  return "postgresql:///" + PercentEncode(ADb) + "?host=" + PercentEncode(FFolder) +
         "&user=" + PercentEncode(AUser);
}

bool TPgServer::Psql(const std::string& ASql, std::string* AOut, const std::string& ADb,
                     std::string* AErr) const {
  return PsqlAs(KSuperuser, ASql, AOut, ADb, AErr);
}

bool TPgServer::PsqlAs(const std::string& AUser, const std::string& ASql, std::string* AOut,
                       const std::string& ADb, std::string* AErr,
                       const std::optional<std::string>& APassword) const {
  // The version's own psql, not Debian's wrapper in /usr/bin, which picks a version by its own rules.
  std::string psql = FBinDir + "/psql";
  if (!IsExecutable(psql)) psql = "/usr/bin/psql";
  TRunOptions options;
  options.Stdin = &ASql;
  // No ~/.pgpass may answer for the role: a password is there only when the test gives one.
  options.ExtraEnv.push_back("PGPASSFILE=" + FFolder + "/no-pgpass");
  if (APassword) options.ExtraEnv.push_back("PGPASSWORD=" + *APassword);
  // The SQL goes in on stdin rather than with -c: several statements then run one by one, each in its
  // own transaction, and ON_ERROR_STOP stops at the first that fails.
  TRunResult r = Run({psql, "-X", "-q", "-w", "-v", "ON_ERROR_STOP=1", "-At", "-h", FFolder, "-p", KPort,
                      "-U", AUser, "-d", ADb, "-f", "-"},
                     options);
  if (AOut) *AOut = r.Out;
  if (AErr) *AErr += r.Started && !r.TimedOut ? r.Err : r.Describe("psql");
  return r.Ok();
}

}  // namespace tidewren::test
