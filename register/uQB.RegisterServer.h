// The team's register on a PostgreSQL server, through Qt's QPSQL driver: a connection that sets the
// server up when it may, sends records keyed by their identifier and fetches them by the server's
// number. Every failure comes out in the words of a technician in the field, because that is who reads
// it, and none of them ever holds a password: Tidewren keeps none, libpq finds it in the password or
// service file.
//
// One TRegisterServer per thread, like every Qt database connection.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "register/uQB.Register.h"

namespace tidewren {

// A server address as libpq reads it: a URI ("postgresql://tech@registry.example/tidewren?sslmode=
// verify-full") or keyword=value pairs.
struct TServerAddress {
  QString Shown;           // the address as given, for messages
  QString ConnectOptions;  // for QPSQL, each value quoted for libpq
  QString User;            // whom the server sees: the address's user, else PGUSER, else the login name
  QString Database;
  QString Error;  // why the address cannot be used; empty when it can
};
TServerAddress ParseServerAddress(const QString& AAddress);

enum TServerFailure : std::uint8_t {
  srvNone,
  srvAddress,      // the address itself is unusable
  srvDriver,       // Qt's PostgreSQL driver is not installed
  srvUnreachable,  // no answer: no network, wrong host, server down
  srvNoPassword,   // the server wants a password and none is set up here
  srvPassword,     // the server refused the password
  srvNotAdmitted,  // unknown user or database, or not admitted from here
  srvRights,       // connected, but not allowed to read or add records
  srvNotSetUp,     // no register on the server, and no right to create it
  srvOlder,        // an older layout, and no right to bring it up to date
  srvNewer,        // a newer layout than this program knows
  srvOther,
};

class TRegisterServer {
 public:
  // The layout of the server's schema that this program writes and reads; register-server.sql sets it.
  // A new layout is one an older program must not use. A revision only adds (a column with a default), so
  // a program of the same layout and an older revision still reads and writes the register, which is why
  // it never touches the layout: an older Tidewren goes on syncing and skips the records it does not know.
  static constexpr int kLayout = 1;
  static constexpr int kRevision = 1;

  explicit TRegisterServer(TServerAddress AAddress);
  ~TRegisterServer();
  TRegisterServer(const TRegisterServer&) = delete;
  TRegisterServer& operator=(const TRegisterServer&) = delete;

  // Connects and makes sure the server holds a register of this layout, creating or updating it when
  // this user may. True when records can be exchanged now.
  bool Connect();
  void Close();
  // The server register's own identity, known after Connect.
  const QString& RegisterId() const { return FRegisterId; }

  // Sends the records in one transaction; those the server holds already (by identifier) are left as
  // they are there. True when the server has committed them.
  bool Push(const std::vector<TNumberedRecord>& ARecords);
  // The server's records after number AAfter, in its order, at most ALimit rows; an empty batch when
  // there are none.
  std::optional<TPulledBatch> Pull(std::int64_t AAfter, std::size_t ALimit);
  // Whether the server's record number ASeq is still the one with identifier AUuid; absent on failure.
  std::optional<bool> Holds(std::int64_t ASeq, const std::string& AUuid);

  TServerFailure Failure() const { return FFailure; }
  // The last failure in a technician's words; empty after success.
  const QString& Error() const { return FError; }
  const TServerAddress& Address() const { return FAddress; }

 private:
  // Reads the layout, its revision and the identity. False without a failure when there is no register
  // yet.
  bool ReadMeta(int& ALayout, int& ARevision);
  bool Fail(TServerFailure AFailure, const QString& AText);
  bool FailQuery(const class QSqlError& AError);
  bool Unreachable(const QString& AReason);
  bool NoRights(const QString& AReason);

  TServerAddress FAddress;
  QString FConnection;
  QSqlDatabase FDb;
  QString FRegisterId;
  TServerFailure FFailure = srvNone;
  QString FError;
};

}  // namespace tidewren
