// Labels on a real tree at rest, in the window's default paint box (638 x 500, "Angular
// Detail", 3 main and 10 detail rings): how many there are, whether they keep their promises
// (apart, anchored in their segments, 4.5:1 against the frame's pixels behind them), and what
// placing them costs, on the root's view and on the busiest detail view (the folder with the
// most entries below the root focused), at device pixel ratios 1 and 2; and a tick that
// redraws the final frames with labels and without.
//   orrery-labels-figures PATH...
// Needs no display: it runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "chart/Chart.h"
#include "chart/Labels.h"
#include "tree/Collation.h"
#include "tree/Random.h"
#include "tree/Scan.h"

namespace orrery {
namespace {

constexpr int kWidth = 638, kHeight = 500;

void Settle(TChart& chart, TBitmap32& back) {
  for (int i = 0; i < 4000; ++i) {
    chart.Tick(back);
    const auto& t = chart.View().Transition;
    if (t[0].Idle() && t[1].Idle() && !chart.Continue()) break;
  }
  chart.Tick(back);
}

struct TFigures {
  std::size_t Labels = 0, Outside = 0, Overlaps = 0, Unanchored = 0;
  double WorstContrast = 21;
  double BestMs = 0, MedianMs = 0;
  double TickWithMs = 0, TickWithoutMs = 0;
};

TFigures Measure(TChart& chart, double ratio) {
  TFigures f;
  const std::vector<TLabelPlacement>& labels = chart.Labels();
  TBitmap32 frame;
  frame.Assign(chart.LayerBitmap(kMainLayer));
  if (chart.View().DetailRoot != nullptr) chart.LayerBitmap(kDetailLayer).DrawTo(frame);
  f.Labels = labels.size();
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const TLabelPlacement& p = labels[i];
    f.Outside += p.Kind == TLabelKind::Outside;
    for (std::size_t j = i + 1; j < labels.size(); ++j)
      f.Overlaps += BoxesOverlap(p.Box, labels[j].Box);
    const TPoint c = chart.View().Centre[static_cast<std::size_t>(p.Layer)];
    f.Unanchored +=
        !PointInSector(p.Anchor, {double(c.X), double(c.Y)}, p.Node->Geometry(p.Layer).Current);
    const double cs = std::cos(p.Box.Angle), sn = std::sin(p.Box.Angle);
    for (int y = 0; y < frame.Height(); ++y)
      for (int x = 0; x < frame.Width(); ++x) {
        const double dx = (x + 0.5) / ratio - p.Box.Centre.X;
        const double dy = (y + 0.5) / ratio - p.Box.Centre.Y;
        if (std::fabs(dx * cs + dy * sn) > p.Box.HalfWidth ||
            std::fabs(-dx * sn + dy * cs) > p.Box.HalfHeight)
          continue;
        f.WorstContrast =
            std::min(f.WorstContrast, ContrastRatio(p.Text, frame.Pixel(x, y) | 0xFF000000u));
      }
  }
  std::vector<double> ms;
  for (int run = 0; run < 31; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<TLabelPlacement> placed = chart.PlaceLabels(frame);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
    if (placed.size() != labels.size()) std::printf("  (placed %zu again)\n", placed.size());
  }
  std::sort(ms.begin(), ms.end());
  f.BestMs = ms.front();
  f.MedianMs = ms[ms.size() / 2];
  // A tick that redraws the final frames, with the labels placed and drawn over them and
  // without: the least of a few of each, alternated.
  TBitmap32 back;
  f.TickWithMs = f.TickWithoutMs = 1e300;
  for (int run = 0; run < 9; ++run) {
    for (const bool on : {false, true}) {
      chart.ShowLabels(!on);
      chart.Tick(back);
      chart.ShowLabels(on);
      const auto start = std::chrono::steady_clock::now();
      chart.Tick(back);
      const double took =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      double& best = on ? f.TickWithMs : f.TickWithoutMs;
      best = std::min(best, took);
    }
  }
  return f;
}

void Print(const char* view, double ratio, const TFigures& f) {
  std::printf(
      "  %-22s ratio %.0f: %3zu labels (%2zu outside), %zu overlapping pairs, %zu anchors "
      "outside their segment, worst contrast %.2f:1, placing %.3f ms (median %.3f); a final "
      "tick %.2f ms with them, %.2f ms without\n",
      view, ratio, f.Labels, f.Outside, f.Overlaps, f.Unanchored, f.WorstContrast, f.BestMs,
      f.MedianMs, f.TickWithMs, f.TickWithoutMs);
}

void Figures(const char* path) {
  auto tree = std::make_unique<TFolderTree>();
  ScanFolder(*tree, path, ProgramRandom(), UserCollator(), TScanOptions{});
  std::printf("%s: %lld entries\n", path, static_cast<long long>(tree->Root().Count()));
  TChart chart;
  chart.ShowLabels(true);
  TViewInputs inputs;  // the window's defaults
  inputs.BoxWidth = kWidth;
  inputs.BoxHeight = kHeight;
  for (const double ratio : {1.0, 2.0}) {
    const auto device = [&](int v) { return static_cast<std::int32_t>(std::ceil(v * ratio)); };
    chart.Resize({kWidth, kHeight, device(kWidth), device(kHeight), ratio});
    if (ratio == 1.0) chart.ShowTree(std::move(tree), inputs);
    chart.Up(inputs);
    chart.Up(inputs);
    TBitmap32 back;
    Settle(chart, back);
    Print("root", ratio, Measure(chart, ratio));
    TTreeElement* busiest = nullptr;
    for (TTreeElement& c : chart.Root().Children())
      if (c.IsFolder() && (busiest == nullptr || c.Count() > busiest->Count())) busiest = &c;
    if (busiest == nullptr) continue;
    chart.Focus(busiest, inputs);
    Settle(chart, back);
    Print("busiest detail view", ratio, Measure(chart, ratio));
  }
}

}  // namespace
}  // namespace orrery

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: orrery-labels-figures PATH...\n");
    return 2;
  }
  for (int i = 1; i < argc; ++i) orrery::Figures(argv[i]);
  return 0;
}
