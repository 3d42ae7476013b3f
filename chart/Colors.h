// Colour schemes of the chart: Random, Filetype, Age and Change, and the HSL colour model
// they use.
//
// Every element's ring segment is filled with its Color. A scan gives each element a random
// colour; only choosing a scheme recolours the tree. In Filetype and Age every second child
// of a folder (the 2nd, 4th, ... in list order) is drawn darker, so neighbours stay apart.
//
// All colours are TColor32, 0xAARRGGBB; every colour made here is opaque (alpha 0xFF).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "compare/Compare.h"
#include "layout/ViewState.h"
#include "tree/Random.h"
#include "tree/TreeElement.h"

namespace orrery {

// ColorMode values: the item index of the window's "Color" radio group.
inline constexpr std::int32_t kColorRandom = 0;
inline constexpr std::int32_t kColorFiletype = 1;
inline constexpr std::int32_t kColorAge = 2;
// Only while a baseline is there to compare with (see TComparison).
inline constexpr std::int32_t kColorChange = 3;

// Hue, saturation and lightness, each 0..1 in single precision. Hue 0 and 1 are both red,
// 1/3 green, 2/3 blue.
struct THsl {
  float H = 0;
  float S = 0;
  float L = 0;
};

// The standard HSL model (the m1/m2 form of CSS colours). Any hue wraps to its fractional part
// (1.5 is 0.5, -0.25 is 0.75); a hue that is NaN or infinite reads as 0. S and L are clamped
// to 0..1 (NaN reads as 0). Each channel is rounded to the nearest of 0..255, halves to even.
TColor32 HslToRgb(THsl hsl);
// Inverse of HslToRgb; the input's alpha is ignored. A grey gets H = 0 and S = 0; otherwise
// 0 <= H < 1.
THsl RgbToHsl(TColor32 color);

// The darker variant given to even positions in a folder: lightness times 2/3, same hue and
// saturation.
TColor32 DarkenForEvenPosition(TColor32 color);

// One row of the Filetype table, for the legend. `Swatch` is the legend's own colour, which is
// the window's standard colour of that name and not always equal to the segments' `Color`.
struct TFiletypeRow {
  std::string_view Label;
  TColor32 Color;
  TColor32 Swatch;
  std::array<std::string_view, 5> Extensions;  // lower case, dot included; unused slots empty
};
// Image, Movie, Data, EXE, Source, in legend order.
const std::array<TFiletypeRow, 5>& FiletypeRows();

// Filetype colour of an element at an odd position. The extension is the name from its last
// dot to its end (".h" for a name that is only ".h"; none without a dot), ASCII lower-cased
// and compared exactly. Folders match the table too (a folder old.dat is maroon); otherwise a
// folder is light grey 0xFFBFBFBF and a file olive 0xFF7F7F00.
TColor32 FiletypeColor(std::string_view name, bool isFolder);

// Age colour of an element last written at `date`, seen at `now` (both date-time values: days
// since 1899-12-30 plus the fraction of the day). The hue runs from red (now) through magenta
// (182.5 days ago) to blue (365 days ago or earlier; a year is 365 days). Future dates wrap
// round the hue circle: 182.5 days ahead is yellow. `evenPosition` darkens to lightness 1/3.
// NaN or infinite inputs give some opaque colour, never undefined behaviour.
TColor32 AgeColor(double date, double now, bool evenPosition);

// Change colour of an element that changed from `oldSize` to `newSize` (status `status`):
//  - grown: warm, from a pale orange for a little growth to a full red at ten times its old
//    size or more (relative growth; an element that grew from 0 is full red);
//  - shrunk: cool, from a pale to a full blue as it lost more of its old size;
//  - new: a bright green; unchanged: grey; gone (drawn only while it shrinks away): dark grey.
// `evenPosition` darkens as in the other schemes, so that unchanged neighbours stay apart.
TColor32 ChangeColor(TChangeStatus status, std::int64_t oldSize, std::int64_t newSize,
                     bool evenPosition);

// The Change legend's rows, in order: a little growth, much growth, shrunk, new, unchanged.
struct TChangeLegendRow {
  std::string_view Label;
  TColor32 Swatch;
};
const std::array<TChangeLegendRow, 5>& ChangeLegendRows();

// Recolours every element below `element` by its change in `comparison`, whose new tree holds
// `element`; positions count as in the other schemes.
void AssignChangeColors(TTreeElement& element, const TComparison& comparison);

// AssignChangeColors a step at a time, so that a thread with other work waits for no whole
// walk. Each element's colour follows from its own change and place alone, so wherever the
// steps fall the colours end as AssignChangeColors gives them. Holds references to both: the
// tree below `element` and `comparison` (Whole) stay as they are, and outlive it.
class TChangeColorPass {
 public:
  TChangeColorPass(TTreeElement& element, const TComparison& comparison);
  // Colours about `nodes` more elements (at least one); true once all are.
  bool Step(std::size_t nodes);

 private:
  struct TAt {
    TTreeElement* Folder;
    std::size_t Next;  // the first child not coloured yet
  };
  const TComparison& comparison_;
  std::vector<TAt> stack_;
};

// Recolours every element below `element` (not `element` itself) by `colorMode`:
//  - kColorRandom: each element draws RandomColor(random). A folder's subtree is coloured
//    before the folder itself, so the draws follow that order and continue `random`'s sequence.
//  - kColorFiletype, kColorAge: as FiletypeColor / AgeColor(Date, now), darkened at the even
//    positions of each folder's list; the count restarts in every folder.
//  - any other value (kColorChange too, which needs a comparison: AssignChangeColors):
//    nothing changes and `random` is not drawn from.
// `now` is the current local date-time (NowDateTime()); `random` is the program's generator
// (ProgramRandom()). Walks iteratively: a tree of any depth is fine.
void AssignColors(TTreeElement& element, std::int32_t colorMode, double now, TRandom& random);

// The colour AssignColors gives `element` in kColorFiletype or kColorAge, from the element
// alone and its place in its folder's list; the root takes position 1.
TColor32 SchemeColor(const TTreeElement& element, std::int32_t colorMode, double now);

// What choosing item `itemIndex` of the "Color" radio group does below the widgets: records it
// as view.ColorMode, recolours the tree below `root`, and has every layer at rest redraw its
// final frame once at the next tick; a layer in transition plays on to its end in the new
// colours. Returns whether the Filetype legend is to be shown.
bool ChooseColorScheme(TViewState& view, TTreeElement& root, std::int32_t itemIndex, double now,
                       TRandom& random);

}  // namespace orrery
