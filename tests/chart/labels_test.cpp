// Labels on the rings: where the placement puts a label (inside along or across, outside with
// a leader, nowhere), its geometry against plain references, and the whole chart's labels read
// through TChart: apart, anchored in their segments, readable against the frame's pixels, gone
// in transitions and with labels off.
#include "chart/Labels.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "chart/Chart.h"
#include "chart/Colors.h"
#include "chart/SizeText.h"
#include "find/Filter.h"
#include "support/RandomTree.h"
#include "tree/HandBuilt.h"

namespace orrery {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kCx = 400, kCy = 200;  // the centre of the cases' rings, in an 800 x 400 box

TLabelMetrics FixedMetrics() {
  // Six pixels a byte, twelve a line: the cases below are worked out by hand in these.
  return {[](const std::string& text) { return 6.0 * static_cast<double>(text.size()); }, 12};
}

TLabelSegment Segment(double inner, double outer, double start, double end) {
  TLabelSegment s;
  s.Centre = {kCx, kCy};
  s.Where = {inner, outer, start, end};
  s.Color = 0xFF3060C0;
  s.Name = "docs";
  s.Size = "1.0 MiB";
  return s;
}

TEST(LabelPlacement, EachSegmentGetsTheLabelItsShapeAndRoomAllow) {
  struct TCase {
    const char* What;
    TLabelSegment Seg;
    bool Background;  // what the frame holds outside the rings
    bool Placed;
    TLabelKind Kind;
  };
  const TCase cases[] = {
      {"a wide ring segment: along the arc", Segment(100, 140, 0.3, 1.3), true, true,
       TLabelKind::Along},
      {"a long narrow spoke: across the ring", Segment(50, 190, 1.0, 1.25), true, true,
       TLabelKind::Across},
      {"a pie wide enough", Segment(0, 150, 2.0, 3.5), true, true, TLabelKind::Along},
      {"too thin for text: outside, with a leader", Segment(100, 140, 0.40, 0.45), true, true,
       TLabelKind::Outside},
      {"too thin, no background room outside: none", Segment(100, 140, 0.40, 0.45), false, false,
       TLabelKind::Outside},
      {"too thin on the left: outside there", Segment(100, 140, 3.0, 3.05), true, true,
       TLabelKind::Outside},
      {"no sweep: none", Segment(100, 140, 1.0, 1.0), true, false, TLabelKind::Outside},
      {"no ring: none", Segment(140, 140, 0.3, 1.3), true, false, TLabelKind::Outside},
      {"not a number: none", Segment(100, std::nan(""), 0.3, 1.3), true, false,
       TLabelKind::Outside},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TLabelScene scene;
    scene.BoxWidth = 2 * kCx;
    scene.BoxHeight = 2 * kCy;
    scene.OuterRadius[0] = 140;
    scene.Background = [&](const TLabelBox&) { return c.Background; };
    const std::vector<TLabelPlacement> labels =
        PlaceLabels(std::span(&c.Seg, 1), FixedMetrics(), scene);
    ASSERT_EQ(labels.size(), c.Placed ? 1u : 0u);
    if (!c.Placed) continue;
    const TLabelPlacement& p = labels[0];
    EXPECT_EQ(p.Kind, c.Kind);
    EXPECT_TRUE(PointInSector(p.Anchor, c.Seg.Centre, c.Seg.Where));
    if (p.Kind == TLabelKind::Outside) {
      EXPECT_EQ(p.Lines, std::vector<std::string>{"docs  1.0 MiB"});
      const double reach = std::hypot(p.LeaderTo.X - kCx, p.LeaderTo.Y - kCy);
      EXPECT_GE(reach, 140 + kLeaderGap - 1e-9);
      for (const TLabelPoint& corner : p.Box.Corners()) {
        EXPECT_GE(std::hypot(corner.X - kCx, corner.Y - kCy), 140);
        // Right of the leader's end on the right of the chart, left of it on the left.
        EXPECT_EQ(corner.X >= p.LeaderTo.X - 1e-9, std::cos(c.Seg.Where.StartAngle) > 0);
      }
    } else {
      EXPECT_TRUE(BoxInSector(p.Box, c.Seg.Centre, c.Seg.Where, kLabelMargin));
    }
  }
}

TEST(LabelPlacement, LabelsKeepOffEachOtherAndTheMarkerAndTheLargestComeFirst) {
  // Eight thin neighbours whose leaders all want the same room, and a wide segment with the
  // focus marker where its label would sit.
  std::vector<TLabelSegment> segs;
  for (int i = 0; i < 8; ++i) {
    segs.push_back(Segment(100, 140, 0.40 + 0.01 * i, 0.405 + 0.01 * i));
    segs.back().Where.EndAngle += 0.0001 * i;  // the last the largest
    segs.back().Name = "t" + std::to_string(i);
  }
  segs.push_back(Segment(100, 140, 2.0, 3.0));
  TLabelScene scene;
  scene.BoxWidth = 2 * kCx;
  scene.BoxHeight = 2 * kCy;
  scene.OuterRadius[0] = 140;
  const TLabelPoint mid{kCx + 120 * std::cos(2.5), kCy - 120 * std::sin(2.5)};
  scene.KeepOff.push_back({mid, 5, 5, 0});
  const std::vector<TLabelPlacement> labels = PlaceLabels(segs, FixedMetrics(), scene);
  ASSERT_GE(labels.size(), 2u);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    EXPECT_FALSE(BoxesOverlap(labels[i].Box, scene.KeepOff[0]));
    for (std::size_t j = i + 1; j < labels.size(); ++j)
      EXPECT_FALSE(BoxesOverlap(labels[i].Box, labels[j].Box)) << i << " " << j;
  }
  EXPECT_EQ(labels[0].Node, segs[8].Node);
  const auto placed = [&](const std::string& name) {
    return std::any_of(labels.begin(), labels.end(),
                       [&](const TLabelPlacement& p) { return p.Lines[0].starts_with(name); });
  };
  EXPECT_TRUE(placed("t7")) << "the largest thin one goes outside first";
}

