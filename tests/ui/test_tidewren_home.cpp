// TIDEWREN_HOME: the settings and the unit register in a folder of the caller's own, which is how every
// test run stays out of the user's own settings and register, on Windows too, where they would otherwise
// go to the registry and the shell's data folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "register/uQB.Register.h"
#include "settings/uQB.Settings.h"
#include "tests/ui/GuiHarness.h"

namespace tidewren {
namespace {

// What the XDG folders hold besides Qt's own QtProject.conf, where the file dialogs keep their state.
// The tests' main points them at folders of its own, which is where Linux would put the settings and the
// register without TIDEWREN_HOME.
QStringList XdgContents() {
  QStringList Found;
  for (const char* Variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
    const QString Folder = qEnvironmentVariable(Variable);
    if (Folder.isEmpty()) return {QStringLiteral("%1 is not set").arg(QLatin1String(Variable))};
    for (const QString& Entry :
         QDir(Folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
      if (Entry != QLatin1String("QtProject.conf")) Found << Folder + QLatin1Char('/') + Entry;
  }
  return Found;
}

// A folder that does not exist yet, with a space in its name, as on a stick a technician labelled.
TEST(TidewrenHome, HoldsTheSettingsAndTheRegisterAndNothingGoesElsewhere) {
  QTemporaryDir Stick;
  const QString Folder = Stick.filePath(QStringLiteral("field kit/tidewren"));
  const test::TScopedHome Home(Folder);

  ASSERT_TRUE(SetTechnician(QStringLiteral("Anna Berg")));
  TUnitRecord Record;
  Record.Uuid = "3f1c9a52-1d2e-4c1b-9a77-000000000001";
  Record.TimeUtc = "2026-12-15T08:00:00.000Z";
  Record.Serial = "SN004711";
  Record.Action = uaRead;
  Record.Success = true;
  {
    TRegister Register(RegisterPath());
    ASSERT_TRUE(Register.Add(Record)) << Register.LastError().toStdString();
  }

  QStringList Files = QDir(Folder).entryList(QDir::Files);
  Files.sort();
  EXPECT_EQ(Files.join(QLatin1Char(' ')).toStdString(),
            "Tidewren.ini register.sqlite register.sqlite-checked");
  EXPECT_EQ(QSettings(Folder + QStringLiteral("/Tidewren.ini"), QSettings::IniFormat)
                .value(QLatin1String(TECHNICIAN_SETTING))
                .toString(),
            QStringLiteral("Anna Berg"));
  EXPECT_EQ(Technician(), QStringLiteral("Anna Berg"));
  EXPECT_EQ(TRegister(Folder + QStringLiteral("/register.sqlite")).History(),
            std::vector<TUnitRecord>{Record});
  EXPECT_EQ(XdgContents().join(QStringLiteral(", ")).toStdString(), "");
}

// Unset or empty, the settings and the register are where they have always been.
TEST(TidewrenHome, UnsetOrEmptyChangesNothing) {
  for (const QString& Value : {QString(), QString::fromLatin1("")}) {
    SCOPED_TRACE(Value.isNull() ? "unset" : "empty");
    const test::TScopedHome Home(Value);
    // Windows keeps no empty variable: set to "" it is gone, which is the unset case again.
    EXPECT_EQ(RegisterPath(), QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                  QStringLiteral("/Tidewren/register.sqlite"));
    const QSettings Settings = TidewrenSettings();
    EXPECT_EQ(Settings.format(), QSettings::NativeFormat);
    EXPECT_EQ(Settings.organizationName(), QStringLiteral("Tidewren"));
    EXPECT_EQ(Settings.applicationName(), QStringLiteral("Tidewren"));
  }
}

}  // namespace
}  // namespace tidewren
