/*
 * Turns the rows of identity text into a fixed-layout byte block and later checks the device's
 * answer against the same rows. BuildConfigBlock cuts each text to its field, puts a CRC of the
 * preceding bytes at the end and shows that CRC in the grid. CompareConfig applies the same cuts
 * to the rows again, so a text too long for its field does not count as a difference by itself.
 * The field widths therefore have to agree in both functions. Nothing here keeps state between
 * calls.
 */
#include "firmware/uQB.BootL_Config.h"

#include <cstdio>

#include "firmware/CRC.h"

namespace tidewren {

// Indexed by TConfigRow, so the order has to follow that enumeration.
const std::array<std::string_view, 6> ConfigRowLabels = {"Hardware-Revision",  "Serial-Number",
                                                         "Model-Number",       "Date of production",
                                                         "Bootloader-Version", "Firmware-Version"};

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Characters past the field are dropped; a short text leaves the rest of the field 0, as the layout expects.
void PutField(TConfigBuffer& ABlock, std::size_t AOffset, std::size_t ASize, const std::string& AText) {
  for (std::size_t i = 0; i < ASize && i < AText.size(); ++i)
    ABlock[AOffset + i] = static_cast<std::uint8_t>(AText[i]);
}

// Keeps the last two decimal digits, zero-padded: 7 gives "07" and 107 gives "07" as well.
std::string TwoDigits(unsigned AValue) {
  char text[3] = {static_cast<char>('0' + AValue / 10 % 10), static_cast<char>('0' + AValue % 10), 0};
  return text;
}

}  // namespace

std::string DateDDMMYY(int AYear, unsigned AMonth, unsigned ADay) {
  // The remainder first: negating the most negative int would overflow.
  const int rest = AYear % 100;
  const unsigned year = static_cast<unsigned>(rest < 0 ? -rest : rest);
  return TwoDigits(ADay) + TwoDigits(AMonth) + TwoDigits(year);
}

void PrepareConfigGrid(TConfigRows& Rows, std::string_view AToday) {
  Rows = TConfigRows();
  Rows[cfgDate] = std::string(AToday);
  Rows[cfgBL_Ver] = "0";
}

void UpdateBootLoaderInfo(TConfigRows& Rows, const std::string& APartNo, const std::string& AHW_Rev,
                          const std::string& ABL_Ver, const std::string& ASW_Ver, const std::string& ADate,
                          const std::string& ASNR) {
  Rows[cfgPartNo] = APartNo;
  Rows[cfgHW_Rev] = AHW_Rev;
  Rows[cfgBL_Ver] = ABL_Ver;
  Rows[cfgSW_Ver] = ASW_Ver;
  Rows[cfgDate] = ADate;
  Rows[cfgSNR] = ASNR;
}

std::optional<TConfigBuffer> BuildConfigBlock(TConfigRows& Rows, std::string& AError) {
  std::int32_t revision = 0;
  if (!NMEA_ToInt32(Rows[cfgHW_Rev], revision)) {
    AError = "'" + Rows[cfgHW_Rev] + "' is not a valid integer value";
    return std::nullopt;
  }
  TConfigBuffer block{};
  block[0] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(revision) & 0xFF);
  // Bytes 10, 15, 22 and 23 belong to no field and stay 0 from the initialisation, yet the CRC
  // covers them.
  PutField(block, 1, 9, Rows[cfgSNR]);
  PutField(block, 11, 4, Rows[cfgPartNo]);
  PutField(block, 16, 6, Rows[cfgDate]);

  TCRCDef def;
  CRCInit(def, CRC_32CCITT);
  CRCCode(def, block.data(), 24);
  const std::uint32_t crc = CRCDone(def);

  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(crc));
  Rows[cfgSW_Ver] = digits;
  // Least significant byte first: a CRC of 0x12345678 is stored as 78 56 34 12, while the grid row
  // reads 12345678.
  for (std::size_t i = 0; i < 4; ++i) block[24 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  return block;
}

std::vector<TConfigDiff> CompareConfig(const TConfigRows& ARows, const TNMEA_BOOTL& AReported) {
  std::vector<TConfigDiff> Diffs;
  const auto Differ = [&](TConfigRow ARow, const std::string& AWritten, const std::string& AReportedText) {
    if (AWritten != AReportedText)
      Diffs.push_back(TConfigDiff{std::string(ConfigRowLabels[ARow]), AWritten, AReportedText});
  };
  std::int32_t revision = 0;
  // Reduced to the byte the block holds, then turned back into decimal text: a revision of 258
  // becomes "2" and -1 becomes "255". Text that does not parse is compared as it stands.
  const std::string Revision = NMEA_ToInt32(ARows[cfgHW_Rev], revision)
                                   ? std::to_string(static_cast<std::uint32_t>(revision) & 0xFF)
                                   : ARows[cfgHW_Rev];
  Differ(cfgHW_Rev, Revision, AReported.HW_Rev);
  Differ(cfgSNR, ARows[cfgSNR].substr(0, 9), AReported.SNR);
  Differ(cfgPartNo, ARows[cfgPartNo].substr(0, 4), AReported.PartNo);
  Differ(cfgDate, ARows[cfgDate].substr(0, 6), AReported.Date);
  return Diffs;
}

std::string ConfigDiffLine(const TConfigDiff& ADiff) {
  return ADiff.Field + ": written " + ADiff.Written + ", device reports " + ADiff.Reported;
}

std::string HexBytes(const std::uint8_t* AData, std::size_t ACount) {
  std::string text;
  text.reserve(2 * ACount);
  for (std::size_t i = 0; i < ACount; ++i) {
    // High half first, so 0x4F becomes "4F".
    text += kHex[AData[i] >> 4];
    text += kHex[AData[i] & 0x0F];
  }
  return text;
}

}  // namespace tidewren
