/*
 * Refills a thread's lane when it runs dry, with a fresh piece of a slab or a batch of given-back
 * blocks. Both refills hold the pool's lock, and ReservedSlab relies on CutLane holding it. Slabs
 * come from the reserved stretch first, then from the heap.
 */
#include "tree/GeometryPool.h"

#include <sys/mman.h>

#include <algorithm>

namespace orrery {

void TGeometryPool::CutLane(TLane& lane, std::size_t bytes) {
  const std::lock_guard lock(lock_);
  if (left_ < bytes) {
    if (std::byte* const reserved = ReservedSlab()) {
      next_ = reserved;  // page-aligned, and so on a cache line
    } else {
      slabs_.push_back(std::make_unique_for_overwrite<std::byte[]>(kSlabBytes + kLine));
      std::byte* const slab = slabs_.back().get();
      // An address 16 bytes past a line moves up 48, an aligned one 0; the extra kLine bytes cover
      // the shift.
      next_ = slab + (kLine - reinterpret_cast<std::uintptr_t>(slab) % kLine) % kLine;
    }
    left_ = kSlabBytes;
  }
  const std::size_t piece = std::min(left_, kLaneBytes);
  lane.Next = next_;
  lane.Left = piece;
  next_ += piece;
  left_ -= piece;
}

void TGeometryPool::TakeFreeBlocks(TLane& lane, std::size_t k) {
  const std::lock_guard lock(lock_);
  TFreeBlock* const first = free_[k];
  // The count was read without the lock, so another thread may have emptied the list since.
  if (first == nullptr) return;
  TFreeBlock* last = first;
  std::size_t taken = 1;
  for (; taken < kFreeBatch && last->Next != nullptr; ++taken) last = last->Next;
  free_[k] = last->Next;
  last->Next = lane.Free[k];
  lane.Free[k] = first;
  freeCount_[k].fetch_sub(taken, std::memory_order_relaxed);
}

std::byte* TGeometryPool::ReservedSlab() {
  if (!stretchTried_) {
    stretchTried_ = true;
    void* const at = ::mmap(nullptr, kStretchBytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (at != MAP_FAILED) stretch_ = static_cast<std::byte*>(at);
  }
  // The stretch holds 1024 slabs; after them every call returns null.
  if (stretch_ == nullptr || stretchUsed_ + kSlabPages > kStretchBytes) return nullptr;
  std::byte* const slab = stretch_ + stretchUsed_;
  stretchUsed_ += kSlabPages;
  return slab;
}

}  // namespace orrery
