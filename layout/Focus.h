// Focusing: which element the detail rings show, and how both layers move to show it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "layout/ViewModes.h"
#include "layout/ViewState.h"
#include "tree/TreeElement.h"

namespace orrery {

// The detail rings never grow wider than this when a folder is focused (pixels).
inline constexpr std::int32_t kMaxFocusRingWidth = 30;

struct TFocusResult {
  // A focused folder's Path, for the directory list to select and show (raw bytes).
  std::optional<std::string> ShowFolder;
};

// Makes `element` the DetailRoot and starts the transitions that bring it on screen:
//  - the first focus switches the view to the selected mode's rows and relays out the main
//    rings too; "Angular Detail" relays out the main rings on every focus and glides both
//    centres to the shifted centre of the element's mid-angle;
//  - moving to an ancestor of the DetailRoot morphs angles first; moving to an element off
//    the DetailRoot's line of descent (and the first focus) grows the detail rings out of the
//    element's place on the main rings;
//  - detail rings are at most 30 px wide; in "Detail Inside" capped rings end at the outer edge.
// FocusTarget always becomes `element`; nullptr, or the current DetailRoot, changes nothing else.
TFocusResult FocusElement(TViewState& view, TTreeElement& root, const TViewInputs& inputs,
                          TTreeElement* element, const TParallelFor& parallel = {});

// "up": focuses the DetailRoot's parent, or closes the detail view when the DetailRoot is the
// root or directly below it (both layers return to the no-detail arrangement).
TFocusResult FocusParent(TViewState& view, TTreeElement& root, const TViewInputs& inputs,
                         const TParallelFor& parallel = {});

// The deepest scanned folder on the way from `root` down to `path` (raw bytes, "/" separated):
// the root itself when `path` is the root's Path or lies outside it. Runs of "/" count as one,
// and a trailing "/" is ignored, so "/" scanned as the root matches "/usr" for its child "usr".
TTreeElement& DeepestScannedFolder(TTreeElement& root, std::string_view path);

}  // namespace orrery
