// The polygon image: corners and fan mesh for given weights, the capped
// refresh, the hit filter inside / outside / on the edges, and a textured
// radar chart rendered.
#include "widgets/polygon_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "../engine/present/golden.h"
#include "engine/engine.h"
#include "engine/present/software_renderer.h"
#include "engine/render/texture2d.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/ui/canvas.h"

namespace {

// A 200 x 100 polygon element centred on a 400 x 300 overlay canvas: local
// (0, 0) is the screen point (200, 150).
class Polygon : public ::testing::Test {
 protected:
  // Builds the canvas before its child and runs no frame. The tests that look at the mesh ask for
  // it through Mesh() instead of waiting for a Tick.
  Polygon() {
    Screen::SetSize(400, 300);
    auto canvasObject = SceneObject::Create("Canvas");
    canvasObject->AddComponent<Canvas>();
    object = SceneObject::Create("Radar", canvasObject);
    rect = object->AddComponent<RectTransform>();
    rect->SetSizeDelta({200, 100});
    polygon = object->AddComponent<PolygonImage>();
  }
  // Replaces the list through the reference the component hands out. Nothing here marks the
  // graphic dirty; Mesh() does that itself before it rebuilds.
  void Weights(std::vector<float> w) { polygon->edgeWeights.Weights() = std::move(w); }
  // Marks the vertices dirty first, so Rebuild() works from the weights as they are now, even when
  // they were changed in place since the last build.
  const VertexStream& Mesh() {
    polygon->SetVerticesDirty();
    polygon->Rebuild();
    return polygon->Mesh();
  }
  // Turns a point relative to the pivot into a screen point by adding (200, 150), for example (25,
  // 25) becomes (225, 175). This holds while the pivot stays on the screen's centre and one canvas
  // unit is one pixel.
  bool HitsLocal(Vec2 local) { return polygon->IsRaycastLocationValid({200 + local.x, 150 + local.y}, nullptr); }

