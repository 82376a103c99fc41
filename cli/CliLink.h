// The device link as the engine and the bootloader exchange see it in the command-line tool: the serial
// link behind a gate that lets nothing more out once the run ends, with a note of when the line will
// have carried everything handed to it. The port writes in the background, so closing it at once could
// drop a sentence or cut a block; the run closes it only after that moment.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "device/uQB.Communication.h"
#include "link/uQB.SerialLink.h"

namespace tidewren {

class TCliLink : public IDev_Communication {
 public:
  explicit TCliLink(TSerialLink& ALink) : FLink(ALink) {}

  void SendToDevice(const std::string& AData) override;
  void SendTextToDevice(const std::string& AData) override;
  void SendBufToDevice(const void* Buf, std::int32_t Count) override;
  void StopTimeOut() override;
  void StartTimeOut(std::int32_t AInterval) override;
  void FirmwareUpdate(bool AStarted) override;

  // From now on nothing is sent and the response timer stays disarmed.
  void Shut();
  bool IsShut() const { return FShut; }
  // A line came from the device. Its dialogues answer one send at a time, so a reply shows that what
  // went out before it has arrived.
  void Received();
  // Milliseconds until the line has carried every byte sent so far; 0 when it has.
  std::int64_t MsUntilSent() const;

 private:
  // Before the send: a send may run the event loop, and the run may end inside it.
  void Note(std::size_t ABytes);

  TSerialLink& FLink;
  bool FShut = false;
  std::chrono::steady_clock::time_point FLineFree{};
};

}  // namespace tidewren
