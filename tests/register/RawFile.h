#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <atomic>

namespace tidewren::test {

// A connection of the test's own, for what the register does not offer: the file's layout and version,
// and statements that must fail.
class TRawFile {
 public:
  explicit TRawFile(const QString& APath) : FName(QStringLiteral("raw-%1").arg(++s_Count)) {
    QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FName);
    Db.setDatabaseName(APath);
    Db.open();
  }
  ~TRawFile() {
    QSqlDatabase::database(FName, false).close();
    QSqlDatabase::removeDatabase(FName);
  }

  // The database's error, or empty when the statement ran.
  QString Exec(const QString& ASql) {
    QSqlQuery Query(QSqlDatabase::database(FName));
    return Query.exec(ASql) ? QString() : Query.lastError().text();
  }
  QStringList Column(const QString& ASql, int AColumn = 0) {
    QSqlQuery Query(QSqlDatabase::database(FName));
    QStringList Values;
    if (!Query.exec(ASql)) return {QStringLiteral("error: ") + Query.lastError().text()};
    while (Query.next()) Values << Query.value(AColumn).toString();
    return Values;
  }

 private:
  // Tests open connections from more than one thread.
  static inline std::atomic<int> s_Count = 0;
  QString FName;
};

}  // namespace tidewren::test
