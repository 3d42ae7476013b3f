#include "chart/FrameRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "chart/LayerRenderer.h"
#include "chart/RenderWorkers.h"
#include "render/Rasterisers.h"

namespace orrery {

namespace {

// Subtrees of at most this many entries, or a share of the tree's entries when that is
// larger, become one walk task; smaller ones than kMinTaskEntries are walked where they are
// met, since a task costs more than walking a few nodes.
constexpr std::int64_t kTaskEntries = 4096;
constexpr std::int64_t kTasksPerThread = 24;
constexpr std::int64_t kMinTaskEntries = 64;
// Bands per thread: enough for the threads to even out uneven rows, few enough that shapes
// crossing a band edge (set up once per band) stay rare.
constexpr int kBandsPerThread = 4;
constexpr int kMinBandRows = 16;

// One recorded shape: its polygon is points [first, first + count) of its chunk. Rows
// [rowFirst, rowEnd) hold every row the fill can touch.
struct RecordedShape {
  std::uint32_t first, count;
  TColor32 color;
  bool antialias;
  int rowFirst, rowEnd;
};

// The shapes of one stretch of the walk, in drawing order: either one of the plan's subtrees,
// walked as a task, or a stretch of the calling thread's walk between two such subtrees.
struct Chunk {
  std::size_t subtree = kWholePlan;
  std::vector<RecordedShape> shapes;
  TArrayOfFixedPoint points;
};

// First pixel row (or column) whose centre is at or after v (16.16), clamped to [0, limit].
int FirstCentreAtOrAfter(TFixed v, int limit) {
  const std::int64_t i = (std::int64_t{v} + FixedOne / 2 - 1) >> 16;  // ceil(v - 0.5)
  return static_cast<int>(std::clamp<std::int64_t>(i, 0, limit));
}

}  // namespace

struct TFrameRenderer::Impl {
  explicit Impl(unsigned threads) : workers(threads) {}

  TRenderWorkers workers;
  std::vector<std::unique_ptr<Chunk>> chunks;  // kept between frames for their memory
  std::size_t chunksUsed = 0;
  std::vector<Chunk*> order;  // the frame's chunks in drawing order
  std::vector<Chunk*> tasks;  // the chunks that are subtrees to walk
  // One plan per layer: a tick draws both, and each stays good over a whole transition.
  std::array<TLayerPlan, 2> plans;

  // A chunk for the frame, not yet in its drawing order.
  Chunk& MakeChunk(std::size_t subtree) {
    if (chunksUsed == chunks.size()) chunks.push_back(std::make_unique<Chunk>());
    Chunk& c = *chunks[chunksUsed++];
    c.subtree = subtree;
    c.shapes.clear();
    c.points.clear();
    return c;
  }
  // The next chunk in drawing order.
  Chunk& NewChunk(std::size_t subtree) {
    Chunk& c = MakeChunk(subtree);
    order.push_back(&c);
    return c;
  }
};

namespace {

// Records the polygons DrawBezierPath would fill, with the thread's own path scratch.
class RecordingPainter : public TSegmentPainter {
 public:
  RecordingPainter(Chunk* chunk, int width, int height, double pixelRatio)
      : chunk_(chunk), width_(width), height_(height), pixelRatio_(pixelRatio) {}

  void RecordInto(Chunk* chunk) { chunk_ = chunk; }

  void Pie(TFixedPoint centre, TFixed radius, double startAngle, double endAngle, TColor32 color,
           std::int32_t style) override {
    if (MissesCentres(centre, 0, radius, startAngle, endAngle, style)) return;
    BuildPiePath(centre, radius, radius, startAngle, endAngle, path_);
    Record(color, style);
  }
  void RingSegment(TFixedPoint centre, TFixed innerRadius, TFixed outerRadius, double startAngle,
                   double endAngle, TColor32 color, std::int32_t style) override {
    if (MissesCentres(centre, innerRadius, outerRadius, startAngle, endAngle, style)) return;
    BuildRingSegmentPath(centre, innerRadius, innerRadius, outerRadius, outerRadius, startAngle,
                         endAngle, path_);
    Record(color, style);
  }

 private:
  Chunk* chunk_;

  // Most of a big frame's shapes are grey slivers too thin to hold a pixel centre; without
  // anti-aliasing those light nothing, and knowing it costs far less than their polygons.
  bool MissesCentres(TFixedPoint centre, TFixed inner, TFixed outer, double startAngle,
                     double endAngle, std::int32_t style) const {
    return (style & StyleAntialias) == 0 &&
           RingSegmentMissesCentres(centre, inner, outer, startAngle, endAngle, width_, height_,
                                    pixelRatio_);
  }

