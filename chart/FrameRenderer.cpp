#include "chart/FrameRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <tuple>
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
struct TRecordedShape {
  std::uint32_t first, count;
  TColor32 color;
  bool antialias;
  int rowFirst, rowEnd;
};

// The shapes of one stretch of the walk, in drawing order: either one of the plan's subtrees,
// walked as a task, or a stretch of the calling thread's walk between two such subtrees.
struct TChunk {
  std::size_t subtree = kWholePlan;
  std::vector<TRecordedShape> shapes;
  TArrayOfFixedPoint points;
};

// First pixel row (or column) whose centre is at or after v (16.16), clamped to [0, limit].
int FirstCentreAtOrAfter(TFixed v, int limit) {
  const std::int64_t i = (std::int64_t{v} + kFixedOne / 2 - 1) >> 16;  // ceil(v - 0.5)
  return static_cast<int>(std::clamp<std::int64_t>(i, 0, limit));
}

}  // namespace

struct TFrameRenderer::Impl {
  explicit Impl(unsigned threads) : workers(threads) {}

  TRenderWorkers workers;
  // What one layer's frame keeps while it is drawn: its own chunks, so that the walks of both
  // layers can take theirs at once.
  struct TWork {
    std::vector<std::unique_ptr<TChunk>> chunks;  // kept between frames for their memory
    std::size_t chunksUsed = 0;
    std::vector<TChunk*> order;  // the frame's chunks in drawing order
    std::vector<TChunk*> tasks;  // the chunks that are subtrees to walk
    const TLayerFrame* frame = nullptr;
    bool followed = true;
    TPixelRows pixels{};
    int bands = 0, rowsPerBand = 0;

    // A chunk for the frame, not yet in its drawing order.
    TChunk& MakeChunk(std::size_t subtree) {
      if (chunksUsed == chunks.size()) chunks.push_back(std::make_unique<TChunk>());
      TChunk& c = *chunks[chunksUsed++];
      c.subtree = subtree;
      c.shapes.clear();
      c.points.clear();
      return c;
    }
    // The next chunk in drawing order.
    TChunk& NewChunk(std::size_t subtree) {
      TChunk& c = MakeChunk(subtree);
      order.push_back(&c);
      return c;
    }
  };
  std::array<TWork, 2> work;  // per layer
  // One plan per layer: a tick draws both, and each stays good over a whole transition.
  std::array<TLayerPlan, 2> plans;
};

namespace {

// Records the polygons DrawBezierPath would fill, with the thread's own path scratch.
class TRecordingPainter : public TSegmentPainter {
 public:
  TRecordingPainter(TChunk* chunk, int width, int height, double pixelRatio)
      : chunk_(chunk), width_(width), height_(height), pixelRatio_(pixelRatio) {}

