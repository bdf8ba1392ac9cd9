// Marker coupling across the traces of a channel: the three copy passes,
// the union of markers with the active trace's positions first, traces of
// another transform state left alone, coupled deletion, the alignment.
#include <string>
#include <vector>

#include "trace/MarkerTestSupport.h"

using marker_test::MarkerTest;

namespace {

class MarkerCouplingTest : public MarkerTest {
 protected:
  void SetUp() override {
    MarkerTest::SetUp();
    List->AddMeasurement(0, 0, 0, 0);
    List->AddMeasurement(0, 0, 0, 0);
    for (int32_t k = 0; k < 3; ++k) SetValues(k, [k](int i) { return 0.1 * i * (k + 1); });
    List->SetActive(0);
    View.Log.clear();
  }

  // Marker positions of trace k by number (-1: the reference).
  std::vector<double> Positions(int32_t k) {
    std::vector<double> p;
    for (int32_t n = 0; n < Markers(k).GetCount(); ++n) p.push_back(Markers(k).FindMarker(n)->RelativeX);
    if (Markers(k).EnableReference) p.push_back(Markers(k).GetReference()->RelativeX);
    return p;
  }
  void Place(int32_t k, std::vector<double> positions) {
    AddMarkers(static_cast<int32_t>(positions.size()), k);
    for (size_t n = 0; n < positions.size(); ++n) Marker(static_cast<int32_t>(n), k).SetPosition(positions[n]);
  }
};

using P = std::vector<double>;

TEST_F(MarkerCouplingTest, SwitchingOnGivesEveryTraceTheUnionActivePositionsFirst) {
  struct Case {
    const char* what;
    int32_t active;
    P t0, t1, t2;
    P expected;
  };
  const std::vector<Case> cases = {
      // Markers only other traces have take the place of the last of them.
      {"active first", 0, {0.1}, {0.2, 0.3}, {0.4, 0.5, 0.6}, {0.1, 0.5, 0.6}},
      {"active in the middle", 1, {0.1, 0.7, 0.8}, {0.2}, {0.4, 0.5}, {0.2, 0.5, 0.8}},
      {"active last", 2, {0.1, 0.7}, {0.9, 0.3, 0.35}, {0.6}, {0.6, 0.3, 0.35}},
      {"active without markers", 0, {}, {0.2, 0.3}, {0.4}, {0.4, 0.3}},
  };
  for (const Case& c : cases) {
    SetUp();
    List->SetActive(c.active);
    Place(0, c.t0);
    Place(1, c.t1);
    Place(2, c.t2);
    List->SetMarkerCouple(true);
    for (int32_t k = 0; k < 3; ++k) {
      const P got = Positions(k);
      ASSERT_EQ(got.size(), c.expected.size()) << c.what << " trace " << k;
      for (size_t n = 0; n < got.size(); ++n) EXPECT_NEAR(got[n], c.expected[n], 1e-12) << c.what << " " << k << "/" << n;
    }
  }
}

TEST_F(MarkerCouplingTest, AMoveOnTheActiveTraceMovesTheSameMarkerEverywhere) {
  Place(0, {0.2, 0.4});
  List->SetMarkerCouple(true);
  View.Log.clear();
  Marker(1, 0).SetPosition(0.9);
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(Marker(1, k).RelativeX, 0.9, 1e-12) << k;
    EXPECT_NEAR(Marker(0, k).RelativeX, 0.2, 1e-12) << k;
    EXPECT_NEAR(Marker(1, k).Argument, 280.0, 1e-9) << k;
    EXPECT_DOUBLE_EQ(Marker(1, k).Value, Trace(k).InterpolateValue(280.0)) << k;
  }
  // One change event per list that moved, the moving list's last.
  EXPECT_EQ(View.Count("change:markers0"), 1);
  EXPECT_EQ(View.Count("change:markers1"), 1);
  EXPECT_EQ(View.Count("change:markers2"), 1);
  // Adding a marker or the reference adds it everywhere.
  ASSERT_TRUE(Markers(0).AddMarker());
  Markers(0).SetEnableReference(true);
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(Markers(k).GetCount(), 3) << k;
    EXPECT_TRUE(Markers(k).EnableReference) << k;
  }
}

