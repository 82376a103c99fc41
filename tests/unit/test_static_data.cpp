#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>

#include "codec/uQB.NMEA_Codec_AtoN.h"
#include "device/uQB.StaticData.h"

namespace tidewren {
namespace {

// The model is one shared instance; each test starts it from a known device state.
class StaticData : public ::testing::Test {
 protected:
  void SetUp() override {
    AtoN = TAtoN::GetInstance();
    Reset();
  }
  void TearDown() override { TAtoN::Release(); }

  void Reset() {
    AtoN->SetMMSI(111111111);
    AtoN->SetMMSI_Delete(0);
    AtoN->SetName("OLD");
    AtoN->SetTyp(7);
    AtoN->SetInterval_A(1);
    AtoN->SetInterval_B(1);
    AtoN->SetUTC_Min_A(9);
    AtoN->SetUTC_Min_B(9);
    AtoN->SetStartSlot_A(9);
    AtoN->SetStartSlot_B(9);
  }

  static TStaticDataGUI Good() {
    TStaticDataGUI gui;
    gui.MMSI = "992111111";
    gui.Name = "Buoy 1";
    gui.Type = 1;
    gui.Interval = 2;
    gui.UTC_Minute = 0;
    gui.FATDMA_Slot = "100";
    return gui;
  }

