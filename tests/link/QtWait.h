// Bounded waits for tests that drive Qt objects: the event loop runs until a condition holds or a
// deadline passes, so a test never sleeps for a fixed time and never hangs.
#pragma once

#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace tidewren::test {

inline bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs) {
  if (Done()) return true;
  QEventLoop Loop;
  QTimer Deadline;
  Deadline.setSingleShot(true);
  QObject::connect(&Deadline, &QTimer::timeout, &Loop, &QEventLoop::quit);
  QTimer Check;
  Check.setInterval(2);
  QObject::connect(&Check, &QTimer::timeout, &Loop, [&] {
    if (Done()) Loop.quit();
  });
  Deadline.start(TimeoutMs);
  Check.start();
  Loop.exec();
  return Done();
}

}  // namespace tidewren::test