TEST_F(MarkerCouplingTest, TracesOfAnotherTransformStateAreLeftAlone) {
  Trace(2).SetEnableTransform(true);
  ASSERT_TRUE(Trace(2).EnableTransform);
  Place(2, {0.7});
  Place(0, {0.1, 0.2});
  List->SetMarkerCouple(true);
  EXPECT_EQ(Positions(1), (P{0.1, 0.2}));
  EXPECT_EQ(Positions(2), (P{0.7}));
  Markers(0).SetActiveMarker(0);
  Markers(0).DeleteActive();
  EXPECT_EQ(Markers(1).GetCount(), 1);
  EXPECT_EQ(Markers(2).GetCount(), 1);
}

TEST_F(MarkerCouplingTest, DeletionFollowsAcrossTheCoupledTraces) {
  Place(0, {0.1, 0.2, 0.3});
  List->SetMarkerCouple(true);
  Markers(0).SetEnableReference(true);
  Marker(15, 0).SetPosition(0.65);
  for (int32_t k = 1; k < 3; ++k) Markers(k).SetActiveMarker(2);
  Markers(0).SetActiveMarker(1);
  Markers(0).DeleteActive();
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(Positions(k), (P{0.1, 0.3, 0.65})) << k;
    EXPECT_EQ(Marker(1, k).Tag, 1) << k;
  }
  EXPECT_EQ(Markers(1).ActiveMarker, 2);  // only the deleted number moves the active one
  // Deleting the active reference takes exactly the references.
  Markers(0).SetActiveMarker(15);
  Markers(0).DeleteActive();
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_FALSE(Markers(k).EnableReference) << k;
    EXPECT_EQ(Positions(k), (P{0.1, 0.3})) << k;
  }
  // Without coupling a deletion stays on its trace.
  List->SetMarkerCouple(false);
  Markers(0).DeleteActive();
  EXPECT_EQ(Markers(0).GetCount(), 1);
  EXPECT_EQ(Markers(1).GetCount(), 2);
}

// Trimming removes the highest numbers on every coupled trace, whichever
// marker is active on any of them; the others and the references stay.
TEST_F(MarkerCouplingTest, TrimmingRemovesTheHighestMarkersOnEveryCoupledTrace) {
  Place(0, {0.1, 0.2, 0.3, 0.4});
  List->SetMarkerCouple(true);
  Markers(0).SetEnableReference(true);
  Marker(15, 0).SetPosition(0.65);
  Markers(0).SetActiveMarker(0);
  Markers(1).SetActiveMarker(3);
  Markers(2).SetActiveMarker(15);
  Markers(0).TrimTo(2);
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(Positions(k), (P{0.1, 0.2, 0.65})) << k;
    EXPECT_TRUE(Markers(k).EnableReference) << k;
  }
  EXPECT_EQ(Markers(0).ActiveMarker, 0);
  EXPECT_EQ(Markers(1).ActiveMarker, 1);
  EXPECT_EQ(Markers(2).ActiveMarker, 15);
}

TEST_F(MarkerCouplingTest, SwitchingOffRemovesAHorizontalAlignment) {
  struct Case {
    int32_t align;
    int32_t after;
  };
  for (const Case& c : {Case{1, 2}, Case{0, 0}, Case{2, 2}}) {
    List->SetMarkerCouple(true);
    View.Align = c.align;
    View.Log.clear();
    List->SetMarkerCouple(false);
    EXPECT_EQ(View.Align, c.after) << c.align;
    EXPECT_EQ(View.Log.back(), "change:list") << c.align;
    EXPECT_EQ(View.Count("repaint"), 1) << c.align;
  }
  View.Log.clear();
  List->SetMarkerCouple(false);
  EXPECT_TRUE(View.Log.empty());
}

TEST_F(MarkerCouplingTest, ANewTraceTakesTheCoupledMarkers) {
  Place(0, {0.3, 0.6});
  List->SetMarkerCouple(true);
  List->AddMeasurement(0, 0, 0, 0);
  EXPECT_EQ(Positions(3), (P{0.3, 0.6}));
}

}  // namespace
