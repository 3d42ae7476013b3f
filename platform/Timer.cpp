/*
 * Wraps a repeating QTimer and passes each timeout on to Timer.
 */
#include "platform/Timer.h"

namespace orrery {

TTimer::TTimer(QObject* parent) : QObject(parent) {
  timer_.setSingleShot(false);
  connect(&timer_, &QTimer::timeout, this, &TTimer::Timer);
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled)
    timer_.start();
  else
    timer_.stop();
}

void TTimer::SetInterval(int milliseconds) {
  timer_.setInterval(milliseconds < 0 ? 0 : milliseconds);
}

}  // namespace orrery
