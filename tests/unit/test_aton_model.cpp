#include <gtest/gtest.h>

#include "device/uQB.AtoN.h"

namespace tidewren {
namespace {

TEST(AtoNModel, EveryHolderGetsTheSameRecordAndIsCounted) {
  const std::int32_t Before = TAtoN::InstanceCount();
  TAtoN* const First = TAtoN::GetInstance();
  TAtoN* const Second = TAtoN::GetInstance();
  EXPECT_EQ(First, Second);
  EXPECT_EQ(TAtoN::InstanceCount(), Before + 2);

  First->SetMMSI(992111111);
  EXPECT_EQ(Second->MMSI(), 992111111);

  TAtoN::Release();
  EXPECT_EQ(TAtoN::InstanceCount(), Before + 1);
  // One holder remains, so the record must still be alive (the sanitizer would flag a premature delete).
  EXPECT_EQ(Second->MMSI(), 992111111);
  TAtoN::Release();
  EXPECT_EQ(TAtoN::InstanceCount(), Before);
}

TEST(AtoNModel, LastReleaseDestroysOnceAndTheNextHolderGetsAFreshRecord) {
  TAtoN::GetInstance()->SetMMSI(992111111);
  TAtoN::GetInstance()->SetName("OUTER MOLE");
  // Earlier tests may have left holders behind (an engine never lets go); release them all.
  while (TAtoN::InstanceCount() > 0) TAtoN::Release();

  // Surplus releases neither go below zero nor free the record a second time.
  TAtoN::Release();
  TAtoN::Release();
  EXPECT_EQ(TAtoN::InstanceCount(), 0);

  TAtoN* const Fresh = TAtoN::GetInstance();
  EXPECT_EQ(TAtoN::InstanceCount(), 1);
  EXPECT_EQ(Fresh->MMSI(), 0);
  EXPECT_EQ(Fresh->Name(), "");
  EXPECT_EQ(Fresh->MMSI_Delete(), 0);
  TAtoN::Release();
}

}  // namespace
}  // namespace tidewren
