/*
 * Forwards what the engine sends to the serial link and estimates when the line will have carried
 * it. Each send method checks the gate, books its bytes with Note, then forwards. Shut closes the
 * gate; StopTimeOut and FirmwareUpdate ignore it and still pass.
 */
#include "cli/CliLink.h"

#include <algorithm>

namespace tidewren {

namespace {

// 8N1: ten bit times per byte.
constexpr std::int64_t kBitsPerByte = 10;

}  // namespace

void TCliLink::Note(std::size_t ABytes) {
  const auto Now = std::chrono::steady_clock::now();
  const auto Wire = std::chrono::microseconds(static_cast<std::int64_t>(ABytes) * kBitsPerByte * 1000000 /
                                              TSerialLink::BaudRate);
  // An idle line counts from now, a busy one queues behind what is booked. At 19200 baud 96 bytes
  // add 960 bit times, 50 ms.
  FLineFree = std::max(FLineFree, Now) + Wire;
}

void TCliLink::SendToDevice(const std::string& AData) {
  if (FShut) return;
  Note(AData.size() + 2);
  FLink.SendToDevice(AData);
}

void TCliLink::SendTextToDevice(const std::string& AData) {
  if (FShut) return;
  Note(AData.size());
  FLink.SendTextToDevice(AData);
}

void TCliLink::SendBufToDevice(const void* Buf, std::int32_t Count) {
  if (FShut || Count <= 0) return;
  Note(static_cast<std::size_t>(Count));
  FLink.SendBufToDevice(Buf, Count);
}

void TCliLink::StopTimeOut() {
  FLink.StopTimeOut();
}

void TCliLink::StartTimeOut(std::int32_t AInterval) {
  if (FShut) return;
  FLink.StartTimeOut(AInterval);
}

void TCliLink::FirmwareUpdate(bool AStarted) {
  FLink.FirmwareUpdate(AStarted);
}

void TCliLink::Shut() {
  FShut = true;
  FLink.StopTimeOut();
}

void TCliLink::Received() {
  FLineFree = std::min(FLineFree, std::chrono::steady_clock::now());
}

// Rounds up, so 0.2 ms left still counts as 1.
std::int64_t TCliLink::MsUntilSent() const {
  const auto Left = FLineFree - std::chrono::steady_clock::now();
  const auto Ms = std::chrono::ceil<std::chrono::milliseconds>(Left).count();
  return Ms > 0 ? Ms : 0;
}

}  // namespace tidewren
