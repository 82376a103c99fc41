// Shared main of the window tests: a QApplication on the offscreen platform, settings and the unit
// register in a private folder, and cheap access-code hashes.
#include <gtest/gtest.h>
#include <sodium.h>

#include <QApplication>
#include <QTemporaryDir>

#include "settings/uQB.ServiceCode.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The settings and the unit register go to a folder of the run's own on every system, and the programs
  // the tests start inherit it. The XDG folders are the run's own too, for what Qt itself keeps there
  // and for a program a test starts as a technician would, without TIDEWREN_HOME; on Linux they are
  // where a setting or a record that missed TIDEWREN_HOME would show.
  QTemporaryDir home;
  QTemporaryDir data;
  QTemporaryDir config;
  qputenv("TIDEWREN_HOME", home.path().toLocal8Bit());
  qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  QApplication app(argc, argv);
  tidewren::SetServiceCodeHashLimits(crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
