// Where the geometry records of every tree's nodes come from (see TTreeElement::EditGeometry).
//
// The rule: only TTreeElement takes and gives records; nothing else holds a pointer into the
// pool but through a node (TFrameRecord, a frame's plan), and such a pointer lasts only as long
// as the node keeps its record.
// The memory: records in blocks of one or two, cut from slabs of about 4 MiB that are never
// given back; a given-back block is reused for the next record of its size.
// The lifetime: one pool for the process, made at its first use and never destroyed, so nodes
// of trees that outlive static destruction still give their records back.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include "tree/Geometry.h"

namespace orrery {

// Where geometry records come from: blocks of one or two LayerGeom (a node's layers), cut from
// large slabs and reused through a free list per block size, so a record costs its 96 bytes and
// no allocator header. A node reaches its records by a plain pointer and does not know its tree,
// so the pool serves the whole process. Layouts take records on the window's thread, and on
// the frame threads for subtrees of one layout at once; trees may give them back on any thread,
// hence the lock.
//
// The slabs are cut, in order, from one stretch of address space reserved at the first need:
// a frame's plan writes records down as distances of less than 4 GiB from one another
// (TLayerPlan), and slabs from the heap may lie anywhere (the C library serves a large block
// from a mapping of its own, or, once such a block was given back, from the heap far below),
// which would leave the frames of a tree to the plain walk on one thread. Only the pages
// written take memory, and slabs are never given back. Past the stretch, or where the system
// refuses one, slabs come from the heap as before.
class TGeometryPool {
 public:
  LayerGeom* Take(std::size_t records) {
    const std::size_t k = records - 1;
    TLane& lane = Lane();
    void* memory = nullptr;
    if (lane.Free[k] == nullptr && freeCount_[k].load(std::memory_order_relaxed) > 0)
      TakeFreeBlocks(lane, k);
    if (TFreeBlock* const block = lane.Free[k]) {
      lane.Free[k] = block->Next;
      memory = block;
    } else {
      const std::size_t bytes = records * sizeof(LayerGeom);
      if (lane.Left < bytes) CutLane(lane, bytes);
      memory = lane.Next;
      lane.Next += bytes;
      lane.Left -= bytes;
    }
    auto* block = static_cast<LayerGeom*>(memory);
    for (std::size_t i = 0; i < records; ++i) std::construct_at(block + i);
    return block;
  }

  void Give(LayerGeom* block, std::size_t records) noexcept {
    static_assert(std::is_trivially_destructible_v<LayerGeom>);
    const std::size_t k = records - 1;
    const std::lock_guard lock(lock_);
    free_[k] = std::construct_at(reinterpret_cast<TFreeBlock*>(block), TFreeBlock{free_[k]});
    freeCount_[k].fetch_add(1, std::memory_order_relaxed);
  }

 private:
  struct TFreeBlock {
    TFreeBlock* Next;
  };
  // What one thread takes records from without the lock: a piece of a slab, and blocks from
  // the free lists taken a batch at a time. Several threads lay out subtrees of one tree at
  // once, and a lock for each of millions of records had them queue; a thread that ends
  // leaves at most a piece and a batch unused.
  struct TLane {
    std::byte* Next = nullptr;
    std::size_t Left = 0;
    std::array<TFreeBlock*, 2> Free{};
  };
  static TLane& Lane() {
    thread_local constinit TLane lane;
    return lane;
  }

  // A piece holds a layout's run of the children of a folder of very many (4096, see
  // LayoutRings), so that the records of a folder of millions lie in long stretches of its
  // children's order, and the threads that lay them out take the lock once a run: with pieces
  // of 682 records, the first layout of ten million files took 300 ms instead of 120, and each
  // of its frames 62 ms instead of 46.
  static constexpr std::size_t kSlabBytes = 43690 * sizeof(LayerGeom);  // just under 4 MiB
  static constexpr std::size_t kLaneBytes = 4369 * sizeof(LayerGeom);   // a tenth of it
  static constexpr std::size_t kFreeBatch = 256;
  static constexpr std::size_t kLine = 64;
  // The stretch: what a plan reaches, in slabs of 4 MiB.
  static constexpr std::size_t kSlabPages = std::size_t{1} << 22;
  static constexpr std::size_t kStretchBytes = std::size_t{4} << 30;
  static_assert(kSlabBytes <= kSlabPages);
  static_assert(kStretchBytes <= kGeometryReach, "a plan reaches every record of the stretch");

  // A new piece for `lane`, with room for `bytes` at least. Pieces are cut in whole records
  // from a slab that starts on a cache line, so each record spans two lines, never three.
  void CutLane(TLane& lane, std::size_t bytes);

  // Up to a batch of free blocks of size k + 1 into `lane`.
  void TakeFreeBlocks(TLane& lane, std::size_t k);
  // The next slab of the stretch; null when there is none to be had. Its pages come when the
  // records are first written, as any memory's do. (No huge pages asked for: where the system
  // makes them by compacting memory on the spot, a layout could stall for a tenth of a second.)
  std::byte* ReservedSlab();

  bool stretchTried_ = false;
  std::byte* stretch_ = nullptr;
  std::size_t stretchUsed_ = 0;
  static_assert(alignof(LayerGeom) >= alignof(TFreeBlock));

  std::mutex lock_;
  std::vector<std::unique_ptr<std::byte[]>> slabs_;
  std::byte* next_ = nullptr;
  std::size_t left_ = 0;
  std::array<TFreeBlock*, 2> free_{};
  // The free lists' lengths, read without the lock: a thread only asks for a batch when some
  // block may be there.
  std::array<std::atomic<std::size_t>, 2> freeCount_{};
};

// Never destroyed: trees that outlive static destruction (a window torn down late) still give
// their records back. The slabs stay reachable, so leak checkers stay quiet.
inline TGeometryPool& GeometryPool() {
  alignas(TGeometryPool) static std::byte storage[sizeof(TGeometryPool)];
  static TGeometryPool* const pool = std::construct_at(reinterpret_cast<TGeometryPool*>(storage));
  return *pool;
}

}  // namespace orrery