TEST(LabelColors, TextKeepsItsContrastOnEveryColourDimmedOrNot) {
  std::mt19937 gen(11);
  for (int i = 0; i < 2000; ++i) {
    const TColor32 behind = 0xFF000000u | (gen() & 0xFFFFFFu);
    for (const bool dimmed : {false, true}) {
      TColor32 text = 0, halo = 0;
      LabelColors(behind, dimmed, text, halo);
      EXPECT_GE(ContrastRatio(text, behind), kLeastContrast) << std::hex << behind;
      EXPECT_GE(ContrastRatio(halo, text), kLeastContrast);
      if (dimmed) {
        TColor32 plain = 0, unused = 0;
        LabelColors(behind, false, plain, unused);
        EXPECT_LE(ContrastRatio(text, behind), ContrastRatio(plain, behind));
      }
    }
  }
  EXPECT_NEAR(ContrastRatio(0xFFFFFFFF, 0xFF000000), 21, 1e-9);
  EXPECT_NEAR(ContrastRatio(0xFF777777, 0xFFFFFFFF), 4.48, 0.01);  // WCAG's own example
}

// The plain references: a convex polygon clipped by another, and points sampled in a box.
std::vector<TLabelPoint> Clip(std::vector<TLabelPoint> poly, const std::array<TLabelPoint, 4>& by) {
  for (std::size_t e = 0; e < 4 && !poly.empty(); ++e) {
    const TLabelPoint a = by[e], b = by[(e + 1) % 4];
    const auto side = [&](TLabelPoint p) {
      return (b.X - a.X) * (p.Y - a.Y) - (b.Y - a.Y) * (p.X - a.X);
    };
    std::vector<TLabelPoint> out;
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const TLabelPoint p = poly[i], q = poly[(i + 1) % poly.size()];
      const double sp = side(p), sq = side(q);
      if (sp >= 0) out.push_back(p);
      if ((sp >= 0) != (sq >= 0)) {
        const double t = sp / (sp - sq);
        out.push_back({p.X + t * (q.X - p.X), p.Y + t * (q.Y - p.Y)});
      }
    }
    poly = std::move(out);
  }
  return poly;
}

double PolygonArea(const std::vector<TLabelPoint>& poly) {
  double twice = 0;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const TLabelPoint p = poly[i], q = poly[(i + 1) % poly.size()];
    twice += p.X * q.Y - q.X * p.Y;
  }
  return std::fabs(twice) / 2;
}

