/*
 * Remembers visited elements as chains of names and steps back and forth between them. A place is
 * packed from a live element and later resolved by walking down from the root, name by name. The
 * history holds the shown place between two stacks whose nearest entries are at the back; a step
 * pops from one and pushes the place it leaves onto the other.
 */
#include "layout/FocusHistory.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace orrery {

namespace {

// Low seven bits go first: 300 is written as 0xAC 0x02.
void AppendLength(std::string& out, std::size_t n) {
  while (n >= 0x80) {
    out += static_cast<char>(0x80 | (n & 0x7F));
    n >>= 7;
  }
  out += static_cast<char>(n);
}

// Reads a length written by AppendLength at `at`, moving `at` past it; false when cut short.
bool ReadLength(std::string_view in, std::size_t& at, std::size_t& n) {
  n = 0;
  for (unsigned shift = 0; at < in.size() && shift < 64; shift += 7) {
    const auto byte = static_cast<unsigned char>(in[at++]);
    n |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

}  // namespace

// The root is not stored, so its own place has no names at all; only open_ tells it from the place
// with no detail view.
TFocusPlace::TFocusPlace(const TTreeElement& element) : open_(true) {
  std::vector<const TTreeElement*> way;
  for (const TTreeElement* e = &element; e->Parent() != nullptr; e = e->Parent()) way.push_back(e);
  hints_.reserve(way.size());
  for (auto it = way.rbegin(); it != way.rend(); ++it) {
    const TTreeElement& e = **it;
    const std::string_view name = e.Name();
    AppendLength(names_, name.size());
    names_.append(name);
    hints_.push_back(static_cast<std::uint32_t>(&e - e.Parent()->Children().data()));
  }
}

TTreeElement* TFocusPlace::Find(TTreeElement& root, std::size_t levels) const {
  if (!open_) return nullptr;
  TTreeElement* node = &root;
  std::size_t at = 0;
  const std::string_view names(names_);
  for (std::size_t level = 0; level < std::min(levels, hints_.size()); ++level) {
    std::size_t length = 0;
    // ReadLength never moves at past the end, so the subtraction cannot wrap.
    if (!ReadLength(names, at, length) || length > names.size() - at) return nullptr;
    const std::string_view name = names.substr(at, length);
    at += length;
    const std::span<TTreeElement> children = node->Children();
    const std::size_t hint = hints_[level];
    if (hint < children.size() && children[hint].Name() == name) {
      node = &children[hint];
      continue;
    }
    // The hint no longer fits, so the first sibling of that name is taken; with duplicates it may
    // be a different one than was recorded.
    const auto found = std::find_if(children.begin(), children.end(),
                                    [&](const TTreeElement& c) { return c.Name() == name; });
    if (found == children.end()) return nullptr;
    node = &*found;
  }
  return node;
}

void TFocusHistory::Push(std::vector<TFocusPlace>& places, TFocusPlace place) {
  if (places.size() >= kMaxPlaces) places.erase(places.begin());
  places.push_back(std::move(place));
}

void TFocusHistory::Moved(TFocusPlace place) {
  if (place == current_) return;
  Push(back_, std::exchange(current_, std::move(place)));
  ahead_.clear();
}

void TFocusHistory::Clear() {
  current_ = TFocusPlace();
  back_.clear();
  ahead_.clear();
}

std::optional<TFocusHistory::TStep> TFocusHistory::Step(std::vector<TFocusPlace>& from,
                                                        std::vector<TFocusPlace>& to,
                                                        TTreeElement& root) {
  while (!from.empty()) {
    TFocusPlace place = std::move(from.back());
    from.pop_back();
    if (place == current_) continue;  // two places that ran together when one between went
    TTreeElement* element = place.Find(root);
    // Find also gives nullptr for a place with no detail view, which is still a valid step; hence
    // the Open() test.
    if (place.Open() && element == nullptr) continue;  // gone from the tree
    // place is copied here because the next line moves it into the result.
    Push(to, std::exchange(current_, place));
    return TStep{std::move(place), element};
  }
  return std::nullopt;
}

}  // namespace orrery
