// Syncs a register with a server, as the tool does, and kills itself with SIGKILL right after the given
// step: the sync tests cut a sync off at each of its steps this way and then check that
// nothing was lost or stored twice. Step 0 never comes, so the sync runs to its end.
//
//   tidewren_register_syncer FILE URI KILL_AT_STEP PUSH_BATCH PULL_BATCH
#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "register/uQB.RegisterSync.h"

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  if (argc != 6) {
    std::fprintf(stderr, "usage: tidewren_register_syncer FILE URI KILL_AT_STEP PUSH_BATCH PULL_BATCH\n");
    return 2;
  }
  const long KillAt = std::strtol(argv[3], nullptr, 10);
  tidewren::TSyncBatches Batches;
  Batches.Push = static_cast<std::size_t>(std::strtoul(argv[4], nullptr, 10));
  Batches.Pull = static_cast<std::size_t>(std::strtoul(argv[5], nullptr, 10));
  // Every other fetch commits, so that a kill finds the pull both committed and still open.
  Batches.PullCommit = Batches.Pull * 2;
  tidewren::TRegister Register(QString::fromLocal8Bit(argv[1]));
  tidewren::TRegisterSync Sync(Register, QString::fromLocal8Bit(argv[2]), Batches);
  long Steps = 0;
  const tidewren::TSyncReport Report = Sync.Sync([&](std::string_view AStep, const tidewren::TSyncReport&) {
    if (++Steps != KillAt) return;
    std::printf("%.*s\n", static_cast<int>(AStep.size()), AStep.data());
    std::fflush(stdout);
    std::raise(SIGKILL);
  });
  std::printf("steps %ld\n", Steps);
  if (!Report.Completed) std::fprintf(stderr, "%s\n", Report.Error.toLocal8Bit().constData());
  return Report.Completed ? 0 : 1;
}
