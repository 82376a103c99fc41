// The PostgreSQL server fixture against a real server: the roles and settings the sync tests rely on,
// a stop and restart that keep the data, and a teardown that leaves nothing behind.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "pg_server.h"

namespace tidewren::test {
namespace {

bool Exists(const std::string& APath) {
  struct stat st;
  return lstat(APath.c_str(), &st) == 0;
}

// Gone or a zombie nobody reaps (the postmaster's adoptive parent need not reap).
bool ProcessGone(long APid) {
  std::ifstream file("/proc/" + std::to_string(APid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto close = stat.rfind(')');
  return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

// A postmaster exits a moment after it removes its pid file, which is what pg_ctl waits for.
bool WaitGone(long APid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ProcessGone(APid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    poll(nullptr, 0, 10);
  }
  return true;
}

class PgServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    Server = TPgServer::Create(error);
    ASSERT_TRUE(Server) << error;
    ASSERT_TRUE(Server->Start(&error)) << error;
  }

  std::string Query(const std::string& ASql, const std::string& ADb = "postgres") {
    std::string out, err;
    EXPECT_TRUE(Server->Psql(ASql, &out, ADb, &err)) << ASql << "\n" << err;
    return out;
  }

  std::unique_ptr<TPgServer> Server;
};

TEST_F(PgServerTest, ServerIsSetUpAsTheSyncTestsExpect) {
  EXPECT_TRUE(Server->Running());
  EXPECT_GT(Server->Pid(), 0);
  EXPECT_TRUE(Exists(Server->Folder() + "/.s.PGSQL.5432"));
  EXPECT_LT(Server->Folder().size() + sizeof "/.s.PGSQL.5432", 100u);

  struct {
    const char* Setting;
    std::string Value;
  } const settings[] = {
      {"listen_addresses", ""},
      {"unix_socket_directories", Server->Folder()},
      {"port", "5432"},
      {"server_encoding", "UTF8"},
      {"lc_collate", "C"},
      {"fsync", "on"},
      {"password_encryption", "scram-sha-256"},
  };
  for (const auto& s : settings) {
    EXPECT_EQ(Query(std::string("SHOW ") + s.Setting), s.Value + "\n") << s.Setting;
  }
  EXPECT_EQ(Query("SELECT rolsuper FROM pg_roles WHERE rolname = current_user"), "t\n");

  // Several statements in one call run in order and stop at the first error.
  std::string out, err;
  EXPECT_FALSE(Server->Psql("SELECT 1; SELECT no_such_column; SELECT 3;", &out, "postgres", &err));
  EXPECT_EQ(out, "1\n");
  EXPECT_NE(err.find("no_such_column"), std::string::npos) << err;
}

TEST_F(PgServerTest, OnlyTwPasswordNeedsItsPassword) {
  Query("CREATE ROLE tw_password LOGIN PASSWORD 'right horse'; CREATE ROLE tw_plain LOGIN;");

  struct {
    const char* User;
    std::optional<std::string> Password;
    bool Connects;
  } const cases[] = {
      {"tw_password", "right horse", true}, {"tw_password", "wrong horse", false},
      {"tw_password", std::nullopt, false},  // must fail at once: psql may not sit waiting for a prompt
      {"tw_plain", std::nullopt, true},     {"tw_plain", "anything", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.User) + " with " + (c.Password ? "'" + *c.Password + "'" : "no password"));
    std::string out, err;
    bool ok = Server->PsqlAs(c.User, "SELECT current_user", &out, "postgres", &err, c.Password);
    EXPECT_EQ(ok, c.Connects) << err;
    if (c.Connects) {
      EXPECT_EQ(out, std::string(c.User) + "\n");
    } else {
      EXPECT_NE(err.find("password"), std::string::npos) << err;
    }
  }

  // A restricted role gets no more than it was granted.
  std::string err;
  EXPECT_FALSE(Server->PsqlAs("tw_plain", "CREATE DATABASE tw_not_allowed", nullptr, "postgres", &err));
  EXPECT_NE(err.find("permission denied"), std::string::npos) << err;
}

TEST_F(PgServerTest, UriReachesTheServerThroughLibpq) {
  // Names with the characters a URI gives a meaning to, so they only get through percent-encoded.
  const std::string user = "tw user&x=1", db = "tw db?#%/2";
  Query("CREATE ROLE \"" + user + "\" LOGIN; CREATE DATABASE \"" + db + "\" OWNER \"" + user + "\";");

  struct {
    std::string Uri, User, Db;
  } const cases[] = {
      {Server->Uri(), "pgadmin", "postgres"},
      {Server->Uri(user, db), user, db},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Uri);
    std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(c.Uri.c_str()), &PQfinish);
    ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
    std::unique_ptr<PGresult, decltype(&PQclear)> res(
        PQexec(conn.get(), "SELECT current_user, current_database()"), &PQclear);
    ASSERT_EQ(PQresultStatus(res.get()), PGRES_TUPLES_OK) << PQerrorMessage(conn.get());
    EXPECT_EQ(PQgetvalue(res.get(), 0, 0), c.User);
    EXPECT_EQ(PQgetvalue(res.get(), 0, 1), c.Db);
  }
}

TEST_F(PgServerTest, StopRefusesConnectionsAndRestartKeepsTheData) {
  Query(
      "CREATE TABLE unit (mmsi bigint PRIMARY KEY, name text);"
      "INSERT INTO unit VALUES (992351234, 'Ärmelkanal Süd'), (992351235, 'Nord');");
  const long firstPid = Server->Pid();

  std::string error;
  ASSERT_TRUE(Server->Stop(&error)) << error;
  EXPECT_FALSE(Server->Running());
  EXPECT_EQ(Server->Pid(), 0);
  EXPECT_TRUE(WaitGone(firstPid));
  std::string err;
  EXPECT_FALSE(Server->Psql("SELECT 1", nullptr, "postgres", &err));
  EXPECT_NE(err.find(".s.PGSQL.5432"), std::string::npos) << err;

  ASSERT_TRUE(Server->Start(&error)) << error;
  EXPECT_TRUE(Server->Running());
  EXPECT_EQ(Query("SELECT mmsi, name FROM unit ORDER BY mmsi"), "992351234|Ärmelkanal Süd\n992351235|Nord\n");
}

TEST_F(PgServerTest, KilledServerStartsAgainWithItsCommittedData) {
  Query("CREATE TABLE unit (mmsi bigint); INSERT INTO unit VALUES (992351234);");
  // A backend of its own, as a client of the sync would have open when the server dies.
  std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(Server->Uri().c_str()), &PQfinish);
  ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());

  const long pid = Server->Pid();
  ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGKILL), 0);
  ASSERT_TRUE(WaitGone(pid));
  EXPECT_FALSE(Server->Running());

  std::string error;
  ASSERT_TRUE(Server->Start(&error)) << error;
  EXPECT_EQ(Query("SELECT mmsi FROM unit"), "992351234\n");
}

TEST_F(PgServerTest, DestructorStopsTheServerAndRemovesTheFolder) {
  const std::string folder = Server->Folder();
  const long pid = Server->Pid();
  ASSERT_GT(pid, 0);

  // A forked child that exits normally runs destructors too; the server belongs to its parent.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Server.reset();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(Server->Running());
  EXPECT_EQ(Query("SELECT 1"), "1\n");

  Server.reset();
  EXPECT_FALSE(Exists(folder));
  EXPECT_TRUE(WaitGone(pid));
}

}  // namespace
}  // namespace tidewren::test