  TAtoN* AtoN = nullptr;
};

TEST_F(StaticData, AcceptedPanelFillsEveryModelValue) {
  TStaticDataGUI gui = Good();
  gui.Name = "north cardinal buoy nr 7 of harbour ENTRANCE";  // 44 characters
  gui.Interval = 1;                                           // "2 min"
  gui.UTC_Minute = 1;
  gui.FATDMA_Slot = "  +2249";  // blanks and a plus sign, as a technician may type them
  ASSERT_TRUE(SetGUItoAtoN(gui, *AtoN, sdSave));
  EXPECT_EQ(AtoN->MMSI_Delete(), 111111111);
  EXPECT_EQ(AtoN->MMSI(), 992111111);
  EXPECT_EQ(AtoN->Name(), "NORTH CARDINAL BUOY NR 7 OF HARBOU");
  EXPECT_EQ(AtoN->Typ(), 1);
  EXPECT_EQ(AtoN->Interval_A(), 9000);
  EXPECT_EQ(AtoN->Interval_B(), 9000);
  EXPECT_EQ(AtoN->UTC_Min_A(), 1);
  EXPECT_EQ(AtoN->UTC_Min_B(), 3);
  EXPECT_EQ(AtoN->StartSlot_A(), 2249);
  EXPECT_EQ(AtoN->StartSlot_B(), 2249);
}

TEST_F(StaticData, IntervalPositionsGiveSlotsAndShiftTheSecondStartMinute) {
  const struct {
    std::int32_t Interval, UTC_Minute, Slots, Min_B;
  } rows[] = {
      {0, 0, 13500, 3}, {1, 1, 9000, 3}, {2, 2, 4500, 3}, {-1, 2, 13500, 5},  // none selected: 3 min
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "interval " << row.Interval << " minute " << row.UTC_Minute);
    TStaticDataGUI gui = Good();
    gui.Interval = row.Interval;
    gui.UTC_Minute = row.UTC_Minute;
    ASSERT_TRUE(SetGUItoAtoN(gui, *AtoN, sdSave));
    EXPECT_EQ(AtoN->Interval_A(), row.Slots);
    EXPECT_EQ(AtoN->Interval_B(), row.Slots);
    EXPECT_EQ(AtoN->UTC_Min_B(), row.Min_B);
  }
}

// Each row breaks one check; the model shows how far the values got before it.
TEST_F(StaticData, FailingCheckStopsAndKeepsWhatWentBefore) {
  enum Reached { None, AfterMMSI, AfterName, AfterMinute };
  const struct {
    const char* What;
    void (*Break)(TStaticDataGUI&);
    Reached Stored;
    TStaticDataField Failed;
  } rows[] = {
      {"mmsi 0", [](TStaticDataGUI& g) { g.MMSI = "0"; }, None, sfMMSI},
      {"mmsi negative", [](TStaticDataGUI& g) { g.MMSI = "-5"; }, None, sfMMSI},
      {"mmsi ten digits", [](TStaticDataGUI& g) { g.MMSI = "1000000000"; }, None, sfMMSI},
      {"mmsi beyond 32 bits", [](TStaticDataGUI& g) { g.MMSI = "99999999999999999999"; }, None, sfMMSI},
      {"mmsi not a number", [](TStaticDataGUI& g) { g.MMSI = "99211A111"; }, None, sfMMSI},
      {"mmsi trailing blank", [](TStaticDataGUI& g) { g.MMSI = "992111111 "; }, None, sfMMSI},
      {"mmsi empty", [](TStaticDataGUI& g) { g.MMSI = ""; }, None, sfMMSI},
      {"mmsi two signs", [](TStaticDataGUI& g) { g.MMSI = "+-992111111"; }, None, sfMMSI},
      {"name comma", [](TStaticDataGUI& g) { g.Name = "BUOY,1"; }, AfterMMSI, sfName},
      {"name star", [](TStaticDataGUI& g) { g.Name = "BUOY*1"; }, AfterMMSI, sfName},
      {"name line end", [](TStaticDataGUI& g) { g.Name = "B\r\n$AIACG,1"; }, AfterMMSI, sfName},
      {"name dollar", [](TStaticDataGUI& g) { g.Name = "$"; }, AfterMMSI, sfName},
      {"name bang", [](TStaticDataGUI& g) { g.Name = "A!"; }, AfterMMSI, sfName},
      {"name backslash", [](TStaticDataGUI& g) { g.Name = "A\\B"; }, AfterMMSI, sfName},
      {"name caret", [](TStaticDataGUI& g) { g.Name = "A^B"; }, AfterMMSI, sfName},
      {"name lower-case only beyond six-bit", [](TStaticDataGUI& g) { g.Name = "A{B"; }, AfterMMSI, sfName},
      {"name latin-1 letter", [](TStaticDataGUI& g) { g.Name = "K\xD6LN"; }, AfterMMSI, sfName},
      {"name tab", [](TStaticDataGUI& g) { g.Name = "A\tB"; }, AfterMMSI, sfName},
      {"type none", [](TStaticDataGUI& g) { g.Type = -1; }, AfterName, sfType},
      {"type beyond list", [](TStaticDataGUI& g) { g.Type = 32; }, AfterName, sfType},
      {"minute none", [](TStaticDataGUI& g) { g.UTC_Minute = -1; }, AfterName, sfUTC_Minute},
      {"slot 2250", [](TStaticDataGUI& g) { g.FATDMA_Slot = "2250"; }, AfterMinute, sfFATDMA_Slot},
      {"slot -1", [](TStaticDataGUI& g) { g.FATDMA_Slot = "-1"; }, AfterMinute, sfFATDMA_Slot},
      {"slot empty", [](TStaticDataGUI& g) { g.FATDMA_Slot = ""; }, AfterMinute, sfFATDMA_Slot},
      {"slot text", [](TStaticDataGUI& g) { g.FATDMA_Slot = "1O0"; }, AfterMinute, sfFATDMA_Slot},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.What);
    Reset();
    TStaticDataGUI gui = Good();
    row.Break(gui);
    TStaticDataField failed = sfNone;
    EXPECT_FALSE(SetGUItoAtoN(gui, *AtoN, sdAfterRead, &failed));
    EXPECT_EQ(failed, row.Failed);
    EXPECT_EQ(AtoN->MMSI_Delete(), 111111111);
    EXPECT_EQ(AtoN->MMSI(), row.Stored >= AfterMMSI ? 992111111 : 111111111);
    EXPECT_EQ(AtoN->Name(), row.Stored >= AfterName ? "BUOY 1" : "OLD");
    EXPECT_EQ(AtoN->UTC_Min_A(), row.Stored >= AfterMinute ? 0 : 9);
    EXPECT_EQ(AtoN->StartSlot_A(), 9);
  }
}

