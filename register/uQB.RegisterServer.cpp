/*
 * Exchanges unit records with a team's PostgreSQL server over one Qt connection.
 * ParseServerAddress turns the user's address into connection options or an error text, and
 * Connect opens the connection, compares the register's layout with the one this program knows and
 * runs the set-up script when the server is behind. Push, Pull and Holds call Connect themselves
 * when the connection is closed. Query errors pass through FailQuery, which sorts them by SQLSTATE
 * and closes a lost connection so that the next call opens it again. The kind and text of the last
 * failure stay in the object for the caller.
 */
#include "register/uQB.RegisterServer.h"

#include <libpq-fe.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLibrary>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include "register/uQB.RegisterColumns.h"
#include "register/uQB.RegisterServerSql.h"

namespace tidewren {

using register_columns::kColumnCount;
using register_columns::kColumns;

namespace {

// Qt keeps connections by name for the whole process, and a second one of the same name would
// replace the first. The counter gives each object its own name, and is atomic because objects may
// be made on several threads.
std::atomic<unsigned> g_Connections{0};

// Defaults for what the address leaves open. A laptop on a dead network must not wait for the
// operating system's minutes-long TCP time-outs: a sync gives up, says so, and the records wait.
const std::pair<const char*, const char*> kDefaults[] = {
    {"connect_timeout", "5"},  {"keepalives_idle", "20"},     {"keepalives_interval", "5"},
    {"keepalives_count", "3"}, {"tcp_user_timeout", "30000"}, {"application_name", "Tidewren"},
};

// libpq's quoting of a keyword=value pair's value.
QString Quoted(const QString& AValue) {
  QString Escaped = AValue;
  // Backslashes go first: the other way round, the backslash put before a quote would itself be
  // doubled. The value it's becomes 'it\'s'.
  Escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
      .replace(QLatin1Char('\''), QStringLiteral("\\'"));
  return QLatin1Char('\'') + Escaped + QLatin1Char('\'');
}

// "1", or "1.2" from the second revision on.
QString LayoutText(int ALayout, int ARevision) {
  return ARevision > 0 ? QStringLiteral("%1.%2").arg(ALayout).arg(ARevision) : QString::number(ALayout);
}

// With the PostgreSQL driver this is the five-character SQLSTATE, empty when the error did not
// come with a result from the server. FailQuery takes an empty one as a lost connection.
QString SqlState(const QSqlError& AError) {
  return AError.nativeErrorCode();
}

QString FirstLine(QString AText) {
  AText = AText.trimmed();
  const qsizetype End = AText.indexOf(QLatin1Char('\n'));
  return End < 0 ? AText : AText.left(End).trimmed();
}

// The server's or libpq's own words, without the severity in front.
QString Detail(const QSqlError& AError) {
  // The database's own text comes first, because text() mixes in the driver's words. "ERROR:
  // relation missing" is shown as "relation missing".
  QString Text = FirstLine(AError.databaseText().isEmpty() ? AError.text() : AError.databaseText());
  for (const char* Prefix : {"FATAL:", "ERROR:"})
    if (Text.startsWith(QLatin1String(Prefix)))
      Text = Text.mid(static_cast<qsizetype>(qstrlen(Prefix))).trimmed();
  return Text.isEmpty() ? QStringLiteral("no reason given") : Text;
}

const QString kWait = QStringLiteral("The records wait on this computer.");

// The script's statements one by one. Qt's driver reports a multi-statement string as done even when a
// statement in it failed, so the script cannot go in one piece. Semicolons inside comments, quotes and
// dollar-quoted function bodies do not end a statement.
QStringList Statements(const QString& AScript) {
  QStringList Result;
  QString Current;
  // Set once the current piece holds more than blanks and comments, so that a comment after the
  // last semicolon does not become an empty statement.
  bool Meaningful = false;
  for (qsizetype i = 0; i < AScript.size(); ++i) {
    const QChar C = AScript.at(i);
    if (C == QLatin1Char('-') && AScript.mid(i, 2) == QLatin1String("--")) {
      const qsizetype End = AScript.indexOf(QLatin1Char('\n'), i);
      // Stops on the line end and lets the loop step over it; the newline added in its place keeps
      // the words before and after the comment apart.
      i = End < 0 ? AScript.size() : End;
      Current += QLatin1Char('\n');
      continue;
    }
    if (C == QLatin1Char('\'') || C == QLatin1Char('$')) {
      QString Quote = C;
      if (C == QLatin1Char('$')) {
        // A dollar quote ends only at its own tag: for $body$ the whole tag is searched for, and
        // for $$ the second dollar follows at once. A dollar with no other after it is an ordinary
        // character.
        const qsizetype Close = AScript.indexOf(QLatin1Char('$'), i + 1);
        if (Close < 0) {
          Current += C;
          continue;
        }
        Quote = AScript.mid(i, Close - i + 1);
      }
      // A doubled quote needs no case of its own: 'it''s' is copied as 'it' and then 's', which
      // together give the same text.
      const qsizetype End = AScript.indexOf(Quote, i + Quote.size());
      const qsizetype Stop = End < 0 ? AScript.size() : End + Quote.size();
      Current += AScript.mid(i, Stop - i);
      Meaningful = true;
      // One less than the end, since the loop adds one before it looks at the next character.
      i = Stop - 1;
      continue;
    }
    if (C == QLatin1Char(';')) {
      if (Meaningful) Result << Current.trimmed();
      Current.clear();
      Meaningful = false;
      continue;
    }
    Current += C;
    if (!C.isSpace()) Meaningful = true;
  }
  // The last statement may lack its semicolon.
  if (Meaningful) Result << Current.trimmed();
  return Result;
}

// libpq itself reads the address, exactly as the driver will. It is loaded on first use: a laptop without
// a register server never needs it, and its libraries (Kerberos, LDAP, TLS) would cost every start of
// the window. Linux names it libpq.so.5, Windows libpq.dll.
struct TLibpq {
  // Destroyed at the program's end without unloading: the driver uses the same library until then.
  std::unique_ptr<QLibrary> Library;
  // Null means that libpq cannot be used. ParseServerAddress tests this pointer alone, so it may
  // be set only when the other two are set as well.
  decltype(&PQconninfoParse) ConninfoParse = nullptr;
  decltype(&PQconninfoFree) ConninfoFree = nullptr;
  decltype(&PQfreemem) FreeMem = nullptr;
  QString Error;
};

const TLibpq& Libpq() {
  // Runs once per process, even when several threads ask together. A failure is kept too: a
  // library installed later is found only after a restart.
  static const TLibpq Loaded = [] {
    TLibpq Found;
    const std::pair<const char*, int> Names[] = {{"pq", 5}, {"libpq", -1}};
    for (const auto& [Name, Version] : Names) {
      auto Library = std::make_unique<QLibrary>(QLatin1String(Name), Version);
      if (!Library->load()) {
        // Keeps the reason of the first name, so that a failed second try does not cover it.
        if (Found.Error.isEmpty()) Found.Error = Library->errorString();
        continue;
      }
      Found.ConninfoParse = reinterpret_cast<decltype(&PQconninfoParse)>(Library->resolve("PQconninfoParse"));
      Found.ConninfoFree = reinterpret_cast<decltype(&PQconninfoFree)>(Library->resolve("PQconninfoFree"));
      Found.FreeMem = reinterpret_cast<decltype(&PQfreemem)>(Library->resolve("PQfreemem"));
      if (Found.ConninfoParse && Found.ConninfoFree && Found.FreeMem) {
        Found.Library = std::move(Library);
        Found.Error.clear();
        return Found;
      }
      // Without this reset a library that has the parser but lacks one of the freeing functions
      // would pass for usable.
      Found.ConninfoParse = nullptr;
      Found.Error = QStringLiteral("%1 lacks PQconninfoParse").arg(Library->fileName());
    }
    return Found;
  }();
  return Loaded;
}

}  // namespace

// A filled Error means that the address was refused, and ConnectOptions is then empty; Connect
// looks at Error before it does anything with the address.
TServerAddress ParseServerAddress(const QString& AAddress) {
  TServerAddress Address;
  Address.Shown = AAddress.trimmed();
  if (Address.Shown.isEmpty()) {
    Address.Error = QStringLiteral("The register server address is empty.");
    return Address;
  }
  const TLibpq& Pq = Libpq();
  if (Pq.ConninfoParse == nullptr) {
    Address.Error = QStringLiteral(
                        "The register server cannot be used: PostgreSQL's client library (libpq) is "
                        "missing: %1")
                        .arg(Pq.Error);
    return Address;
  }
  // On failure libpq puts its message here, to be released with its own PQfreemem; it stays null
  // when there was no memory even for the message.
  char* Why = nullptr;
  const QByteArray Given = Address.Shown.toUtf8();
  PQconninfoOption* Options = Pq.ConninfoParse(Given.constData(), &Why);
  if (Options == nullptr) {
    QString Reason = Why != nullptr ? FirstLine(QString::fromUtf8(Why)) : QStringLiteral("out of memory");
    Pq.FreeMem(Why);
    // libpq quotes the part it could not read, which may hold a password: nothing quoted is repeated,
    // nor the address itself.
    static const QRegularExpression Quoted(QStringLiteral("\"[^\"]*\"?"));
    // The closing quote is optional in the pattern because FirstLine may have cut the message
    // inside the quoted part.
    Reason.replace(Quoted, QStringLiteral("(part of the address)"));
    Address.Shown = QStringLiteral("(an address that cannot be read)");
    Address.Error = QStringLiteral("The register server address cannot be read: %1").arg(Reason);
    return Address;
  }
  QStringList Pairs;
  QStringList Given_Keys;
  for (PQconninfoOption* Option = Options; Option->keyword != nullptr; ++Option) {
    // The list holds every option libpq knows; those the address does not mention have no value.
    if (Option->val == nullptr) continue;
    const QString Key = QString::fromLatin1(Option->keyword);
    const QString Value = QString::fromUtf8(Option->val);
    if (Key == QLatin1String("password")) {
      Pq.ConninfoFree(Options);
      // Starts from an empty address, since Shown still holds the text with the password in it.
      Address = TServerAddress{};
      Address.Shown = QStringLiteral("(an address with a password)");
      Address.Error = QStringLiteral(
          "The register server address holds a password; Tidewren keeps no password. Take it out of the "
          "address and put it in the password file (~/.pgpass) or a service file.");
      return Address;
    }
    // Qt hands the options to libpq with every ';' turned into a blank, quoted or not.
    if (Value.contains(QLatin1Char(';'))) {
      // The list has to be released on each way out. Key is a copy, so the message below can still
      // use it.
      Pq.ConninfoFree(Options);
      Address.Error =
          QStringLiteral("The register server address cannot be used: the value of %1 holds a ';'.").arg(Key);
      return Address;
    }
    if (Key == QLatin1String("user")) Address.User = Value;
    if (Key == QLatin1String("dbname")) Address.Database = Value;
    Given_Keys << Key;
    Pairs << Key + QLatin1Char('=') + Quoted(Value);
  }
  Pq.ConninfoFree(Options);
  // An address that sets connect_timeout=20 keeps its 20; the default is added only for a keyword
  // that was not given.
  for (const auto& [Key, Value] : kDefaults)
    if (!Given_Keys.contains(QLatin1String(Key)))
      Pairs << QLatin1String(Key) + QLatin1Char('=') + Quoted(QLatin1String(Value));
  Address.ConnectOptions = Pairs.join(QLatin1Char(';'));
  // User and Database only name things in the messages; the connection itself is made from
  // ConnectOptions. The order imitates libpq's: PGUSER before the login name, and a database named
  // like the user when nothing else is given.
  if (Address.User.isEmpty()) Address.User = qEnvironmentVariable("PGUSER");
  if (Address.User.isEmpty()) Address.User = qEnvironmentVariable("USER", qEnvironmentVariable("LOGNAME"));
  if (Address.Database.isEmpty()) Address.Database = qEnvironmentVariable("PGDATABASE", Address.User);
  return Address;
}

// Only takes a name; nothing is opened before Connect.
TRegisterServer::TRegisterServer(TServerAddress AAddress)
    : FAddress(std::move(AAddress)),
      FConnection(QStringLiteral("tidewren-register-server-%1").arg(g_Connections.fetch_add(1))) {}

TRegisterServer::~TRegisterServer() {
  Close();
  if (FDb.isValid()) {
    // Qt wants no handle left when a connection is removed, so the member is emptied first.
    FDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(FConnection);
  }
}

// The connection stays registered with its options, and Connect can open it again without adding
// it anew.
void TRegisterServer::Close() {
  if (FDb.isOpen()) FDb.close();
}

// Returns false so that a caller can record the failure and leave in one statement.
bool TRegisterServer::Fail(TServerFailure AFailure, const QString& AText) {
  FFailure = AFailure;
  FError = AText;
  return false;
}

bool TRegisterServer::Unreachable(const QString& AReason) {
  return Fail(
      srvUnreachable,
      QStringLiteral("The register server %1 cannot be reached (%2). %3 They go when it can be reached.")
          .arg(FAddress.Shown, AReason, kWait));
}

bool TRegisterServer::NoRights(const QString& AReason) {
  return Fail(srvRights, QStringLiteral("User \"%1\" may not use the register on server %2 (%3). Ask the "
                                        "administrator for the grants in the guide. %4")
                             .arg(FAddress.User, FAddress.Shown, AReason, kWait));
}

bool TRegisterServer::FailQuery(const QSqlError& AError) {
  const QString State = SqlState(AError);
  const QString Server = FAddress.Shown;
  // Class 08 and a missing state are the connection itself: the network or the server went away.
  if (State.isEmpty() || State.startsWith(QLatin1String("08")) || State == QLatin1String("57P01") ||
      State == QLatin1String("57P03") || !FDb.isOpen()) {
    // Once closed, the next Push, Pull or Holds goes through Connect again instead of using a dead
    // connection.
    Close();
    return Unreachable(Detail(AError));
  }
  // Missing rights leave the connection open, as nothing is wrong with it.
  if (State == QLatin1String("42501")) return NoRights(Detail(AError));
  return Fail(
      srvOther,
      QStringLiteral("The register server %1 refused the sync: %2. %3").arg(Server, Detail(AError), kWait));
}

bool TRegisterServer::Connect() {
  FError.clear();
  FFailure = srvNone;
  if (!FAddress.Error.isEmpty()) return Fail(srvAddress, FAddress.Error);
  if (FDb.isOpen()) return true;
  if (!FDb.isValid()) {
    FDb = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), FConnection);
    if (!FDb.isValid())
      return Fail(srvDriver,
                  QStringLiteral("The register server cannot be used: Qt's PostgreSQL driver (QPSQL, "
                                 "Debian package libqt6sql6-psql) is missing. %1")
                      .arg(kWait));
    // Host, user and database all travel in the option text; none of them is set on the connection
    // separately.
    FDb.setConnectOptions(FAddress.ConnectOptions);
  }
  const QString Server = FAddress.Shown;
  if (!FDb.open()) {
    // A connection that failed to open brings no SQLSTATE, so the cases are told apart by the
    // words of the message.
    const QString Said = FDb.lastError().databaseText();
    const QString Reason = Detail(FDb.lastError());
    if (Said.contains(QLatin1String("no password supplied")))
      return Fail(
          srvNoPassword,
          QStringLiteral("The register server %1 asks for the password of user \"%2\", and none is set up "
                         "on this computer. Put it in the password file (~/.pgpass) or a service file; "
                         "Tidewren keeps no password. %3")
              .arg(Server, FAddress.User, kWait));
    // Must come before the next test, whose "authentication failed" is part of this message as
    // well.
    if (Said.contains(QLatin1String("password authentication failed")))
      return Fail(srvPassword,
                  QStringLiteral("The register server %1 did not accept the password of user \"%2\". "
                                 "Correct it in the password file (~/.pgpass) or the service file. %3")
                      .arg(Server, FAddress.User, kWait));
    if (Said.contains(QLatin1String("does not exist")) || Said.contains(QLatin1String("pg_hba.conf")) ||
        Said.contains(QLatin1String("authentication failed")))
      return Fail(srvNotAdmitted,
                  QStringLiteral("The register server %1 does not admit user \"%2\" to database "
                                 "\"%3\" (%4). Ask the administrator. %5")
                      .arg(Server, FAddress.User, FAddress.Database, Reason, kWait));
    if (Said.contains(QLatin1String("permission denied"))) return NoRights(Reason);
    return Unreachable(Reason);
  }

  // A statement that waits longer than this on a server that went quiet is a lost connection.
  QSqlQuery(FDb).exec(QStringLiteral("SET statement_timeout = '120s'"));
  // "already exists, skipping" from the set-up is nobody's business on standard error.
  QSqlQuery(FDb).exec(QStringLiteral("SET client_min_messages = warning"));

  int Layout = 0;
  int Revision = 0;
  const bool Exists = ReadMeta(Layout, Revision);
  // ReadMeta returns false both for a register not set up and for an error; only the error sets
  // FFailure. Without one, the set-up below goes ahead.
  if (!Exists && FFailure != srvNone) return false;
  // Reads both numbers by reference, so the call after the set-up sees the new ones. The revision
  // counts only within the same layout: for a program that knows 2.1, a server at 1.4 or 2.0 is
  // behind, and one at 2.3 is not.
  const auto Behind = [&] { return Layout < kLayout || (Layout == kLayout && Revision < kRevision); };
  if (Behind()) {
    const QString Found = LayoutText(Layout, Revision);
    QSqlQuery Setup(FDb);
    bool Done = true;
    for (const QString& Statement : Statements(QString::fromUtf8(kRegisterServerSql))) {
      // Stops at the first statement that fails, since later ones may build on it.
      Done = Setup.exec(Statement);
      if (!Done) break;
    }
    if (!Done) {
      const QSqlError Error = Setup.lastError();
      // If the script had begun a transaction, the server would refuse everything else on this
      // connection until it is ended. The error was copied before, and a rollback outside a
      // transaction does no harm.
      QSqlQuery(FDb).exec(QStringLiteral("ROLLBACK"));
      if (SqlState(Error) != QLatin1String("42501")) return FailQuery(Error);
      // The same lack of rights means two things to the user: there is no register yet, or there
      // is one that somebody else has to bring up to date.
      if (!Exists)
        return Fail(srvNotSetUp,
                    QStringLiteral("The register on server %1 is not set up, and user \"%2\" may not "
                                   "set it up. Ask the administrator to run register-server.sql "
                                   "(see the guide). %3")
                        .arg(Server, FAddress.User, kWait));
      return Fail(srvOlder,
                  QStringLiteral("The register on server %1 has an older layout (%2) than this "
                                 "Tidewren (%3), and user \"%4\" may not bring it up to date. Ask the "
                                 "administrator to run this version's register-server.sql (see the "
                                 "guide). %5")
                      .arg(Server, Found, LayoutText(kLayout, kRevision), FAddress.User, kWait));
    }
    // Reads the numbers back rather than trusting that the script ran, and picks up the identity a
    // new register was given.
    if (!ReadMeta(Layout, Revision)) return false;
  }
  // Only the layout number is compared: a higher revision of the same layout is accepted.
  if (Layout > kLayout)
    return Fail(srvNewer,
                QStringLiteral("The register on server %1 has a newer layout (%2) than this Tidewren "
                               "knows (%3). Install the newer Tidewren. %4")
                    .arg(Server)
                    .arg(Layout)
                    .arg(kLayout)
                    .arg(kWait));
  if (Behind())
    return Fail(srvOther,
                QStringLiteral("The register server %1 refused the sync: its layout stayed %2 after "
                               "the set-up. %3")
                    .arg(Server, LayoutText(Layout, Revision), kWait));
  return true;
}

