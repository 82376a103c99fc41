// The one in-memory record of the connected AtoN, shared by the main window and the parameter engine.
// A plain holder: it validates, converts and notifies nothing.
#pragma once

#include <cstdint>
#include <string>

namespace tidewren {

// Setters fill this record, and TAtoN_DevScan reads it back when it builds each write sentence, so
// a value changed in mid-job still goes out in the sentences not yet sent. Each GetInstance needs
// its own Release, and the last Release discards the stored values.
class TAtoN {
 public:
  // Creates the instance on first use and counts every call.
  static TAtoN* GetInstance();
  // Releases one holder; the instance is destroyed when the last one lets go.
  static void Release();
  // Zero means no record exists at the moment.
  static std::int32_t InstanceCount();

  // The reference points into the record: SetName changes the text behind it, and the final
  // Release leaves it dangling.
  const std::string& Name() const { return FName; }
  std::int32_t Typ() const { return FTyp; }
  std::int32_t MMSI() const { return FMMSI; }
  // Nonzero makes a write job start with a delete: the mask becomes 0x003E instead of 0x003C,
  // adding bit 1, REQ_Delete.
  std::int32_t MMSI_Delete() const { return FMMSI_Delete; }
  std::int32_t UTC_Min_A() const { return FUTC_Min_A; }
  std::int32_t StartSlot_A() const { return FStartSlot_A; }
  // Counted in slots, not minutes; IntervalText divides by IntervalSlots(1) for display.
  std::int32_t Interval_A() const { return FInterval_A; }
  std::int32_t UTC_Min_B() const { return FUTC_Min_B; }
  std::int32_t StartSlot_B() const { return FStartSlot_B; }
  std::int32_t Interval_B() const { return FInterval_B; }
  long double AccuVoltage() const { return FAccuVoltage; }
  std::int32_t AccuLevel() const { return FAccuLevel; }
  const std::string& FW_Version() const { return FFW_Version; }
  const std::string& HW_version() const { return FHW_version; }
  const std::string& PartNo() const { return FPartNo; }
  const std::string& SNO() const { return FSNO; }
  const std::string& ProdDate() const { return FProdDate; }

  void SetName(const std::string& Value) { FName = Value; }
  void SetTyp(std::int32_t Value) { FTyp = Value; }
  void SetMMSI(std::int32_t Value) { FMMSI = Value; }
  // TAtoN_WriteCheck sets this together with the MMSI once a write concludes, so the next write
  // deletes the entry last known.
  void SetMMSI_Delete(std::int32_t Value) { FMMSI_Delete = Value; }
  void SetUTC_Min_A(std::int32_t Value) { FUTC_Min_A = Value; }
  void SetStartSlot_A(std::int32_t Value) { FStartSlot_A = Value; }
  void SetInterval_A(std::int32_t Value) { FInterval_A = Value; }
  void SetUTC_Min_B(std::int32_t Value) { FUTC_Min_B = Value; }
  void SetStartSlot_B(std::int32_t Value) { FStartSlot_B = Value; }
  void SetInterval_B(std::int32_t Value) { FInterval_B = Value; }
  void SetAccuVoltage(long double Value) { FAccuVoltage = Value; }
  void SetAccuLevel(std::int32_t Value) { FAccuLevel = Value; }
  void SetFW_Version(const std::string& Value) { FFW_Version = Value; }
  void SetHW_version(const std::string& Value) { FHW_version = Value; }
  void SetPartNo(const std::string& Value) { FPartNo = Value; }
  void SetSNO(const std::string& Value) { FSNO = Value; }
  void SetProdDate(const std::string& Value) { FProdDate = Value; }

 private:
  // Private, so other code cannot default-construct a second record beside the counted one.
  TAtoN() = default;

  // Null exactly while FInstanceCnt is 0.
  static TAtoN* FInstance;
  static std::int32_t FInstanceCnt;

  std::int32_t FUTC_Min_A = 0;
  std::string FName;
  std::int32_t FMMSI = 0;
  std::int32_t FTyp = 0;
  std::int32_t FInterval_B = 0;
  std::int32_t FStartSlot_B = 0;
  std::int32_t FInterval_A = 0;
  std::int32_t FStartSlot_A = 0;
  std::int32_t FUTC_Min_B = 0;
  // Starting at 0 keeps a fresh record from requesting a delete.
  std::int32_t FMMSI_Delete = 0;
  std::int32_t FAccuLevel = 0;
  long double FAccuVoltage = 0;
  std::string FFW_Version;
  std::string FProdDate;
  std::string FHW_version;
  std::string FPartNo;
  std::string FSNO;
};

}  // namespace tidewren