TLabelBox RandomBox(std::mt19937& gen) {
  std::uniform_real_distribution<double> pos(0, 100), half(0.5, 30), angle(-kPi, kPi);
  return {{pos(gen), pos(gen)}, half(gen), half(gen), angle(gen)};
}

TEST(LabelGeometry, OverlapsAndContainmentAgreeWithPlainReferences) {
  std::mt19937 gen(5);
  int overlapping = 0, contained = 0;
  for (int i = 0; i < 4000; ++i) {
    const TLabelBox a = RandomBox(gen), b = RandomBox(gen);
    // Corners go clockwise on screen: the clip keeps what lies right of each edge.
    const auto corners = b.Corners();
    const auto ac = a.Corners();
    const double area = PolygonArea(Clip({ac.begin(), ac.end()}, corners));
    if (area > 1e-6) {
      EXPECT_TRUE(BoxesOverlap(a, b)) << i;
    } else if (area == 0) {
      EXPECT_FALSE(BoxesOverlap(a, b)) << i;
    }
    overlapping += area > 1e-6;

    // A box said to lie in a sector has every sampled point in it, the margin kept.
    std::uniform_real_distribution<double> r(0, 60), span(0.05, 2 * kPi), start(-7, 7);
    const double inner = gen() % 4 == 0 ? 0 : r(gen);
    const Sector s{inner, inner + 5 + r(gen), 0, 0};
    Sector sector = s;
    sector.StartAngle = start(gen);
    sector.EndAngle = sector.StartAngle + span(gen);
    const TLabelPoint centre{50, 50};
    TLabelBox box = a;
    box.HalfWidth /= 3;
    box.HalfHeight /= 3;
    if (!BoxInSector(box, centre, sector, kLabelMargin)) continue;
    ++contained;
    Sector shrunk = sector;
    shrunk.InnerRadius = inner > 0 ? inner + kLabelMargin - 1e-9 : 0;
    shrunk.OuterRadius -= kLabelMargin - 1e-9;
    const auto bc = box.Corners();
    for (int u = 0; u <= 20; ++u)
      for (int v = 0; v <= 20; ++v) {
        const double fu = u / 20.0, fv = v / 20.0;
        const TLabelPoint p{bc[0].X + fu * (bc[1].X - bc[0].X) + fv * (bc[3].X - bc[0].X),
                            bc[0].Y + fu * (bc[1].Y - bc[0].Y) + fv * (bc[3].Y - bc[0].Y)};
        ASSERT_TRUE(PointInSector(p, centre, shrunk)) << i << " " << u << " " << v;
      }
  }
  EXPECT_GT(overlapping, 400);
  EXPECT_GT(contained, 100);
}

// ---- the whole chart -----------------------------------------------------------------------

constexpr int kBoxWidth = 638;  // the window's paint box
constexpr int kBoxHeight = 500;