  Engine engine;
  std::shared_ptr<SceneObject> object;
  std::shared_ptr<RectTransform> rect;
  std::shared_ptr<PolygonImage> polygon;
};

// Allows a small error in x and y, since corners come from trigonometry, but wants z to be exactly
// 0 because the mesh is flat.
void ExpectNear(Vec3 actual, Vec2 expected, const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
  EXPECT_EQ(actual.z, 0) << what;
}

// One row of the mesh table. The corners run from straight up towards the left, so with four
// weights corner 1 is on the negative x axis and corner 3 on the positive one.
struct MeshCase {
  const char* Name;
  std::vector<float> Weights;
  std::vector<Vec2> Corners;  // corner 0 .. n - 1
  friend void PrintTo(const MeshCase& c, std::ostream* os) { *os << c.Name; }
};

// Adds the parameter to the plain fixture by a second base, so Polygon itself can still serve the
// TEST_F cases.
class PolygonMesh : public Polygon, public ::testing::WithParamInterface<MeshCase> {};

// Triangle k is (origin, corner k + 1, corner k) on vertices 3k .. 3k + 2
// with uv (0,0) (0,1) (1,0).
TEST_P(PolygonMesh, FanOfOneTrianglePerCorner) {
  const MeshCase& c = GetParam();
  Weights(c.Weights);
  const VertexStream& mesh = Mesh();
  // The count comes from the expected corners, so a table row needs one corner for each weight.
  // The two size checks below are fatal because the loop would otherwise read past the end of a
  // short mesh.
  const std::size_t n = c.Corners.size();
  ASSERT_EQ(mesh.VertexCount(), 3 * n);
  ASSERT_EQ(mesh.Indices().size(), 3 * n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::string at = "triangle " + std::to_string(k);
    ExpectNear(mesh.GetVertex(3 * k).position, {0, 0}, at + " origin");
    // The remainder closes the fan: with n = 4 the last triangle, k = 3, takes corner (3 + 1) % 4
    // = 0 as its successor.
    ExpectNear(mesh.GetVertex(3 * k + 1).position, c.Corners[(k + 1) % n], at + " successor");
    ExpectNear(mesh.GetVertex(3 * k + 2).position, c.Corners[k], at + " corner");
    EXPECT_EQ(mesh.GetVertex(3 * k).uv0, (Vec4{0, 0, 0, 0})) << at;
    EXPECT_EQ(mesh.GetVertex(3 * k + 1).uv0, (Vec4{0, 1, 0, 0})) << at;
    EXPECT_EQ(mesh.GetVertex(3 * k + 2).uv0, (Vec4{1, 0, 0, 0})) << at;
    // Indices simply count up, so triangle 2 uses 6, 7 and 8. No vertex is shared between
    // triangles, which lets the same corner carry uv (1,0) in one triangle and (0,1) in the one
    // before.
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(mesh.Indices()[3 * k + i], 3 * k + i) << at;
  }
}

// Corners 1 and 2 of a triangle lie 120 degrees either side of straight up, so with R = 50 they
// are at x = 50 * 0.866 = 43.3 to each side and y = -25.
const float kSin60 = std::sqrt(3.0f) / 2;

INSTANTIATE_TEST_SUITE_P(
    Table, PolygonMesh,
    ::testing::Values(
        // R = min(200, 100) / 2 = 50: a diamond.
        MeshCase{"FourOnesAreADiamond", {1, 1, 1, 1}, {{0, 50}, {-50, 0}, {0, -50}, {50, 0}}},
        MeshCase{"HalfWeightsPullCorners1And3In", {1, 0.5f, 1, 0.5f}, {{0, 50}, {-25, 0}, {0, -50}, {25, 0}}},
        MeshCase{"ThreeCornersFromStraightUp", {1, 1, 1}, {{0, 50}, {-50 * kSin60, -25}, {50 * kSin60, -25}}},
        // A negative weight puts the corner across the centre.
        MeshCase{"NegativeWeightCrossesTheCentre", {1, -1, 1, 1}, {{0, 50}, {50, 0}, {0, -50}, {50, 0}}}),
    [](const ::testing::TestParamInfo<MeshCase>& row) { return std::string(row.param.Name); });

// Here -1 stands for no list at all and 0 for an empty one, two states that must draw alike.
// Vertices 0 and 2 are opposite corners, so checking them fixes the whole 200 x 100 rectangle
// around the centre.
TEST_F(Polygon, FewerThanThreeWeightsOrNoListDrawTheRectangle) {
  for (int n : {-1, 0, 1, 2}) {
    if (n < 0) polygon->edgeWeights.SetWeights(std::nullopt);
    else Weights(std::vector<float>(static_cast<std::size_t>(n), 1));
    const VertexStream& mesh = Mesh();
    ASSERT_EQ(mesh.VertexCount(), 4u) << n << " weights";
    ExpectNear(mesh.GetVertex(0).position, {-100, -50}, "lower-left");
    ExpectNear(mesh.GetVertex(2).position, {100, 50}, "upper-right");
  }
}

// 0.5 * 255 is 127.5, whose even neighbour is 128; 0.502 * 255 is about 128.01 and also gives 128;
// -0.2 is clamped to 0. The colour is stored in the vertices, so it is set before Mesh() builds
// them.
TEST_F(Polygon, VertexColourRoundsHalvesToEven) {
  Weights({1, 1, 1});
  polygon->SetColor({0.5f, 0.502f, -0.2f, 1});
  EXPECT_EQ(Mesh().GetVertex(4).color, (Rgba8{128, 128, 0, 255}));
}

TEST_F(Polygon, RefreshWeightsCapsAtOneAndRebuilds) {
  Weights({0, 0, 0, 0, 0.7f});
  // Builds once up front, so the vertices are no longer dirty and the flag checked below must come
  // from RefreshWeights().
  Mesh();
  // The cap works only upwards: 2 becomes 1, while -1 is kept as it is.
  polygon->RefreshWeights(2, -1, 0.3f, 1);
  EXPECT_EQ(polygon->edgeWeights.Weights(), (std::vector<float>{1, -1, 0.3f, 1, 0.7f})) << "entry 4 untouched";
  EXPECT_TRUE(polygon->IsVerticesDirty());
  EXPECT_TRUE(polygon->IsMaterialDirty());
  // With three entries the fourth value has no place to go, and the call throws instead of growing
  // the list.
  Weights({1, 1, 1});
  EXPECT_THROW(polygon->RefreshWeights(1, 1, 1, 1), std::out_of_range);
}

// Walks the lookup order from the bottom up: white with nothing set, then the material's texture,
// then the image's own, which wins over both.
TEST_F(Polygon, TextureFallsBackToTheMaterialsThenWhite) {
  EXPECT_EQ(polygon->MainTexture(), Texture2D::WhiteTexture());
  auto material = std::make_shared<Material>(Shader::Default());
  auto fromMaterial = std::make_shared<Texture2D>("m", 2, 2);
  material->SetMainTexture(fromMaterial);
  polygon->SetMaterial(material);
  EXPECT_EQ(polygon->MainTexture(), fromMaterial);
  auto own = std::make_shared<Texture2D>("own", 2, 2);
  // Clears the dirty state left by the earlier steps, so the check after SetTexture() shows the
  // effect of that call alone.
  polygon->Rebuild();
  polygon->SetTexture(own);
  EXPECT_EQ(polygon->MainTexture(), own);
  EXPECT_TRUE(polygon->IsVerticesDirty());
  polygon->Rebuild();
  polygon->SetTexture(own);
  EXPECT_FALSE(polygon->IsVerticesDirty()) << "the same texture again does nothing";
}

struct HitCase {
  const char* Name;
  std::vector<float> Weights;
  Vec2 Local;
  bool Hit;
  friend void PrintTo(const HitCase& c, std::ostream* os) { *os << c.Name; }
};

class PolygonHit : public Polygon, public ::testing::WithParamInterface<HitCase> {};

// Points are given relative to the centre. With four full weights a hit means |x| + |y| <= 50, so
// (25, 25) lies on the edge and (26, 25) just outside. With side weights of 0.5 the limit on the x
// axis drops to 25, which rejects -35 and accepts -20. An empty list takes no hit, although it
// still draws the rectangle.
TEST_P(PolygonHit, OnlyInsideTheFanEdgesIncluded) {
  Weights(GetParam().Weights);
  EXPECT_EQ(HitsLocal(GetParam().Local), GetParam().Hit);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PolygonHit,
    ::testing::Values(HitCase{"Centre", {1, 1, 1, 1}, {0, 0}, true},
                      HitCase{"InsideTheDiamond", {1, 1, 1, 1}, {10, 20}, true},
                      HitCase{"OnAnEdge", {1, 1, 1, 1}, {25, 25}, true},
                      HitCase{"OnACorner", {1, 1, 1, 1}, {0, 50}, true},
                      HitCase{"JustOutsideAnEdge", {1, 1, 1, 1}, {26, 25}, false},
                      HitCase{"InTheRectangleNotThePolygon", {1, 1, 1, 1}, {90, 40}, false},
                      HitCase{"InsideTheFullDiamondNotTheRadar", {1, 0.5f, 1, 0.5f}, {-35, 0}, false},
                      HitCase{"InsideTheRadar", {1, 0.5f, 1, 0.5f}, {-20, 0}, true},
                      HitCase{"NoWeightsNoHit", {}, {0, 0}, false},
                      HitCase{"OneWeightHasNoArea", {1}, {0, 10}, false},
                      // Two corners: slivers along the vertical axis, nothing of width.
                      HitCase{"TwoWeightsBesideTheAxis", {1, 1}, {1, 10}, false}),
    [](const ::testing::TestParamInfo<HitCase>& row) { return std::string(row.param.Name); });

// The size is unchanged, so R is still 50, but the fan is centred on the pivot, now the
// rectangle's lower-left corner. The mesh and the hit test must move together, or clicks would
// miss what is drawn.
TEST_F(Polygon, HitTestAndMeshFollowALowerLeftPivot) {
  rect->SetPivot({0, 0});
  Weights({1, 1, 1, 1});
  ExpectNear(Mesh().GetVertex(1).position, {-50, 0}, "centred on the pivot, not the rectangle");
  // The pivot stays at the screen point (200, 150); the rectangle now spans
  // (200, 150) - (400, 250).
  EXPECT_TRUE(HitsLocal({-20, 10})) << "left of the rectangle, in the polygon";
  // The rectangle covers 0..200 by 0..100 from the pivot, so the point is inside it, but 60 + 30 =
  // 90 is beyond the diamond's 50.
  EXPECT_FALSE(HitsLocal({60, 30})) << "in the rectangle, outside the polygon";
}

// The centre is a hit with these weights in the table above, so the refusal here can only come
// from the raycast flag.
TEST_F(Polygon, NotARaycastTargetTakesNoHit) {
  Weights({1, 1, 1, 1});
  polygon->SetRaycastTarget(false);
  EXPECT_FALSE(HitsLocal({0, 0}));
}

TEST_F(Polygon, DegenerateTriangleContainsNothing) {
  // The three points lie on one line and the tested point is on it, so a test that accepts edges
  // would let it through if zero area were not ruled out.
  EXPECT_FALSE(PolygonImage::IsInTriangle({0, 0}, {1, 1}, {2, 2}, {1, 1}));
  EXPECT_TRUE(PolygonImage::IsInTriangle({0, 0}, {0, 10}, {10, 0}, {5, 5})) << "on the hypotenuse";
}

// The weights sit one level down, under `m_Weights` inside `edgeWeights`, while `color` belongs to
// the base graphic. Text in place of the list must make loading throw.
TEST_F(Polygon, SceneFileSetsWeightsAndTheBaseGraphic) {
  const auto roots = engine.GetScene().LoadFromJson(
      nlohmann::json::parse(R"({"objects": [{"name": "C", "components": [{"type": "Canvas", "settings": {}}], "children": [
        {"name": "P", "components": [{"type": "RectTransform", "settings": {"sizeDelta": [100, 100]}},
          {"type": "PolygonImage", "settings": {"color": [1, 0, 0, 1], "edgeWeights": {"m_Weights": [1, 0.5, 1, 0.5, 1]}}}]}]}]})"),
      "inline");
  auto loaded = roots.front()->FindChild("P")->GetComponent<PolygonImage>();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->edgeWeights.Weights(), (std::vector<float>{1, 0.5f, 1, 0.5f, 1}));
  EXPECT_EQ(loaded->Color(), (ColorF{1, 0, 0, 1}));
  EXPECT_THROW(engine.GetScene().LoadFromJson(
                   nlohmann::json::parse(R"({"objects": [{"name": "Q", "components": [
                     {"type": "PolygonImage", "settings": {"edgeWeights": {"m_Weights": "many"}}}]}]})"),
                   "inline"),
               std::exception);
}

