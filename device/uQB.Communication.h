// The device link: the only way the parameter engine and the bootloader exchange reach the serial port.
// A user holds its link as a non-owning pointer.
#pragma once

#include <cstdint>
#include <string>

namespace tidewren {

class IDev_Communication {
 public:
  virtual ~IDev_Communication() = default;
  // One line without line end; the link appends CR LF, echoes it to the terminal and may run pending
  // events before it returns, so a reply or a time-out can re-enter the caller during the send.
  virtual void SendToDevice(const std::string& AData) = 0;
  // Raw 8-bit text, nothing appended, no echo; may run pending events like SendToDevice.
  virtual void SendTextToDevice(const std::string& AData) = 0;
  // Count bytes unchanged, no echo, no event processing.
  virtual void SendBufToDevice(const void* Buf, std::int32_t Count) = 0;
  virtual void StopTimeOut() = 0;
  // Arms the one-shot response timer afresh; on expiry the engine's TimeOut_NMEA_ParameterResponse runs once.
  virtual void StartTimeOut(std::int32_t AInterval) = 0;
  // True: received data goes to the firmware window only; false: to the terminal and the engine.
  virtual void FirmwareUpdate(bool AStarted) = 0;
};

}  // namespace tidewren