// False without a failure set means that the schema or the table does not exist. The numbers are
// zeroed first, so they never keep what an earlier call read.
bool TRegisterServer::ReadMeta(int& ALayout, int& ARevision) {
  ALayout = 0;
  ARevision = 0;
  QSqlQuery Query(FDb);
  Query.setForwardOnly(true);
  if (!Query.exec(QStringLiteral(
          "SELECT key, value FROM tidewren.meta WHERE key IN ('layout', 'revision', 'register_id')"))) {
    const QSqlError Error = Query.lastError();
    // No schema or no table yet: a register to set up, layout 0.
    if (SqlState(Error) == QLatin1String("3F000") || SqlState(Error) == QLatin1String("42P01")) return false;
    return FailQuery(Error);
  }
  while (Query.next()) {
    if (Query.value(0).toString() == QLatin1String("layout")) ALayout = Query.value(1).toString().toInt();
    if (Query.value(0).toString() == QLatin1String("revision")) ARevision = Query.value(1).toString().toInt();
    if (Query.value(0).toString() == QLatin1String("register_id")) FRegisterId = Query.value(1).toString();
  }
  // A register without an identity counts as not set up, whatever layout it claims, so Connect
  // runs the script on it.
  if (FRegisterId.isEmpty()) ALayout = 0;
  return true;
}

