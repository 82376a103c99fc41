// A stand-in for the serial link that runs on fake time. It records every call with the time it came at,
// keeps the one-shot response timer as an armed flag and a deadline, and fires the expiry into OnTimeOut
// only when the test moves time on. Work that the real link would do "later" (a reply arriving) is posted
// as a pending event; the test runs it with RunPending, or sets RunPendingInSend to have it run inside
// SendToDevice and SendTextToDevice, as the real link does when it lets pending window events run.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "device/uQB.Communication.h"

namespace tidewren::test {

class FakeLink final : public IDev_Communication {
 public:
  enum class TOp { Send, SendText, SendBuf, StopTimeOut, StartTimeOut, FirmwareUpdate };
  struct TCall {
    TOp Op;
    std::int64_t At;
    std::string Data;        // Send, SendText, SendBuf (bytes unchanged)
    std::int32_t Value = 0;  // StartTimeOut: interval; FirmwareUpdate: 1 or 0
  };

  // Every call in order.
  std::vector<TCall> Calls;
  // The same calls as text, "@<ms> <what>", with whatever the test adds through Note: a dialogue to compare
  // whole.
  std::vector<std::string> Log;

  // Runs when the armed timer expires, after the timer has been disarmed.
  std::function<void()> OnTimeOut;
  // Runs inside SendToDevice and SendTextToDevice, after the call is recorded; may post replies or move time.
  std::function<void(const std::string& AData)> OnSend;
  bool RunPendingInSend = false;

  std::int64_t Now() const { return FNow; }
  bool Armed() const { return FArmed; }
  std::int64_t Deadline() const { return FDeadline; }

  void Note(const std::string& AText) { Log.push_back(Stamp(AText)); }

  void Post(std::function<void()> AEvent) { FPending.push_back(std::move(AEvent)); }
  // Runs pending events, including those they post, until none is left.
  void RunPending() {
    while (!FPending.empty()) {
      auto Event = std::move(FPending.front());
      FPending.pop_front();
      Event();
    }
  }

  // Moves fake time on by AMs, firing the timer at its deadline (again and again if the expiry re-arms it
  // within the span).
  void Advance(std::int64_t AMs) { AdvanceTo(FNow + AMs); }
  void AdvanceTo(std::int64_t ATime) {
    while (FArmed && FDeadline <= ATime) {
      FNow = std::max(FNow, FDeadline);
      FArmed = false;
      if (OnTimeOut) OnTimeOut();
    }
    // A nested advance (from inside a send) may already have gone further.
    FNow = std::max(FNow, ATime);
  }

  // The lines given to SendToDevice, in order.
  std::vector<std::string> Sent() const {
    std::vector<std::string> Lines;
    for (const TCall& Call : Calls) {
      if (Call.Op == TOp::Send) Lines.push_back(Call.Data);
    }
    return Lines;
  }

  void SendToDevice(const std::string& AData) override { Transmit(TOp::Send, "send ", AData); }
  void SendTextToDevice(const std::string& AData) override { Transmit(TOp::SendText, "text ", AData); }
  void SendBufToDevice(const void* Buf, std::int32_t Count) override {
    std::string Bytes;
    if (Buf != nullptr && Count > 0)
      Bytes.assign(static_cast<const char*>(Buf), static_cast<std::size_t>(Count));
    Record(TOp::SendBuf, "buf " + std::to_string(Count), Bytes, Count);
  }
  void StopTimeOut() override {
    FArmed = false;
    Record(TOp::StopTimeOut, "stop", {}, 0);
  }
  void StartTimeOut(std::int32_t AInterval) override {
    FArmed = true;
    FDeadline = FNow + AInterval;
    Record(TOp::StartTimeOut, "start " + std::to_string(AInterval), {}, AInterval);
  }
  void FirmwareUpdate(bool AStarted) override {
    Record(TOp::FirmwareUpdate, AStarted ? "firmware on" : "firmware off", {}, AStarted ? 1 : 0);
  }

 private:
  std::string Stamp(const std::string& AText) const { return "@" + std::to_string(FNow) + " " + AText; }

  void Record(TOp AOp, const std::string& AText, std::string AData, std::int32_t AValue) {
    Calls.push_back(TCall{AOp, FNow, std::move(AData), AValue});
    Log.push_back(Stamp(AText));
  }

  void Transmit(TOp AOp, const char* AWhat, const std::string& AData) {
    const std::string Copy = AData;
    Record(AOp, AWhat + Copy, Copy, 0);
    if (OnSend) OnSend(Copy);
    if (RunPendingInSend) RunPending();
    // The real link may still read the caller's string after it has let events run; a caller whose
    // argument changed meanwhile would have the wrong line written.
    EXPECT_EQ(AData, Copy) << "the line handed to the link changed while the send was in progress";
  }

  std::int64_t FNow = 0;
  bool FArmed = false;
  std::int64_t FDeadline = 0;
  std::deque<std::function<void()>> FPending;
};

}  // namespace tidewren::test
