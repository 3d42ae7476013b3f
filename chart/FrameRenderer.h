// One layer frame drawn by several threads, pixel for pixel as DrawLayer draws it through a
// TBitmapSegmentPainter on one thread.
//
// A frame goes in two steps:
//  1. The walk, from the layer's plan (TLayerPlan): the walk written down once (by the threads,
//     for a big one) and followed by every frame until the geometry epoch moves (a layout, a
//     removal, a new tree) or the walk's element, depth or level limit change. Each folder
//     subtree below a size limit is a task, and so is the top of the walk around them; the
//     threads follow them all at once, each interpolating and writing Current of its own
//     nodes only and recording the flattened polygons of its shapes in drawing order. A subtree's
//     shapes are self-contained (grey runs never cross a folder), so putting the recordings back in
//     walk order gives the frame's shape list. Slivers that hold no pixel centre are left out of
//     frames without anti-aliasing before their polygons are built: they light nothing.
//  2. The fill. The bitmap is cut into bands of whole rows; each thread fills whole bands,
//     drawing every recorded shape that reaches the band, in the frame's order, into the
//     band's rows only (FillPolygonRows), so overlaps come out as on one thread.
// Every Current and every pixel is the same as the single-threaded walk gives, for any
// thread count. A bitmap whose rasteriser is not the default one (tests that record calls)
// is drawn by the plain walk on the calling thread.
//
// Threads: the renderer owns its TRenderWorkers (joined when it is destroyed), the
// recording buffers and one plan per layer, which it keeps between frames (a plan takes four
// bytes per node the walk visits). One frame at a time, from the owner's
// thread; the tree and the bitmap must not be touched elsewhere while a frame is drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "chart/LayerPlan.h"
#include "layout/ViewState.h"
#include "render/G32_Interface.h"
#include "tree/TreeElement.h"

namespace orrery {

class TSegmentTint;

class TFrameRenderer {
 public:
  // threads: how many threads draw, the caller included; 0 takes the machine's core count.
  explicit TFrameRenderer(unsigned threads = 0);
  ~TFrameRenderer();
  TFrameRenderer(const TFrameRenderer&) = delete;
  TFrameRenderer& operator=(const TFrameRenderer&) = delete;

  unsigned ThreadCount() const;
  // At most `threads` of them draw from now on (0: all of them).
  void Limit(unsigned threads);
  // The threads for work between frames (layouts, snapshots, plans), good while the renderer
  // lives: a call runs task(i) for every i in [0, count) on them and returns once all are
  // done; the first exception a task throws comes back there. With `everyThread`, on all of
  // them whatever Limit says: for the work of a moment (a layout), which costs the threads
  // the same whatever their number, and the window less on more of them.
  TParallelFor Threads(bool everyThread = false);

  // DrawLayer(element, centre, depth, layer, t, anglesFirst, levelLimit, painter) with a
  // TBitmapSegmentPainter on `bitmap`. With clear, the bitmap is first filled with
  // clearColor (TBitmap32::Clear), by the same threads, band by band. The tint, when given,
  // as DrawLayer takes it.
  void DrawLayer(TBitmap32Ex& bitmap, TTreeElement& element, TPoint centre, std::int32_t depth,
                 std::int32_t layer, double t, bool anglesFirst, std::int32_t levelLimit,
                 bool clear, TColor32 clearColor, const TSegmentTint* tint = nullptr,
                 bool remainders = false);

  // One layer's frame as DrawLayer takes it; the bitmap, the element and the tint are not
  // owned.
  struct TLayerFrame {
    TBitmap32Ex* Bitmap = nullptr;
    TTreeElement* Element = nullptr;
    TPoint Centre;
    std::int32_t Depth = 1, Layer = 0;
    double T = 0;
    bool AnglesFirst = false;
    std::int32_t LevelLimit = 0;
    bool Clear = false;
    TColor32 ClearColor = 0;
    const TSegmentTint* Tint = nullptr;
    bool Remainders = false;
  };
  // Frames of separate layers (a tick's main and detail frames), each drawn as DrawLayer
  // draws it: the walks of all of them share the threads, and then their fills.
  void DrawLayers(std::span<const TLayerFrame> frames);

  // What the tick's compositing does, band by band on the threads: `back` becomes a copy of
  // `main` (size, pixels, draw mode, outer colour), then `detail`, unless null, is drawn over
  // it by its draw mode. A back buffer of the same size keeps its memory.
  void Composite(TBitmap32& back, const TBitmap32& main, const TBitmap32* detail);

  // The plan the last frame of `layer` followed, while it is still good to follow (see
  // TLayerPlan::Current); null otherwise. Its WideNodes are every segment of that frame that
  // may be wider than a thin run. Good until the next frame of the layer.
  const TLayerPlan* Plan(std::int32_t layer) const;

  struct Impl;  // the workers and the recording buffers; opaque

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace orrery
