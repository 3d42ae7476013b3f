#include "chart/SizeText.h"

#include <iterator>

namespace orrery {

QString ReadableSize(std::int64_t bytes, const QLocale& locale) {
  if (bytes < 1024) return ExactSize(bytes, locale);
  // The unit is the largest that leaves at least 1 once rounded to one decimal: just below a
  // MiB reads "1.0 MiB", never "1,024.0 KiB".
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  while (unit + 1 < std::size(kUnits) && value >= 1023.95) {
    value /= 1024;
    ++unit;
  }
  return locale.toString(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
}

QString ExactSize(std::int64_t bytes, const QLocale& locale) {
  return locale.toString(static_cast<qlonglong>(bytes)) +
         (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
}

QString SizeChangeText(std::int64_t change, const QLocale& locale) {
  if (change == 0) return QStringLiteral("unchanged");
  const QChar sign = change > 0 ? QLatin1Char('+') : QChar(0x2212);
  // The most negative value has no positive twin: it reads as the largest one.
  const std::int64_t magnitude = change > 0 ? change : change == INT64_MIN ? INT64_MAX : -change;
  return sign + ReadableSize(magnitude, locale);
}

QString ShortChangeText(const TChange& change, const QLocale& locale) {
  return change.Status == TChangeStatus::New ? QStringLiteral("new")
                                             : SizeChangeText(change.SizeChange(), locale);
}

}  // namespace orrery
