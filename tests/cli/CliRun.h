// Runs tidewren-cli to its end for a test, bounded: what it printed and how it ended.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tidewren::test {

struct TCliRun {
  int Exit = -1;  // -1 when it did not start, crashed or had to be killed
  QString Out;
  QString Err;
};

// AStdin is the tool's whole standard input. A run that outlasts ATimeoutMs is killed and fails the test.
inline TCliRun RunCli(const QStringList& AArguments, const QProcessEnvironment& AEnv,
                      const QByteArray& AStdin = {}, int ATimeoutMs = 30000) {
  QProcess Tool;
  Tool.setProcessEnvironment(AEnv);
  Tool.start(QStringLiteral(TIDEWREN_CLI_PATH), AArguments);
  TCliRun Run;
  if (!Tool.waitForStarted(10000)) return Run;
  Tool.write(AStdin);
  Tool.closeWriteChannel();
  if (!Tool.waitForFinished(ATimeoutMs)) {
    Tool.kill();
    Tool.waitForFinished(5000);
    ADD_FAILURE() << "tidewren-cli did not end: " << AArguments.join(' ').toStdString();
    return Run;
  }
  Run.Exit = Tool.exitStatus() == QProcess::NormalExit ? Tool.exitCode() : -1;
  Run.Out = QString::fromLocal8Bit(Tool.readAllStandardOutput());
  Run.Err = QString::fromLocal8Bit(Tool.readAllStandardError());
  return Run;
}

}  // namespace tidewren::test
