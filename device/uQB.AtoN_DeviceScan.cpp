#include "device/uQB.AtoN_DeviceScan.h"

#include "codec/uQB.NMEA_Codec_AtoN.h"

namespace tidewren {

namespace {

// The last request sent, kept for the life of the program.
std::string _RequestString;

constexpr std::int32_t REQUEST_TIMEOUT_MS = 1000;
constexpr std::int32_t REQUEST_TRIALS = 3;

}  // namespace

TAtoN_DevScan::TAtoN_DevScan() : AtoN(TAtoN::GetInstance()) {
  FDeviceScan.Reading = false;
}

void TAtoN_DevScan::Attach(IDev_Communication* AObserver) {
  FCommunication = AObserver;
}

// The argument is deliberately not compared: there is only ever one link.
void TAtoN_DevScan::Remove(IDev_Communication* /*AObserver*/) {
  FCommunication = nullptr;
}

bool TAtoN_DevScan::Start_NMEA_ParameterScan(void* /*Sender*/, bool bReading) {
  FDeviceScan.Finished = false;
  FDeviceScan.Success = true;
  FDeviceScan.Reading = bReading;
  FDeviceScan.Verifying = false;
  PrepareScanJob_NMEA_Parameter();
  ScanOperation_NMEA_Parameter();
  return true;
}

bool TAtoN_DevScan::Start_NMEA_VerifyScan(void* /*Sender*/) {
  FDeviceScan.Finished = false;
  FDeviceScan.Success = true;
  FDeviceScan.Reading = true;
  FDeviceScan.Verifying = true;
  FDeviceScan.Job = REQ_MASK_VERIFY;
  FDeviceScan.Item = REQ_AID;
  ScanOperation_NMEA_Parameter();
  return true;
}

void TAtoN_DevScan::Stop_NMEA_ParameterScan() {
  FDeviceScan.Job = 0;
  FDeviceScan.Trials = 0;
  // No reply kind matches the end marker, so nothing can complete or resume the job.
  FDeviceScan.Item = REQ_NONE;
  if (FCommunication) FCommunication->StopTimeOut();
}

void TAtoN_DevScan::PrepareScanJob_NMEA_Parameter() {
  if (FDeviceScan.Reading) {
    FDeviceScan.Job = REQ_MASK_READ;
    FDeviceScan.Item = REQ_AID;
  } else {
    FDeviceScan.Job = AtoN->MMSI_Delete() != 0 ? REQ_MASK_WRITE_DELETE : REQ_MASK_WRITE;
    FDeviceScan.Item = REQ_Delete;
  }
}

TReqSet TAtoN_DevScan::ReqSetOf(TScanReq AReqItem) {
  return static_cast<TReqSet>(1u << AReqItem);
}

void TAtoN_DevScan::ScanOperation_NMEA_Parameter() {
  if (FDeviceScan.Job != 0) {
    while (FDeviceScan.Item != REQ_NONE && (FDeviceScan.Job & ReqSetOf(FDeviceScan.Item)) == 0) {
      FDeviceScan.Item = static_cast<TScanReq>(FDeviceScan.Item + 1);
    }
    if (FDeviceScan.Item != REQ_NONE) {
      FDeviceScan.Trials = REQUEST_TRIALS;
      SendRequest();
      return;
    }
    FDeviceScan.Job = 0;
  }
  FDeviceScan.Finished = true;
  if (FOnFinish) FOnFinish(this, FDeviceScan.Success);
}

void TAtoN_DevScan::SendRequest() {
  std::int32_t TimeOut = 0;
  _RequestString = GetReqCommand_NMEA_Parameter(FDeviceScan.Item, TimeOut);
  // The link may deliver a reply or a time-out before SendToDevice returns, and that nested round overwrites
  // _RequestString: hand the link a copy of its own, and leave this function the moment the send is done.
  const std::string Request = _RequestString;
  FCommunication->StartTimeOut(TimeOut);
  FCommunication->SendToDevice(Request);
}

std::string TAtoN_DevScan::GetReqCommand_NMEA_Parameter(TScanReq AReqItem, std::int32_t& ATimeOut) const {
  ATimeOut = (AReqItem >= REQ_Delete && AReqItem <= REQ_VER2) ? REQUEST_TIMEOUT_MS : 0;
  const bool Read = FDeviceScan.Reading;
  switch (AReqItem) {
    case REQ_Delete:
      return Read ? std::string() : NMEA_DelAID(GetAID_Delete());
    case REQ_AID:
      return Read ? NMEA_GetAID() : NMEA_SetAID(GetAID());
    case REQ_ACF:
      return Read ? NMEA_GetACF() : NMEA_SetACF(GetACF());
    case REQ_ACG:
      return Read ? NMEA_GetACG() : NMEA_SetACG(GetACG());
    case REQ_CBR:
      return Read ? NMEA_GetCBR() : NMEA_SetCBR(GetCBR());
    case REQ_ACCU:
      return Read ? NMEA_GetACCU() : std::string();
    case REQ_VER:
      return Read ? NMEA_GetVER() : std::string();
    case REQ_VER2:
      return Read ? NMEA_GetVER2() : std::string();
    case REQ_START:
    case REQ_NONE:
      break;
  }
  return std::string();
}

void TAtoN_DevScan::Eval_NMEA_ParameterResponse(const std::string& AData) {
  if (!UpdateNMEAData(NMEA.Analyze(AData))) return;
  // The event has already run: the handler sees the reply before the next request can overtake it.
  FCommunication->StopTimeOut();
  ScanOperation_NMEA_Parameter();
}

void TAtoN_DevScan::TimeOut_NMEA_ParameterResponse() {
  if (FDeviceScan.Trials <= 0 || (FDeviceScan.Job & ReqSetOf(FDeviceScan.Item)) == 0) return;
  --FDeviceScan.Trials;
  if (FDeviceScan.Trials > 0) {
    SendRequest();
    return;
  }
  FDeviceScan.Job &= static_cast<TReqSet>(~ReqSetOf(FDeviceScan.Item));
  FDeviceScan.Success = false;
  if (FOnFinish) FOnFinish(this, false);
}

bool TAtoN_DevScan::UpdateNMEAData(TNMEA_Typ NMEA_Typ) {
  switch (NMEA_Typ) {
    case nmAID:
      return UpdateNMEA_AID();
    case nmACF:
      return UpdateNMEA_ACF();
    case nmACG:
      return UpdateNMEA_ACG();
    case nmCBR:
      return UpdateNMEA_CBR();
    case nmACK:
      return UpdateNMEA_ACK();
    case nmACCU:
      return UpdateNMEA_ACCU();
    case nmVER:
      return UpdateNMEA_VER();
    case nmVER2:
      return UpdateNMEA_VER2();
    case nmNACK:
    case nmBOO:
    case nmNONE_NMEA:
      break;
  }
  return false;
}

bool TAtoN_DevScan::Complete(TScanReq AReqItem) {
  if (FDeviceScan.Item != AReqItem) return false;
  FDeviceScan.Job &= static_cast<TReqSet>(~ReqSetOf(AReqItem));
  return true;
}

// The device acknowledges every configuration sentence alike, so an ACK completes whichever of them is
// current; during a read it stands in for the data reply of the four standard items.
bool TAtoN_DevScan::UpdateNMEA_ACK() {
  if (FDeviceScan.Verifying) return false;
  switch (FDeviceScan.Item) {
    case REQ_Delete:
    case REQ_AID:
    case REQ_ACF:
    case REQ_ACG:
    case REQ_CBR:
      return Complete(FDeviceScan.Item);
    default:
      return false;
  }
}

// Handlers get copies of the decoded values: a handler that lets the link run pending events can bring in
// another reply, which would overwrite the analyser's record under a reference.
bool TAtoN_DevScan::UpdateNMEA_AID() {
  if (!Complete(REQ_AID)) return false;
  const TNMEA_AID AID = NMEA.AID();
  if (FOnResAID) FOnResAID(this, AID.MMSI);
  return true;
}

bool TAtoN_DevScan::UpdateNMEA_ACF() {
  if (!Complete(REQ_ACF)) return false;
  const TNMEA_ACF ACF = NMEA.ACF();
  if (FOnResACF) FOnResACF(this, ACF.Typ);
  return true;
}

bool TAtoN_DevScan::UpdateNMEA_ACG() {
  if (!Complete(REQ_ACG)) return false;
  const TNMEA_ACG ACG = NMEA.ACG();
  if (FOnResACG) FOnResACG(this, ACG.Name);
  return true;
}

bool TAtoN_DevScan::UpdateNMEA_CBR() {
  if (!Complete(REQ_CBR)) return false;
  const TNMEA_CBR CBR = NMEA.CBR();
  if (FOnResCBR) {
    FOnResCBR(this, CBR.UTC_min_A, CBR.StartSLot_A, CBR.Interval_A, CBR.UTC_min_B, CBR.StartSLot_B,
              CBR.Interval_B);
  }
  return true;
}

bool TAtoN_DevScan::UpdateNMEA_ACCU() {
  if (!Complete(REQ_ACCU)) return false;
  const TNMEA_ACCU ACCU = NMEA.ACCU();
  if (FOnResACCU) FOnResACCU(this, ACCU.Voltage, ACCU.Level);
  return true;
}

bool TAtoN_DevScan::UpdateNMEA_VER() {
  if (!Complete(REQ_VER)) return false;
  const TNMEA_VER VER = NMEA.VER();
  if (FOnResVER) FOnResVER(this, VER.SW_Ver);
  return true;
}

bool TAtoN_DevScan::UpdateNMEA_VER2() {
  if (!Complete(REQ_VER2)) return false;
  const TNMEA_VER2 VER2 = NMEA.VER2();
  if (FOnResVER2) FOnResVER2(this, VER2.SNO, VER2.PN, VER2.SW_Ver, VER2.HW_Ver, VER2.ProdDate);
  return true;
}

TNMEA_AID TAtoN_DevScan::GetAID() const {
  TNMEA_AID Data;
  Data.MMSI = AtoN->MMSI();
  return Data;
}

TNMEA_AID TAtoN_DevScan::GetAID_Delete() const {
  TNMEA_AID Data;
  Data.MMSI = AtoN->MMSI_Delete();
  return Data;
}

TNMEA_ACF TAtoN_DevScan::GetACF() const {
  TNMEA_ACF Data;
  Data.MMSI = AtoN->MMSI();
  Data.Typ = AtoN->Typ();
  return Data;
}

TNMEA_ACG TAtoN_DevScan::GetACG() const {
  TNMEA_ACG Data;
  Data.MMSI = AtoN->MMSI();
  Data.Name = AtoN->Name();
  return Data;
}

TNMEA_CBR TAtoN_DevScan::GetCBR() const {
  TNMEA_CBR Data;
  Data.MMSI = AtoN->MMSI();
  Data.UTC_min_A = AtoN->UTC_Min_A();
  Data.StartSLot_A = AtoN->StartSlot_A();
  Data.Interval_A = AtoN->Interval_A();
  Data.UTC_min_B = AtoN->UTC_Min_B();
  Data.StartSLot_B = AtoN->StartSlot_B();
  Data.Interval_B = AtoN->Interval_B();
  return Data;
}

}  // namespace tidewren
