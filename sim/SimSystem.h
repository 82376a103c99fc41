// What the simulator needs from the system it runs on, one file per system (SimSystem_posix.cpp,
// SimSystem_win.cpp): a pseudo-terminal where there is one, the end of a run on Ctrl-C, and the end of
// a run when standard input ends.
#pragma once

#include <QString>

#include <memory>

#include "sim/SimWire.h"

namespace tidewren {

class TSimServer;

// False where the system has no pseudo-terminals (Windows): there --serial-port is the only way to serve.
bool Sim_HasPseudoTerminal();

// A new pseudo-terminal, raw at 19200 baud, and a symbolic link to its tool's side at ALinkPath unless
// that is empty. Without it, nullptr and the reason in AError (on a system without pseudo-terminals,
// what to use instead).
std::unique_ptr<TSimWire> Sim_OpenPseudoTerminal(const QString& ALinkPath, QString& AError);

// Ends the run cleanly through AServer.Quit(0): on SIGTERM, SIGINT and SIGHUP, or Ctrl-C and Ctrl-Break.
// Where there is SIGUSR1, it calls AServer.Replug() instead.
bool Sim_InstallSignalHandlers(TSimServer& AServer, QString& AError);

// Ends the run through AServer.Quit(0) when standard input ends; a run without one is left alone.
void Sim_WatchStdin(TSimServer& AServer);

}  // namespace tidewren