class ChartLabels : public ::testing::TestWithParam<double> {
 protected:
  // Text needs fonts, and fonts an application: one for the whole run of these tests.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "orrery_chart_tests";
    static char* argv[] = {name, nullptr};
    static const std::unique_ptr<QGuiApplication> app =
        QGuiApplication::instance() != nullptr ? nullptr
                                               : std::make_unique<QGuiApplication>(argc, argv);
  }
  static std::unique_ptr<TFolderTree> Tree() {
    auto tree = std::make_unique<TFolderTree>();
    testing::BuildRandomTree(*tree, 23, 30000);
    for (TTreeElement& c : tree->Root().Children()) c.Color |= 0xFF000000u;
    return tree;
  }
  void Open(TChart& chart) {
    const double ratio = GetParam();
    const auto device = [&](int v) { return static_cast<std::int32_t>(std::ceil(v * ratio)); };
    chart.Resize({kBoxWidth, kBoxHeight, device(kBoxWidth), device(kBoxHeight), ratio});
    inputs_.BoxWidth = kBoxWidth;
    inputs_.BoxHeight = kBoxHeight;
    chart.ShowTree(Tree(), inputs_);
    Settle(chart);
    // The busiest folder in the detail rings.
    TTreeElement* largest = &chart.Root();
    for (TTreeElement& c : chart.Root().Children())
      if (c.IsFolder() && (largest == &chart.Root() || c.Count() > largest->Count())) largest = &c;
    chart.Focus(largest, inputs_);
    Settle(chart);
  }
  void Settle(TChart& chart) {
    for (int i = 0; i < 40; ++i) chart.Tick(back_);
  }
  // The frame as the layers composite it, without labels.
  TBitmap32 Frame(const TChart& chart) {
    TBitmap32 frame;
    frame.Assign(chart.LayerBitmap(kMainLayer));
    if (chart.View().DetailRoot != nullptr) chart.LayerBitmap(kDetailLayer).DrawTo(frame);
    return frame;
  }
  static bool Same(const TBitmap32& a, const TBitmap32& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
      for (int x = 0; x < a.Width(); ++x)
        if ((a.Pixel(x, y) | 0xFF000000u) != (b.Pixel(x, y) | 0xFF000000u)) return false;
    return true;
  }
  // Every label: apart from the others, anchored in its segment, its text readable against
  // every pixel of the frame behind its box.
  void ExpectSoundLabels(const TChart& chart, std::size_t least = 12) {
    const std::vector<TLabelPlacement>& labels = chart.Labels();
    EXPECT_GE(labels.size(), least);
    const TBitmap32 frame = Frame(chart);
    const double ratio = GetParam();
    for (std::size_t i = 0; i < labels.size(); ++i) {
      const TLabelPlacement& p = labels[i];
      SCOPED_TRACE(p.Lines[0]);
      for (std::size_t j = i + 1; j < labels.size(); ++j)
        EXPECT_FALSE(BoxesOverlap(p.Box, labels[j].Box)) << labels[j].Lines[0];
      const TPoint c = chart.View().Centre[static_cast<std::size_t>(p.Layer)];
      EXPECT_TRUE(
          PointInSector(p.Anchor, {double(c.X), double(c.Y)}, p.Node->Geometry(p.Layer).Current));
      // The device pixels whose centre lies in the box.
      double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
      for (const TLabelPoint& k : p.Box.Corners()) {
        left = std::min(left, k.X);
        right = std::max(right, k.X);
        top = std::min(top, k.Y);
        bottom = std::max(bottom, k.Y);
      }
      const double cs = std::cos(p.Box.Angle), sn = std::sin(p.Box.Angle);
      double worst = 21;
      int seen = 0;
      for (int y = std::max(0, int(top * ratio));
           y < std::min(frame.Height(), int(bottom * ratio) + 1); ++y)
        for (int x = std::max(0, int(left * ratio));
             x < std::min(frame.Width(), int(right * ratio) + 1); ++x) {
          const double dx = (x + 0.5) / ratio - p.Box.Centre.X,
                       dy = (y + 0.5) / ratio - p.Box.Centre.Y;
          if (std::fabs(dx * cs + dy * sn) > p.Box.HalfWidth ||
              std::fabs(-dx * sn + dy * cs) > p.Box.HalfHeight)
            continue;
          ++seen;
          worst = std::min(worst, ContrastRatio(p.Text, frame.Pixel(x, y) | 0xFF000000u));
        }
      EXPECT_GT(seen, 0);
      EXPECT_GE(worst, kLeastContrast);
    }
  }

  TViewInputs inputs_;
  TBitmap32 back_;
};