TEST_F(StaticData, BoundaryValuesPass) {
  const struct {
    const char* MMSI;
    const char* Slot;
    const char* Name;
  } rows[] = {
      {"1", "0", ""},
      {"999999999", "2249", "  \"#%&'()+-./0123456789:;<=>?@AZ[]_"},
      {"  +42", "007", "lower case"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.MMSI);
    TStaticDataGUI gui = Good();
    gui.MMSI = row.MMSI;
    gui.FATDMA_Slot = row.Slot;
    gui.Name = row.Name;
    EXPECT_TRUE(SetGUItoAtoN(gui, *AtoN, sdSave));
  }
}

// The device holds A. B is typed with a bad slot and Save fails; after the slot is corrected, the
// write must still delete A, the MMSI the device holds.
TEST_F(StaticData, FailedSaveDoesNotChangeWhichMMSIIsDeleted) {
  TStaticDataGUI gui = Good();
  gui.MMSI = "222222222";
  gui.FATDMA_Slot = "2250";
  ASSERT_FALSE(SetGUItoAtoN(gui, *AtoN, sdSave));
  EXPECT_EQ(AtoN->MMSI(), 111111111);
  EXPECT_EQ(AtoN->MMSI_Delete(), 0);

  gui.FATDMA_Slot = "5";
  ASSERT_TRUE(SetGUItoAtoN(gui, *AtoN, sdSave));
  EXPECT_EQ(AtoN->MMSI_Delete(), 111111111);
  EXPECT_EQ(AtoN->MMSI(), 222222222);
}

// After a read the device holds the MMSI just read, even when a later value fails to validate.
TEST_F(StaticData, ReadMMSIStaysWhenALaterCheckFailsAfterARead) {
  TStaticDataGUI gui = Good();
  gui.MMSI = "333333333";
  gui.Name = "A,B";
  ASSERT_FALSE(SetGUItoAtoN(gui, *AtoN, sdAfterRead));
  EXPECT_EQ(AtoN->MMSI(), 333333333);
  EXPECT_EQ(AtoN->MMSI_Delete(), 111111111);
}

TEST_F(StaticData, DeviceInfoListsTheVersionDataEvenWhenEmpty) {
  AtoN->SetPartNo("");
  AtoN->SetHW_version("");
  AtoN->SetFW_Version("");
  AtoN->SetProdDate("");
  AtoN->SetSNO("");
  EXPECT_EQ(DeviceInfoText(*AtoN), "Part: \r\nHW-Ver: \r\nSW-Ver: \r\nDate: \r\nSNO: ");
  AtoN->SetPartNo("TW-ATON-1");
  AtoN->SetHW_version("B");
  AtoN->SetFW_Version("1.4.2");
  AtoN->SetProdDate("2026-03-14");
  AtoN->SetSNO("SN000123");
  EXPECT_EQ(DeviceInfoText(*AtoN),
            "Part: TW-ATON-1\r\nHW-Ver: B\r\nSW-Ver: 1.4.2\r\nDate: 2026-03-14\r\nSNO: SN000123");
}

TEST(StaticDataDisplay, CBRReplyPositions) {
  const struct {
    std::int32_t AMin, AInt, Interval, Minute;
  } rows[] = {
      {0, 4500, 2, 0}, {1, 9000, 1, 1}, {2, 13500, 0, 2}, {3, 6000, 2, 0},  {-1, 8999, 2, 0},
      {0, 0, 0, 0},    {0, 4499, 0, 0}, {0, -4500, 0, 0}, {0, 18000, 0, 0}, {7, INT32_MAX, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "min " << row.AMin << " interval " << row.AInt);
    const TCBRDisplay shown = CBRToGUI(row.AMin, 1225, row.AInt);
    EXPECT_EQ(shown.Interval, row.Interval);
    EXPECT_EQ(shown.UTC_Minute, row.Minute);
    EXPECT_EQ(shown.FATDMA_Slot, "1225");
  }
  EXPECT_EQ(CBRToGUI(0, -3, 0).FATDMA_Slot, "-3");
}