bool TRegisterServer::Push(const std::vector<TNumberedRecord>& ARecords) {
  // Nothing to send is a success and does not even open the connection.
  if (ARecords.empty()) return true;
  if (!FDb.isOpen() && !Connect()) return false;
  // The batch as one JSON text in one statement: the server plans it once, and no value is bound or
  // quoted one by one. Columns the text leaves out take their defaults; the trigger numbers each record.
  QJsonArray Rows;
  // RecordObject's keys are the column names, which is how json_populate_recordset matches values
  // to columns; their order in the text does not matter.
  for (const TNumberedRecord& Numbered : ARecords)
    Rows.append(register_columns::RecordObject(Numbered.Record));
  QSqlQuery Insert(FDb);
  Insert.prepare(QStringLiteral("INSERT INTO tidewren.records (%1) SELECT %1 FROM "
                                "json_populate_recordset(NULL::tidewren.records, ?::json) "
                                "ON CONFLICT (uuid) DO NOTHING")
                     .arg(QLatin1String(kColumns)));
  Insert.addBindValue(QString::fromUtf8(QJsonDocument(Rows).toJson(QJsonDocument::Compact)));
  // One statement is its own transaction: the identifier keeps a record once, however often a cut-off
  // push is repeated.
  if (!Insert.exec()) return FailQuery(Insert.lastError());
  return true;
}

