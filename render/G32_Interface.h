// Shape drawing on 32-bit bitmaps (ellipses, pies, ring segments as cubic Bezier paths).
// Being filled in: for now only the bitmap type itself.
#pragma once

#include "render/Bitmap32.h"

namespace orrery {

class TBitmap32Ex : public TBitmap32 {
 public:
  TBitmap32Ex() = default;
};

}  // namespace orrery