  void Record(TColor32 color, std::int32_t style) {
    // Alpha 0 draws nothing, nor does a polygon of fewer than three points.
    if ((color >> 24) == 0) return;
    if (!BezierPolygon(path_, width_, height_, polygon_, pixelRatio_) || polygon_.size() < 3)
      return;
    TFixed minX = polygon_[0].X, maxX = minX, minY = polygon_[0].Y, maxY = minY;
    for (const TFixedPoint& p : polygon_) {
      minX = std::min(minX, p.X);
      maxX = std::max(maxX, p.X);
      minY = std::min(minY, p.Y);
      maxY = std::max(maxY, p.Y);
    }
    const bool antialias = (style & StyleAntialias) != 0;
    int rowFirst, rowEnd;
    if (antialias) {
      // Every pixel the polygon touches gets its share of coverage.
      rowFirst = static_cast<int>(std::clamp<std::int64_t>(minY >> 16, 0, height_));
      rowEnd = static_cast<int>(
          std::clamp<std::int64_t>((std::int64_t{maxY} + FixedOne - 1) >> 16, 0, height_));
    } else {
      // Only pixels whose centre lies inside are lit: a polygon whose box holds no pixel
      // centre draws nothing.
      rowFirst = FirstCentreAtOrAfter(minY, height_);
      rowEnd = FirstCentreAtOrAfter(maxY, height_);
      if (FirstCentreAtOrAfter(minX, width_) >= FirstCentreAtOrAfter(maxX, width_)) return;
    }
    if (rowFirst >= rowEnd) return;
    chunk_->shapes.push_back(RecordedShape{static_cast<std::uint32_t>(chunk_->points.size()),
                                           static_cast<std::uint32_t>(polygon_.size()), color,
                                           antialias, rowFirst, rowEnd});
    chunk_->points.insert(chunk_->points.end(), polygon_.begin(), polygon_.end());
  }

