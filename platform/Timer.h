// A repeating timer that is switched on and off through Enabled, as the animation wants:
// its tick handler turns it off while it runs and on again when it ends.
#pragma once

#include <QObject>
#include <QTimer>

namespace orrery {

class TTimer : public QObject {
  Q_OBJECT

 public:
  explicit TTimer(QObject* parent = nullptr);

  bool Enabled() const { return timer_.isActive(); }
  // Switching on restarts the interval; switching off drops a tick not yet delivered.
  void SetEnabled(bool enabled);
  // Milliseconds; takes effect at once when running.
  int Interval() const { return timer_.interval(); }
  void SetInterval(int milliseconds);

 signals:
  void Timer();

 private:
  QTimer timer_;
};

}  // namespace orrery