void ExpectBatteryTextAndPicture() {
  const struct {
    long double Volt;
    std::int32_t Level;
    const char* Text;
    std::int32_t Picture;
  } rows[] = {
      {12.34L, 87, "87%, 12.30V", 4},  {7.456L, 75, "75%, 7.46V", 4},   {12.0L, 74, "74%, 12.00V", 3},
      {9.996L, 50, "50%, 10.00V", 3},  {0.0L, 49, "49%, 0.00V", 2},     {0.1234L, 25, "25%, 0.12V", 2},
      {123.4L, 24, "24%, 123.00V", 1}, {1234.0L, 5, "5%, 1230.00V", 1}, {-3.14159L, 4, "4%, -3.14V", 0},
      {11.5L, -20, "-20%, 11.50V", 0},
      // As the decoder makes it from hundredths: a double would hold 12.349999... and show 12.30.
      {1235 / 100.0L, 80, "80%, 12.40V", 4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Text);
    const TAccuDisplay shown = AccuToGUI(row.Volt, row.Level);
    EXPECT_EQ(shown.Text, row.Text);
    EXPECT_EQ(shown.Picture, row.Picture);
  }
}

TEST(StaticDataDisplay, BatteryTextAndPicture) {
  ExpectBatteryTextAndPicture();
}

// The register keeps a reading as a double; made back into the panel's reading it gives the panel's figure
// for every reading a unit can report, the halves included (12.35 V rounds up on the panel, down as a
// double).
TEST(StaticDataDisplay, AReadingKeptAsADoubleShowsAsThePanelShowedIt) {
  for (std::int64_t Hundredths = 0; Hundredths <= 100000; ++Hundredths) {
    const long double Panel = AccuVoltsFromHundredths(Hundredths);
    ASSERT_EQ(AccuVoltageText(ReportedAccuVoltage(static_cast<double>(Panel))), AccuVoltageText(Panel))
        << Hundredths << " hundredths";
  }
  EXPECT_EQ(AccuVoltageText(ReportedAccuVoltage(12.35)), "12.40");
  // Between hundredths there is no reading of the unit's to find: the value is taken as it is.
  EXPECT_EQ(AccuVoltageText(ReportedAccuVoltage(7.456)), "7.46");
  EXPECT_EQ(AccuVoltageText(ReportedAccuVoltage(12.3449)), "12.30");
}

// While it lives, the C locale is the first of these that exists, each with a decimal comma; "C" after.
class TDecimalCommaLocale {
 public:
  TDecimalCommaLocale() {
    for (const char* Name : {"de_DE.UTF-8", "de_DE", "German_Germany.1252", "de-DE"}) {
      if (std::setlocale(LC_ALL, Name) != nullptr) {
        FName = Name;
        return;
      }
    }
  }
  ~TDecimalCommaLocale() { std::setlocale(LC_ALL, "C"); }
  TDecimalCommaLocale(const TDecimalCommaLocale&) = delete;
  TDecimalCommaLocale& operator=(const TDecimalCommaLocale&) = delete;

  const char* Name() const { return FName; }

 private:
  const char* FName = nullptr;
};

// The C library formats numbers for the process locale, which on a German system has a decimal comma,
// and MinGW formats a long double through it; what the core shows keeps its point. Linux machines have
// de_DE.UTF-8 from scripts/deps.sh, so there a missing locale fails rather than hiding the check.
TEST(StaticDataDisplay, BatteryTextUnderADecimalCommaLocale) {
  const TDecimalCommaLocale Locale;
  if (Locale.Name() == nullptr) {
    if (TIDEWREN_DECIMAL_COMMA_LOCALE_REQUIRED) FAIL() << "no decimal-comma locale; run scripts/deps.sh";
    GTEST_SKIP() << "no decimal-comma locale on this system";
  }
  ASSERT_STREQ(std::localeconv()->decimal_point, ",") << Locale.Name();
  ExpectBatteryTextAndPicture();
}

TEST(StaticDataDisplay, TypeCodesOutsideTheListShowAsNotSpecified) {
  EXPECT_EQ(TypeToGUI(0), 0);
  EXPECT_EQ(TypeToGUI(31), 31);
  EXPECT_EQ(TypeToGUI(32), 0);
  EXPECT_EQ(TypeToGUI(-1), 0);
}

}  // namespace
}  // namespace tidewren
