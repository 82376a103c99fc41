// The parameter read/write engine: one request at a time, 1000 ms per try, three tries per item,
// an event for every accepted reply and OnFinish at the end (or at a give-up).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "codec/uQB.NMEA_Class_AtoN.h"
#include "device/uQB.AtoN.h"
#include "device/uQB.Communication.h"

namespace tidewren {

enum TScanReq : std::uint8_t {
  REQ_START,
  REQ_Delete,
  REQ_AID,
  REQ_ACF,
  REQ_ACG,
  REQ_CBR,
  REQ_ACCU,
  REQ_VER,
  REQ_VER2,
  REQ_NONE
};

// Bit n stands for the item of ordinal n.
using TReqSet = std::uint16_t;
inline constexpr TReqSet REQ_MASK_READ = 0x017C;
inline constexpr TReqSet REQ_MASK_WRITE = 0x003C;
inline constexpr TReqSet REQ_MASK_WRITE_DELETE = 0x003E;
// The read that checks a write: the four groups a write sets.
inline constexpr TReqSet REQ_MASK_VERIFY = 0x003C;

struct TScanProc {
  TReqSet Job = 0;
  TScanReq Item = REQ_START;
  std::int32_t Trials = 0;
  bool Finished = false;
  bool Reading = false;
  bool Success = false;
  // A read that checks a write: only data replies count. An acknowledgement can then only be the late
  // answer to a write sentence, and taking it would complete an item without the value it is read for.
  bool Verifying = false;
};

class TAtoN_DevScan;

using TFinishEvent = std::function<void(TAtoN_DevScan* Sender, bool ASuccess)>;
using TAID_Event = std::function<void(TAtoN_DevScan* Sender, std::int32_t MMSI)>;
using TACF_Event = std::function<void(TAtoN_DevScan* Sender, std::int32_t AtoN_Type)>;
using TACG_Event = std::function<void(TAtoN_DevScan* Sender, const std::string& AToN_Name)>;
using TCBR_Event =
    std::function<void(TAtoN_DevScan* Sender, std::int32_t AMin, std::int32_t ASlot, std::int32_t AInt,
                       std::int32_t BMin, std::int32_t BSlot, std::int32_t BInt)>;
using TACCU_Event =
    std::function<void(TAtoN_DevScan* Sender, long double AAccuVolt, std::int32_t AAccuLevel)>;
using TVER_Event = std::function<void(TAtoN_DevScan* Sender, const std::string& AFW_Ver)>;
using TVER2_Event =
    std::function<void(TAtoN_DevScan* Sender, const std::string& SNO, const std::string& PN,
                       const std::string& SW_Ver, const std::string& HW_Ver, const std::string& ProdDate)>;

class TAtoN_DevScan {
 public:
  TAtoN_DevScan();

  void Attach(IDev_Communication* AObserver);
  void Remove(IDev_Communication* AObserver);

  // Starts a read (bReading) or write job, replacing any job under way; always true.
  bool Start_NMEA_ParameterScan(void* Sender, bool bReading);
  // Reads back AID, ACF, ACG and CBR after a write; see TScanProc::Verifying. Always true.
  bool Start_NMEA_VerifyScan(void* Sender);
  // Ends the job at once, without a report: nothing more is sent, the response timer is disarmed, and
  // late replies complete nothing. For a link that is gone.
  void Stop_NMEA_ParameterScan();
  // One received sentence, "$" through the checksum and CR.
  void Eval_NMEA_ParameterResponse(const std::string& AData);
  void TimeOut_NMEA_ParameterResponse();

  bool Reading() const { return FDeviceScan.Reading; }
  void SetReading(bool Value) { FDeviceScan.Reading = Value; }

  // The job state, for diagnostics and tests.
  const TScanProc& DeviceScan() const { return FDeviceScan; }

  void SetOnFinish(TFinishEvent Value) { FOnFinish = std::move(Value); }
  void SetOnResAID(TAID_Event Value) { FOnResAID = std::move(Value); }
  void SetOnResACF(TACF_Event Value) { FOnResACF = std::move(Value); }
  void SetOnResACG(TACG_Event Value) { FOnResACG = std::move(Value); }
  void SetOnResCBR(TCBR_Event Value) { FOnResCBR = std::move(Value); }
  void SetOnResACCU(TACCU_Event Value) { FOnResACCU = std::move(Value); }
  void SetOnResVER(TVER_Event Value) { FOnResVER = std::move(Value); }
  void SetOnResVER2(TVER2_Event Value) { FOnResVER2 = std::move(Value); }

  TNMEA_AID GetAID() const;
  TNMEA_AID GetAID_Delete() const;
  TNMEA_ACF GetACF() const;
  TNMEA_ACG GetACG() const;
  TNMEA_CBR GetCBR() const;

 private:
  void PrepareScanJob_NMEA_Parameter();
  void ScanOperation_NMEA_Parameter();
  // Builds the item's request for the current mode from the model's present values.
  std::string GetReqCommand_NMEA_Parameter(TScanReq AReqItem, std::int32_t& ATimeOut) const;
  // Arms the timer and sends; callers must touch nothing afterwards.
  void SendRequest();
  static TReqSet ReqSetOf(TScanReq AReqItem);

  bool UpdateNMEAData(TNMEA_Typ NMEA_Typ);
  bool UpdateNMEA_ACK();
  bool UpdateNMEA_AID();
  bool UpdateNMEA_ACF();
  bool UpdateNMEA_ACG();
  bool UpdateNMEA_CBR();
  bool UpdateNMEA_ACCU();
  bool UpdateNMEA_VER();
  bool UpdateNMEA_VER2();
  // Accepts a reply for AReqItem when that is the current item, dropping it from the job.
  bool Complete(TScanReq AReqItem);

  TAtoN* AtoN;
  TScanProc FDeviceScan;
  IDev_Communication* FCommunication = nullptr;
  TNMEA NMEA;
  TFinishEvent FOnFinish;
  TAID_Event FOnResAID;
  TACF_Event FOnResACF;
  TACG_Event FOnResACG;
  TCBR_Event FOnResCBR;
  TACCU_Event FOnResACCU;
  TVER_Event FOnResVER;
  TVER2_Event FOnResVER2;
};

}  // namespace tidewren
