// Shared main of the window tests: a QApplication on the offscreen platform, settings and the unit
// register in private folders, and cheap access-code hashes.
#include <gtest/gtest.h>
#include <sodium.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include "settings/uQB.ServiceCode.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The unit register lives in the user's data folder: the tests keep theirs apart.
  QTemporaryDir data;
  qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
  QApplication app(argc, argv);
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  tidewren::SetServiceCodeHashLimits(crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
