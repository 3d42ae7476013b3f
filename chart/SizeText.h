// Sizes as the window writes them, in the status bar and on the rings' labels alike: IEC units
// in the given locale's digits and grouping (QtCore only).
#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>

#include "compare/Compare.h"

namespace orrery {

// "1.5 MiB": one decimal from KiB on, whole bytes below (in the locale's digits).
QString ReadableSize(std::int64_t bytes, const QLocale& locale = QLocale());
// "1,572,864 bytes" (or "1 byte").
QString ExactSize(std::int64_t bytes, const QLocale& locale = QLocale());
// A change of size: "+236.7 KiB", "−300 bytes" (a true minus), "unchanged" for none.
QString SizeChangeText(std::int64_t change, const QLocale& locale = QLocale());
// An element's change in a word or a size, where room is short (a label, a list cell): "new",
// else its SizeChangeText.
QString ShortChangeText(const TChange& change, const QLocale& locale = QLocale());

}  // namespace orrery