TEST_P(ChartLabels, AtRestTheLabelsAreApartAnchoredAndReadableAndOffLeavesTheLayersPixels) {
  TChart chart(TChartOptions{.Threads = 2});
  chart.ShowLabels(true);
  Open(chart);
  ExpectSoundLabels(chart);
  EXPECT_FALSE(Same(back_, Frame(chart))) << "the labels are drawn";
  const bool outside = std::any_of(chart.Labels().begin(), chart.Labels().end(),
                                   [](const auto& p) { return p.Kind == TLabelKind::Outside; });
  EXPECT_TRUE(outside);

  // A find: the labels of what it dims are dimmed, and still readable.
  TParsedFilter parsed = ParseFilter("n1*", 46000);
  ASSERT_TRUE(parsed.Filter);
  chart.Find(parsed.Filter);
  chart.FinishFind();
  Settle(chart);
  ExpectSoundLabels(chart);
  EXPECT_TRUE(std::any_of(chart.Labels().begin(), chart.Labels().end(),
                          [](const auto& p) { return p.Dimmed && p.Text != 0xFFFFFFFFu; }));
  chart.Find(nullptr);
  Settle(chart);

  // A transition shows none, its final frame brings them back.
  chart.Up(inputs_);
  chart.Tick(back_);
  EXPECT_TRUE(chart.Labels().empty());
  Settle(chart);
  EXPECT_FALSE(chart.Labels().empty());

  // The other modes, their detail rings round the main ones or inside them.
  TTreeElement* focus = &chart.Root().Children()[0];
  for (TTreeElement& c : chart.Root().Children())
    if (c.Count() > focus->Count()) focus = &c;
  chart.Focus(focus, inputs_);
  for (const std::int32_t mode : {kModeDetailOutside, kModeDetailInside}) {
    SCOPED_TRACE(mode);
    inputs_.ModeIndex = mode;
    chart.Relayout(inputs_);
    Settle(chart);
    ExpectSoundLabels(chart, 3);
  }

  chart.ShowLabels(false);
  chart.Tick(back_);
  EXPECT_TRUE(chart.Labels().empty());
  EXPECT_TRUE(Same(back_, Frame(chart)));
}

TEST_P(ChartLabels, ThePlansListPlacesWhatTheWholeWalkPlaces) {
  // The frame plan's wide nodes stand in for a walk of the whole tree: the same labels.
  std::vector<std::vector<TLabelPlacement>> found;
  for (const bool plainWalk : {false, true}) {
    TChart chart(TChartOptions{.Threads = 2, .PlainWalk = plainWalk});
    chart.ShowLabels(true);
    Open(chart);
    found.push_back(chart.Labels());
  }
  ASSERT_EQ(found[0].size(), found[1].size());
  for (std::size_t i = 0; i < found[0].size(); ++i) {
    EXPECT_EQ(found[0][i].Lines, found[1][i].Lines);
    EXPECT_EQ(found[0][i].Kind, found[1][i].Kind);
    EXPECT_DOUBLE_EQ(found[0][i].Box.Centre.X, found[1][i].Box.Centre.X);
  }
}

TEST_P(ChartLabels, UnderTheChangeColoursTheSizeIsTheChange) {
  TChart chart(TChartOptions{.Threads = 2});
  chart.ShowLabels(true);
  Open(chart);
  // The baseline: the same tree with every file of the first folder a byte smaller.
  auto before = Tree();
  for (TTreeElement& top : before->Root().Children()) {
    if (!top.IsFolder()) continue;
    std::vector<TTreeElement*> open{&top};
    while (!open.empty()) {
      TTreeElement* f = open.back();
      open.pop_back();
      for (TTreeElement& c : f->Children()) {
        if (c.IsFolder()) open.push_back(&c);
        if (!c.IsFolder() && c.Size > 0) --c.Size;
      }
    }
    break;
  }
  SumTotals(before->Root());
  chart.SetBaseline(std::move(before), 0);
  while (chart.Continue()) {
  }
  chart.Recolor(kColorChange, 0);
  while (chart.Continue()) {
  }
  Settle(chart);
  ASSERT_FALSE(chart.Labels().empty());
  int grown = 0;
  for (const TLabelPlacement& p : chart.Labels()) {
    std::string text;
    for (const std::string& line : p.Lines) text += line + "\n";
    const bool change = text.find("unchanged") != std::string::npos ||
                        text.find(" +") != std::string::npos ||
                        text.find("\n+") != std::string::npos;
    EXPECT_TRUE(change) << text;
    grown += text.find('+') != std::string::npos;
  }
  EXPECT_GT(grown, 0);
  EXPECT_EQ(SizeChangeText(242381).toStdString(), "+236.7 KiB");
  EXPECT_EQ(SizeChangeText(-300).toStdString(), "\u2212300 bytes");
  EXPECT_EQ(SizeChangeText(INT64_MIN).toStdString(), "\u22128.0 EiB");
}

INSTANTIATE_TEST_SUITE_P(Scales, ChartLabels, ::testing::Values(1.0, 2.0));

}  // namespace
}  // namespace orrery
