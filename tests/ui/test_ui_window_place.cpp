// Where the windows after the first open: beside the window they belong to, within the screen, and
// where the user last put them, in a later run too.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "settings/uQB.Settings.h"
#include "ui/UnitAir.h"
#include "ui/UnitFleet.h"
#include "ui/UnitHistory.h"
#include "ui/UnitMain.h"
#include "ui/UnitTerminal.h"
#include "ui/uQB.WindowPlace.h"

namespace tidewren {
namespace {

TEST(WindowPlace, BesideTheParentWithinTheScreen) {
  const QRect screen(0, 0, 1920, 1080);
  const QSize frame(300, 200);
  const struct {
    const char* What;
    QRect Parent;
    QRect Area;
    QPoint At;
  } rows[] = {
      {"right of it", {100, 100, 400, 300}, screen, {508, 100}},
      {"left where the right has no room", {1500, 100, 400, 300}, screen, {1192, 100}},
      {"centred over it where neither side has room", {100, 100, 1700, 300}, screen, {799, 149}},
      {"up from the bottom", {100, 950, 400, 300}, screen, {508, 880}},
      {"down from above the top", {100, -50, 400, 300}, screen, {508, 0}},
      {"on a second screen", {1930, 10, 1200, 900}, {1920, 0, 1280, 1024}, {2379, 359}},
      // Larger than the screen: its top left stays in view, where its title bar is.
      {"larger than the screen", {100, 100, 400, 300}, {0, 0, 250, 150}, {0, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.What);
    EXPECT_EQ(BesidePosition(row.Parent, frame, row.Area), row.At);
  }
}

class SideWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearPlaces();
    Start();
  }
  void TearDown() override {
    DestroyApplicationObjects();
    ClearPlaces();
  }

  // The application objects of a run, the main window shown where start-up puts it.
  static void Start() {
    CreateApplicationObjects();
    FormMain->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FormMain));
  }
  static void ClearPlaces() { TidewrenSettings().remove(QLatin1String(WINDOW_PLACES_SETTING)); }

  static TFormHistory* History() {
    FormMain->UnitHistoryClick();
    return FormMain->findChild<TFormHistory*>();
  }

  static QPoint Beside(const QWidget* AParent, const QWidget* AWindow) {
    return BesidePosition(AParent->frameGeometry(), AWindow->frameGeometry().size(),
                          AParent->screen()->availableGeometry());
  }
};

TEST_F(SideWindows, EachOpensBesideTheWindowItBelongsTo) {
  FormMain->Shape_DebugMouseDown();
  FormMain->AirViewClick();
  TFormHistory* history = History();
  ASSERT_NE(history, nullptr);
  history->BitBtn_FleetClick();
  const struct {
    const char* What;
    QWidget* Window;
    QWidget* Parent;
  } rows[] = {
      {"terminal", FormTerminal, FormMain},
      {"on the air", FormAir, FormMain},
      {"unit history", history, FormMain},
      {"fleet", history->Fleet(), history},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.What);
    ASSERT_TRUE(row.Window->isVisible());
    EXPECT_EQ(row.Window->frameGeometry().topLeft(), Beside(row.Parent, row.Window));
    EXPECT_TRUE(row.Parent->screen()->availableGeometry().contains(row.Window->frameGeometry().topLeft()));
  }
}

TEST_F(SideWindows, EachComesBackWhereTheUserPutIt) {
  FormMain->Shape_DebugMouseDown();
  FormTerminal->move(37, 41);
  FormTerminal->hide();
  FormMain->Shape_DebugMouseDown();
  EXPECT_EQ(FormTerminal->pos(), QPoint(37, 41));

  // Each moved, and still open at the end of the run: kept for the next one.
  FormMain->AirViewClick();
  TFormHistory* history = History();
  ASSERT_NE(history, nullptr);
  history->BitBtn_FleetClick();
  FormTerminal->move(43, 47);
  FormAir->move(61, 73);
  history->setGeometry(23, 29, 640, 520);
  history->Fleet()->move(17, 19);
  DestroyApplicationObjects();

  Start();
  FormMain->Shape_DebugMouseDown();
  FormMain->AirViewClick();
  history = History();
  ASSERT_NE(history, nullptr);
  history->BitBtn_FleetClick();
  EXPECT_EQ(FormTerminal->pos(), QPoint(43, 47));
  // Larger than the test's screen, it is kept in view, which may move it a few pixels.
  EXPECT_LE((FormAir->pos() - QPoint(61, 73)).manhattanLength(), 10)
      << FormAir->pos().x() << "," << FormAir->pos().y();
  EXPECT_EQ(history->geometry(), QRect(23, 29, 640, 520));
  EXPECT_EQ(history->Fleet()->pos(), QPoint(17, 19));
}

}  // namespace
}  // namespace tidewren
