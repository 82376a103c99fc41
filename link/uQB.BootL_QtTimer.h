// The bootloader exchange's tick timer on a QTimer, for the window and the command-line tool alike.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

#include "firmware/uQB.BootL_Timer.h"

namespace tidewren {

class TBootL_QtTimer : public QObject, public IBootL_Timer {
  Q_OBJECT

 public:
  explicit TBootL_QtTimer(QObject* Parent = nullptr);

  // Called on every tick; the owner forwards it to TBootL_Exchange::Timer_BootLTimer.
  void SetOnTick(std::function<void()> Value) { FOnTick = std::move(Value); }

  void Start(std::int32_t AInterval) override;
  void Stop() override;
  bool IsActive() const { return FTimer.isActive(); }

 private:
  QTimer FTimer;
  std::function<void()> FOnTick;
};

}  // namespace tidewren
