// Back and Forward over the places the detail view has shown, as a browser's history goes.
// A place names its element by the names from the root down, never by a pointer: the tree may
// change under the history (a removal moves the nodes after the one that went, a growing tree
// ends its growth) and a place then still finds its element, or finds that it went. Each name
// keeps its index among its siblings as a hint, so finding it costs one step a level where
// nothing moved (and tells two siblings of one name apart).
// Memory: a place holds its names' bytes plus a few bytes a level; the history keeps at most
// kMaxPlaces of them behind and ahead. Nothing here keeps a reference into the tree; the
// element a step hands back is the caller's to use before the tree changes again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tree/TreeElement.h"

namespace orrery {

class TFocusPlace {
 public:
  // No detail view: the chart shows the main rings alone.
  TFocusPlace() = default;
  // The detail view of `element`, found again by its names from the root.
  explicit TFocusPlace(const TTreeElement& element);

  bool Open() const { return open_; }
  // Levels below the root (0: the root itself, or no detail view).
  std::size_t Depth() const { return hints_.size(); }
  // The element this place names, or the one `levels` below the root on its way down (at most
  // Depth()), in the tree under `root`; nullptr when the tree no longer holds it, and for a
  // place with no detail view.
  TTreeElement* Find(TTreeElement& root) const { return Find(root, Depth()); }
  TTreeElement* Find(TTreeElement& root, std::size_t levels) const;

  // The same names from the root: the index hints do not count, since siblings shift.
  friend bool operator==(const TFocusPlace& a, const TFocusPlace& b) {
    return a.open_ == b.open_ && a.names_ == b.names_;
  }

 private:
  bool open_ = false;
  // Each level's name: its length (7 bits a byte, the high bit set on all bytes but the last)
  // and its bytes, so that a name of any bytes, slashes and NULs included, stays whole.
  std::string names_;
  std::vector<std::uint32_t> hints_;  // each level's index among its siblings when taken
};

class TFocusHistory {
 public:
  static constexpr std::size_t kMaxPlaces = 100;  // behind and ahead, each

  // The view now shows `place`: the place before it goes behind, and what lay ahead goes.
  // The place shown already changes nothing, so a step Back or Forward, once the view
  // follows it, is no new move.
  void Moved(TFocusPlace place);
  // A new tree: nothing behind or ahead, and no place shown.
  void Clear();

  bool CanGoBack() const { return !back_.empty(); }
  bool CanGoForward() const { return !ahead_.empty(); }
  const TFocusPlace& Current() const { return current_; }

  // Where Back (Forward) goes in the tree under `root`: the nearest place behind (ahead) that
  // the tree still holds and that differs from the one shown, which becomes the place shown;
  // the places passed over on the way (gone from the tree) are dropped. Element is that
  // place's element (nullptr: no detail view). Nothing when no such place is left, and then
  // nothing changes but the dropping.
  struct TStep {
    TFocusPlace Place;
    TTreeElement* Element = nullptr;
  };
  std::optional<TStep> Back(TTreeElement& root) { return Step(back_, ahead_, root); }
  std::optional<TStep> Forward(TTreeElement& root) { return Step(ahead_, back_, root); }

 private:
  std::optional<TStep> Step(std::vector<TFocusPlace>& from, std::vector<TFocusPlace>& to,
                            TTreeElement& root);
  static void Push(std::vector<TFocusPlace>& places, TFocusPlace place);

  TFocusPlace current_;
  std::vector<TFocusPlace> back_;   // oldest first
  std::vector<TFocusPlace> ahead_;  // farthest first
};

}  // namespace orrery