  void RecordInto(TChunk* chunk) { chunk_ = chunk; }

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
  TChunk* chunk_;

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
          std::clamp<std::int64_t>((std::int64_t{maxY} + kFixedOne - 1) >> 16, 0, height_));
    } else {
      // Only pixels whose centre lies inside are lit: a polygon whose box holds no pixel
      // centre draws nothing.
      rowFirst = FirstCentreAtOrAfter(minY, height_);
      rowEnd = FirstCentreAtOrAfter(maxY, height_);
      if (FirstCentreAtOrAfter(minX, width_) >= FirstCentreAtOrAfter(maxX, width_)) return;
    }
    if (rowFirst >= rowEnd) return;
    chunk_->shapes.push_back(TRecordedShape{static_cast<std::uint32_t>(chunk_->points.size()),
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

TParallelFor TFrameRenderer::Threads(bool everyThread) {
  return [&workers = impl_->workers, everyThread](std::size_t count,
                                                  const std::function<void(std::size_t)>& task) {
    workers.Run(
        count, [&](std::size_t i, unsigned) { task(i); }, everyThread);
  };
}

namespace {

// The bands a bitmap of `height` rows is cut into for `threads` threads: count and rows each.
std::pair<int, int> Bands(int height, unsigned threads) {
  const int bands =
      std::clamp(height / kMinBandRows, 1, static_cast<int>(threads) * kBandsPerThread);
  return {bands, (height + bands - 1) / bands};
}

}  // namespace

const TLayerPlan* TFrameRenderer::Plan(std::int32_t layer) const {
  const TLayerPlan& plan = impl_->plans[layer == kMainLayer ? 0 : 1];
  return plan.Current() ? &plan : nullptr;
}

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
  const TLayerFrame frame{&bitmap,     &element,   centre, depth,      layer, t,
                          anglesFirst, levelLimit, clear,  clearColor, tint,  remainders};
  DrawLayers({&frame, 1});
}

namespace {

// The plain walk on the calling thread, for a frame the threads cannot draw.
void DrawPlainly(const TFrameRenderer::TLayerFrame& f) {
  if (f.Clear) f.Bitmap->Clear(f.ClearColor);
  TBitmapSegmentPainter painter(*f.Bitmap);
  orrery::DrawLayer(*f.Element, f.Centre, f.Depth, f.Layer, f.T, f.AnglesFirst, f.LevelLimit,
                    painter, f.Tint, f.Remainders);
}

}  // namespace

void TFrameRenderer::DrawLayers(std::span<const TLayerFrame> frames) {
  // Each layer keeps one frame's work at a time: two frames of one layer go one after another.
  for (std::size_t i = 1; i < frames.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if ((frames[i].Layer == kMainLayer) != (frames[j].Layer == kMainLayer)) continue;
      for (const TLayerFrame& f : frames) DrawLayers({&f, 1});
      return;
    }
  }
  Impl& impl = *impl_;
  const unsigned threads = impl.workers.ThreadCount();
  std::vector<Impl::TWork*> drawn;  // the frames the threads draw
  for (const TLayerFrame& f : frames) {
    if (&f.Bitmap->Rasteriser() != &DefaultRasteriser()) {
      DrawPlainly(f);
      continue;
    }
    const std::size_t L = f.Layer == kMainLayer ? 0 : 1;
    Impl::TWork& w = impl.work[L];
    w.chunksUsed = 0;
    w.order.clear();
    w.tasks.clear();
    w.frame = &f;
    w.followed = true;
    // The layer's plan, made anew when the tree or the walk changed.
    const std::int64_t taskEntries =
        std::max(kTaskEntries, f.Element->Count() / (kTasksPerThread * std::int64_t{threads}));
    TLayerPlan& plan = impl.plans[L];
    const TLayerPlan::TKey key{f.Element,    f.Depth,     f.Layer,
                               f.LevelLimit, taskEntries, GeometryEpoch()};
    if (!plan.Follows(key)) {
      PlanLayer(
          *f.Element, f.Depth, f.Layer, f.LevelLimit,
          [&](const TTreeElement& folder) {
            return folder.Count() >= kMinTaskEntries && folder.Count() <= taskEntries;
          },
          taskEntries, plan, Threads());
    }
    if (!plan.Recorded) {  // records too far apart to write down
      DrawPlainly(f);
      continue;
    }
    for (std::size_t k = 0; k < plan.Subtrees.size(); ++k) w.tasks.push_back(&w.MakeChunk(k));
    drawn.push_back(&w);
  }
  if (drawn.empty()) return;

  // 1. The walks. The plan's subtrees are known before the walk reaches them: they are drawn
  // at once with the walk around them (the first tasks, the longest, handed out first), which
  // puts their chunks in its order where it meets them. The walk reads the last record of
  // each subtree it passes, From and To alone, which the subtree's task leaves as they are.
  std::vector<std::pair<Impl::TWork*, std::size_t>> walks;  // kWholePlan: the walk around
  for (Impl::TWork* w : drawn) walks.emplace_back(w, kWholePlan);
  for (Impl::TWork* w : drawn)
    for (std::size_t k = 0; k < w->tasks.size(); ++k) walks.emplace_back(w, k);
  impl.workers.Run(walks.size(), [&](std::size_t i, unsigned) {
    Impl::TWork& w = *walks[i].first;
    const TLayerFrame& f = *w.frame;
    const TLayerPlan& plan = impl.plans[f.Layer == kMainLayer ? 0 : 1];
    const int width = f.Bitmap->Width(), height = f.Bitmap->Height();
    const double ratio = f.Bitmap->PixelRatio;
    if (walks[i].second == kWholePlan) {
      TRecordingPainter spine(&w.NewChunk(kWholePlan), width, height, ratio);
      w.followed = DrawPlannedLayer(
          plan, kWholePlan, f.Centre, f.Layer, f.T, f.AnglesFirst, spine,
          [&](std::size_t k) {
            w.order.push_back(w.tasks[k]);
            spine.RecordInto(&w.NewChunk(kWholePlan));
          },
          f.Tint, f.Remainders);
      return;
    }
    TChunk& chunk = *w.tasks[walks[i].second];
    TRecordingPainter painter(&chunk, width, height, ratio);
    DrawPlannedLayer(plan, chunk.subtree, f.Centre, f.Layer, f.T, f.AnglesFirst, painter, {},
                     f.Tint, f.Remainders);
  });

  // 2. The fills, band by band.
  std::vector<std::pair<Impl::TWork*, int>> bands;
  for (Impl::TWork* w : drawn) {
    const TLayerFrame& f = *w->frame;
    if (!w->followed) {  // a plan made just now for this epoch that has no entries
      DrawPlainly(f);
      continue;
    }
    if (f.Bitmap->Empty()) continue;
    w->pixels = f.Bitmap->Rows();  // here, before the threads share the rows
    std::tie(w->bands, w->rowsPerBand) = Bands(w->pixels.Height, threads);
    for (int band = 0; band < w->bands; ++band) bands.emplace_back(w, band);
  }
  impl.workers.Run(bands.size(), [&](std::size_t i, unsigned) {
    const Impl::TWork& w = *bands[i].first;
    const TLayerFrame& f = *w.frame;
    const int rowFirst = bands[i].second * w.rowsPerBand;
    const int rowEnd = std::min(w.pixels.Height, rowFirst + w.rowsPerBand);
    if (rowFirst >= rowEnd) return;
    if (f.Clear) FillRows(w.pixels, rowFirst, rowEnd, f.ClearColor);
    for (const TChunk* chunk : w.order) {
      for (const TRecordedShape& s : chunk->shapes) {
        if (s.rowEnd <= rowFirst || s.rowFirst >= rowEnd) continue;
        const std::span<const TFixedPoint> polygon(chunk->points.data() + s.first, s.count);
        FillPolygonRows(w.pixels, polygon, s.color, TPolyFillMode::pfAlternate, s.antialias,
                        rowFirst, rowEnd);
      }
    }
  });
}

}  // namespace orrery
