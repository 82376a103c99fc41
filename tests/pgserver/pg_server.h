#pragma once

#include <sys/types.h>
#include <memory>
#include <optional>
#include <string>

namespace tidewren::test {

// A throwaway PostgreSQL 15 cluster of its own for one test process: a fresh folder under /tmp holds the
// cluster (FOLDER/data), the server's log (FOLDER/server.log) and its only way in, the Unix socket
// FOLDER/.s.PGSQL.5432 (no TCP, so parallel tests never fight over a port).
//
// Roles: the superuser is "pgadmin". Local connections are trusted for every role except "tw_password",
// which has to give its password (scram-sha-256), so a test can check what a password-protected role meets.
//
// When the process runs as root, initdb and the server run as Debian's "postgres" system user, since
// PostgreSQL refuses to run as root; psql always runs as the calling user.
//
// The destructor stops the server and removes the folder. A test process that dies without running it
// (crash, abort, SIGKILL) leaves the server running and the folder behind: the postmaster runs in its own
// session, so nothing takes it down with the test. Such leftovers are /tmp/twpg-* folders; stop one with
// `pg_ctl -D /tmp/twpg-XXXXXX/data -m immediate stop` (as postgres when the tests ran as root).
class TPgServer {
 public:
  // Creates the cluster (initdb, UTF8, locale C) but does not start it. On failure returns nullptr and
  // puts the reason, with the tool's output, in AError.
  static std::unique_ptr<TPgServer> Create(std::string& AError);
  ~TPgServer();

  TPgServer(const TPgServer&) = delete;
  TPgServer& operator=(const TPgServer&) = delete;

  // pg_ctl start/stop, each waiting at most 30 s for the server. On failure the reason (with the server's
  // log when starting) goes to *AError.
  bool Start(std::string* AError = nullptr);
  bool Stop(std::string* AError = nullptr);
  bool Running() const;
  long Pid() const;  // the postmaster's PID, 0 when it is not running

  const std::string& Folder() const;
  // A libpq URI for the server: "postgresql:///DB?host=FOLDER&user=USER", percent-encoded.
  std::string Uri(const std::string& AUser = "pgadmin", const std::string& ADb = "postgres") const;

  // Runs ASql (one or more statements, or psql meta-commands) through psql as the superuser, stopping at
  // the first error. Returns whether psql exited with 0. *AOut gets psql's stdout unchanged (unaligned,
  // tuples only: one line per row, fields separated by '|', each line ending in '\n'); psql's stderr, or
  // why psql could not run, is appended to *AErr. psql never prompts: a role that needs a password and
  // has none given fails at once.
  bool Psql(const std::string& ASql, std::string* AOut = nullptr, const std::string& ADb = "postgres",
            std::string* AErr = nullptr) const;
  // The same as the role AUser, giving APassword when there is one.
  bool PsqlAs(const std::string& AUser, const std::string& ASql, std::string* AOut = nullptr,
              const std::string& ADb = "postgres", std::string* AErr = nullptr,
              const std::optional<std::string>& APassword = std::nullopt) const;

 private:
  struct TRunAs {
    uid_t Uid = 0;
    gid_t Gid = 0;
    bool Switch = false;  // drop from root to Uid/Gid before running a server tool
  };

  TPgServer(std::string AFolder, std::string ABinDir, TRunAs ARunAs);
  bool PgCtl(const char* AWhat, const char* AMode, std::string* AError);

  std::string FFolder;
  std::string FBinDir;
  TRunAs FRunAs;
  pid_t FOwner;  // the process that created the server: a forked child must not tear it down
};

}  // namespace tidewren::test
