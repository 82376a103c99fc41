// The local register and the team's server brought level: the records made here go up, the records
// others made come down. The local file is always written first and stays the register the tool works
// from; the server is where the team's records meet, and a sync that cannot reach it changes nothing
// here but says so.
//
// Every step commits on one side before the other side notes it, and each note only says "up to here":
// a sync killed between any two steps repeats at most the last step, and the identifier keeps a
// repeated record from being stored twice on either side.
#pragma once

#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "register/uQB.Register.h"
#include "register/uQB.RegisterServer.h"

namespace tidewren {

struct TSyncReport {
  bool Reached = false;    // the server answered and its register could be used
  bool Completed = false;  // everything waiting went up and everything new came down
  std::size_t Pushed = 0;
  std::size_t Pulled = 0;  // records new to this computer
  TWaiting Waiting;        // after the sync
  std::string LastSyncUtc;
  TServerFailure Failure = srvNone;
  QString Error;   // in a technician's words; empty when the sync completed
  QString Notice;  // something the user should know although the sync went on
};

// Batch sizes: records per server transaction on the way up, rows per fetch on the way down, and how
// many fetched records at most share one local transaction (see TRegister::StorePulled). A local
// transaction also ends after a few seconds, which usually comes first: each commit writes out every
// index page the transaction changed, and records of random identifiers change nearly all of the
// identifier's index, so fewer commits make a long pull much faster.
struct TSyncBatches {
  std::size_t Push = 500;
  std::size_t Pull = 5000;
  std::size_t PullCommit = 200000;
};

// Called after each step of a sync with the step's name and what the sync has done so far.
using TSyncStep = std::function<void(std::string_view AStep, const TSyncReport& ASoFar)>;

class TRegisterSync {
 public:
  // ALocal must outlive the sync and belong to the same thread.
  TRegisterSync(TRegister& ALocal, const QString& AServerAddress, TSyncBatches ABatches = {});
  ~TRegisterSync();

  // The server's address as shown in messages.
  const QString& Server() const;

  // Pushes, then pulls. AStep, when given, is called after each step that committed on either side
  // ("reset", "pushed", "marked", "pulled"), so that a test can cut the sync off exactly there.
  TSyncReport Sync(const TSyncStep& AStep = {});
  // What waits and when the last sync was, and, with AAskServer, whether the server can be used now.
  TSyncReport Status(bool AAskServer);

  // The failure of the last sync to tell the user, once: a server that keeps failing in the same way
  // stays quiet until a sync has completed again. Empty when there is nothing new to tell.
  QString TakeError();

 private:
  void Finish(TSyncReport& AReport);

  TRegister& FLocal;
  std::unique_ptr<TRegisterServer> FServer;
  TSyncBatches FBatches;
  QString FToTell;
  // The failure told last, by kind or by words; reset by a sync that completes.
  std::optional<QString> FTold;
};

}  // namespace tidewren