  const int width_, height_;
  const double pixelRatio_;
  TArrayOfFixedPoint path_, polygon_;
};

void FillRows(const TPixelRows& pixels, int rowFirst, int rowEnd, TColor32 color) {
  for (int y = rowFirst; y < rowEnd; ++y) {
    std::uint32_t* line = pixels.Bits + static_cast<std::size_t>(y) * pixels.Stride;
    std::fill(line, line + pixels.Width, color);
  }
}

}  // namespace

TFrameRenderer::TFrameRenderer(unsigned threads) : impl_(std::make_unique<Impl>(threads)) {}

TFrameRenderer::~TFrameRenderer() = default;

unsigned TFrameRenderer::ThreadCount() const {
  return impl_->workers.ThreadCount();
}

void TFrameRenderer::Limit(unsigned threads) {
  impl_->workers.Limit(threads);
}

void TFrameRenderer::Run(std::size_t count, const std::function<void(std::size_t)>& task) {
  impl_->workers.Run(count, [&](std::size_t i, unsigned) { task(i); });
}

namespace {

// The bands a bitmap of `height` rows is cut into for `threads` threads: count and rows each.
std::pair<int, int> Bands(int height, unsigned threads) {
  const int bands =
      std::clamp(height / kMinBandRows, 1, static_cast<int>(threads) * kBandsPerThread);
  return {bands, (height + bands - 1) / bands};
}

}  // namespace

void TFrameRenderer::Composite(TBitmap32& back, const TBitmap32& main, const TBitmap32* detail) {
  back.SetSize(main.Width(), main.Height());
  back.DrawMode = main.DrawMode;
  back.OuterColor = main.OuterColor;
  if (back.Empty()) return;
  const TPixelRows rows = back.Rows();  // here, before the threads share the rows
  const auto [bands, rowsPerBand] = Bands(rows.Height, impl_->workers.ThreadCount());
  impl_->workers.Run(static_cast<std::size_t>(bands), [&](std::size_t band, unsigned) {
    const int rowFirst = static_cast<int>(band) * rowsPerBand;
    const int rowEnd = std::min(rows.Height, rowFirst + rowsPerBand);
    TBitmap32::CompositeRows(main, detail, rows, rowFirst, rowEnd);
  });
}

void TFrameRenderer::DrawLayer(TBitmap32Ex& bitmap, TTreeElement& element, TPoint centre,
                               std::int32_t depth, std::int32_t layer, double t, bool anglesFirst,
                               std::int32_t levelLimit, bool clear, TColor32 clearColor,
                               const TSegmentTint* tint, bool remainders) {
  if (&bitmap.Rasteriser() != &DefaultRasteriser()) {
    if (clear) bitmap.Clear(clearColor);
    TBitmapSegmentPainter painter(bitmap);
    orrery::DrawLayer(element, centre, depth, layer, t, anglesFirst, levelLimit, painter, tint,
                      remainders);
    return;
  }
  Impl& impl = *impl_;
  impl.chunksUsed = 0;
  impl.order.clear();
  impl.tasks.clear();
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  const double pixelRatio = bitmap.PixelRatio;
  const unsigned threads = impl.workers.ThreadCount();

  // 1. The walk, from the layer's plan (made anew when the tree or the walk changed): the
  // top here, the subtrees it hands over on all threads.
  const std::int64_t taskEntries =
      std::max(kTaskEntries, element.Count / (kTasksPerThread * std::int64_t{threads}));
  TLayerPlan& plan = impl.plans[layer == kMainLayer ? 0 : 1];
  const TLayerPlan::TKey key{&element, depth, layer, levelLimit, taskEntries, GeometryEpoch()};
  if (!plan.Follows(key)) {
    PlanLayer(
        element, depth, layer, levelLimit,
        [&](const TTreeElement& folder) {
          return folder.Count >= kMinTaskEntries && folder.Count <= taskEntries;
        },
        taskEntries, plan,
        [&](std::size_t count, const std::function<void(std::size_t)>& task) {
          impl.workers.Run(count, [&](std::size_t i, unsigned) { task(i); });
        });
  }
  if (!plan.Recorded) {
    // Records too far apart to write down: the plain walk, on this thread.
    if (clear) bitmap.Clear(clearColor);
    TBitmapSegmentPainter painter(bitmap);
    orrery::DrawLayer(element, centre, depth, layer, t, anglesFirst, levelLimit, painter, tint,
                      remainders);
    return;
  }
  // The plan's subtrees are known before the walk reaches them: they are drawn at once with
  // the walk around them (task 0, the longest, handed out first), which puts their chunks in
  // its order where it meets them. The walk reads the last record of each subtree it passes,
  // From and To alone, which the subtree's task leaves as they are.
  for (std::size_t k = 0; k < plan.Subtrees.size(); ++k) impl.tasks.push_back(&impl.MakeChunk(k));
  bool followed = true;
  impl.workers.Run(1 + impl.tasks.size(), [&](std::size_t i, unsigned) {
    if (i == 0) {
      RecordingPainter spine(&impl.NewChunk(kWholePlan), width, height, pixelRatio);
      followed = DrawPlannedLayer(
          plan, kWholePlan, centre, layer, t, anglesFirst, spine,
          [&](std::size_t k) {
            impl.order.push_back(impl.tasks[k]);
            spine.RecordInto(&impl.NewChunk(kWholePlan));
          },
          tint, remainders);
      return;
    }
    Chunk& chunk = *impl.tasks[i - 1];
    RecordingPainter painter(&chunk, width, height, pixelRatio);
    DrawPlannedLayer(plan, chunk.subtree, centre, layer, t, anglesFirst, painter, {}, tint,
                     remainders);
  });
  if (!followed) {  // made just now for this epoch: only a plan without entries gets here
    if (clear) bitmap.Clear(clearColor);
    TBitmapSegmentPainter painter(bitmap);
    orrery::DrawLayer(element, centre, depth, layer, t, anglesFirst, levelLimit, painter, tint,
                      remainders);
    return;
  }

  // 2. The fill, band by band.
  if (bitmap.Empty()) return;
  const TPixelRows pixels = bitmap.Rows();  // here, before the threads share the rows
  const auto [bands, rowsPerBand] = Bands(height, threads);
  impl.workers.Run(static_cast<std::size_t>(bands), [&](std::size_t band, unsigned) {
    const int rowFirst = static_cast<int>(band) * rowsPerBand;
    const int rowEnd = std::min(height, rowFirst + rowsPerBand);
    if (rowFirst >= rowEnd) return;
    if (clear) FillRows(pixels, rowFirst, rowEnd, clearColor);
    for (const Chunk* chunk : impl.order) {
      for (const RecordedShape& s : chunk->shapes) {
        if (s.rowEnd <= rowFirst || s.rowFirst >= rowEnd) continue;
        const std::span<const TFixedPoint> polygon(chunk->points.data() + s.first, s.count);
        FillPolygonRows(pixels, polygon, s.color, TPolyFillMode::pfAlternate, s.antialias, rowFirst,
                        rowEnd);
      }
    }
  });
}

}  // namespace orrery