// Absent means failure. A batch with Count 0 means that the server has nothing after AAfter.
std::optional<TPulledBatch> TRegisterServer::Pull(std::int64_t AAfter, std::size_t ALimit) {
  if (!FDb.isOpen() && !Connect()) return std::nullopt;
  QSqlQuery Query(FDb);
  Query.setForwardOnly(true);
  Query.prepare(QStringLiteral("SELECT server_seq, %1 FROM tidewren.records WHERE server_seq > ? "
                               "ORDER BY server_seq LIMIT ?")
                    .arg(QLatin1String(kColumns)));
  Query.addBindValue(static_cast<qlonglong>(AAfter));
  Query.addBindValue(static_cast<qulonglong>(ALimit));
  if (!Query.exec()) {
    FailQuery(Query.lastError());
    return std::nullopt;
  }
  // Ties the batch's width to the column list: 36 columns and the number in front make 37, and a
  // column added on one side only stops the build.
  static_assert(TPulledBatch::kWidth == kColumnCount + 1);
  TPulledBatch Batch;
  // An empty batch hands back the caller's own number, so the pull mark stays where it was.
  Batch.LastSeq = AAfter;
  Batch.Values.reserve(ALimit * TPulledBatch::kWidth);
  while (Query.next()) {
    // Rows lie one after the other in a flat list: column c of row r is at r * 37 + c.
    for (int i = 0; i < static_cast<int>(TPulledBatch::kWidth); ++i) Batch.Values.push_back(Query.value(i));
    ++Batch.Count;
  }
  // next() returns false at the end and on an error alike; without this test a fetch that broke
  // off would pass for a complete, shorter one.
  if (Query.lastError().isValid()) {
    FailQuery(Query.lastError());
    return std::nullopt;
  }
  if (Batch.Count > 0) {
    // With three rows the last begins at 2 * 37 = 74: its number is at 74 and its uuid at 75.
    const std::size_t Last = (Batch.Count - 1) * TPulledBatch::kWidth;
    Batch.LastSeq = Batch.Values[Last].toLongLong();
    Batch.LastUuid = register_columns::Bytes(Batch.Values[Last + 1]);
  }
  return Batch;
}

// Tells whether the server still has this record under this number, which shows whether a pull
// mark still fits it. Absent means that the server could not be asked.
std::optional<bool> TRegisterServer::Holds(std::int64_t ASeq, const std::string& AUuid) {
  if (!FDb.isOpen() && !Connect()) return std::nullopt;
  QSqlQuery Query(FDb);
  Query.prepare(QStringLiteral("SELECT uuid FROM tidewren.records WHERE server_seq = ?"));
  Query.addBindValue(static_cast<qlonglong>(ASeq));
  if (!Query.exec()) {
    FailQuery(Query.lastError());
    return std::nullopt;
  }
  // False covers both a number that no longer exists and one that now belongs to another record.
  return Query.next() && register_columns::Bytes(Query.value(0)) == AUuid;
}

}  // namespace tidewren
