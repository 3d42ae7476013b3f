// Prints the figures of matching two trees: entries of each, the seconds one matching takes on
// this one thread (each of three runs), and the bytes it holds beside the two trees at its
// peak, per entry of the new tree. Usage: orrery-compare-figures OLD NEW [apparent|disk|freed]
// with OLD and NEW exports (or dumps), say one of a 1M-entry folder and one of a changed copy.
// The peak is counted by this program's own allocator hooks, which see every byte the
// matching asks for (its vectors and its size readers), whatever the process held before.
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "compare/Compare.h"
#include "io/NcduImport.h"

namespace {

std::atomic<std::int64_t> gLive{0};
std::atomic<std::int64_t> gPeak{0};

void Count(std::int64_t bytes) {
  const std::int64_t live = gLive.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  std::int64_t peak = gPeak.load(std::memory_order_relaxed);
  while (live > peak && !gPeak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
}

void* Allocate(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  Count(static_cast<std::int64_t>(::malloc_usable_size(p)));
  return p;
}

void Release(void* p) {
  if (p == nullptr) return;
  Count(-static_cast<std::int64_t>(::malloc_usable_size(p)));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) {
  return Allocate(n);
}
void* operator new[](std::size_t n) {
  return Allocate(n);
}
void operator delete(void* p) noexcept {
  Release(p);
}
void operator delete[](void* p) noexcept {
  Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Release(p);
}

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: orrery-compare-figures OLD NEW [apparent|disk|freed]\n");
    return 2;
  }
  const auto kind = argc == 4 ? orrery::ParseSizeKind(argv[3]) : orrery::TSizeKind::Apparent;
  if (!kind) {
    std::fprintf(stderr, "orrery-compare-figures: unknown size '%s'\n", argv[3]);
    return 2;
  }
  orrery::TNcduImport old = orrery::ImportNcduFile(argv[1]);
  orrery::TNcduImport now = orrery::ImportNcduFile(argv[2]);
  for (const orrery::TNcduImport* read : {&old, &now})
    if (!read->Tree) {
      std::fprintf(stderr, "orrery-compare-figures: %s\n", read->Error.c_str());
      return 1;
    }
  const double entries = static_cast<double>(now.Tree->Root().Count());
  std::printf("old entries          %lld\n", static_cast<long long>(old.Tree->Root().Count()));
  std::printf("new entries          %.0f\n", entries);
  std::printf("size                 %s\n", std::string(orrery::SizeKindName(*kind)).c_str());
  double best = 1e9;
  std::int64_t extra = 0;
  std::size_t held = 0;
  orrery::TChange total;
  for (int run = 0; run < 3; ++run) {
    const std::int64_t before = gLive.load();
    gPeak.store(before);
    const auto t0 = std::chrono::steady_clock::now();
    const orrery::TComparison comparison(now.Tree->Root(), old.Tree->Root(), *kind);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("matching seconds     %.3f\n", s);
    best = std::min(best, s);
    extra = gPeak.load() - before;
    held = comparison.BytesUsed();
    total = comparison.Of(now.Tree->Root());
  }
  std::printf("best seconds         %.3f\n", best);
  std::printf("peak extra bytes     %lld\n", static_cast<long long>(extra));
  std::printf("peak bytes/entry     %.1f\n",
              entries > 0 ? static_cast<double>(extra) / entries : 0);
  std::printf("held bytes/entry     %.1f\n", entries > 0 ? static_cast<double>(held) / entries : 0);
  std::printf("change               %+lld bytes, %+lld entries, %lld entries gone\n",
              static_cast<long long>(total.SizeChange()),
              static_cast<long long>(total.CountChange()),
              static_cast<long long>(total.GoneEntries));
  return 0;
}