// A five-stat radar chart: a faint full pentagon behind the stats polygon,
// which is drawn with a gradient texture (blue at the centre of each fan
// triangle, red towards its own corner, green towards the next one).
TEST_F(Polygon, GoldenTexturedRadarChart) {
  // Replaces the fixture's screen and rectangle sizes before anything is drawn; the polygon's
  // radius becomes 180 / 2 = 90.
  Screen::SetSize(240, 200);
  rect->SetSizeDelta({180, 180});
  auto texture = std::make_shared<Texture2D>("gradient", 16, 16);
  // Red and green each run from 60 to 60 + 15 * 12 = 240, which fits a byte, and blue stays at
  // 220.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      texture->SetPixel(x, y, Rgba8{static_cast<std::uint8_t>(60 + x * 12), static_cast<std::uint8_t>(60 + (15 - y) * 12), 220, 255});
  polygon->SetTexture(texture);
  Weights({1, 0.8f, 0.55f, 0.9f, 0.65f});
  // Same parent and size as the stats polygon, so both share a centre and radius; with no weight
  // above 1 the stats stay within the faint pentagon.
  auto back = SceneObject::Create("Back", object->Parent());
  back->AddComponent<RectTransform>()->SetSizeDelta({180, 180});
  auto full = back->AddComponent<PolygonImage>();
  full->edgeWeights.Weights() = {1, 1, 1, 1, 1};
  full->SetColor({1, 1, 1, 0.2f});
  object->SetParent(back);  // children draw over their parent
  EXPECT_TRUE(MatchesGolden(SoftwareRenderer::Current().Render(), "widgets_polygon_radar"));
}

}  // namespace
