// The line's points, count, widths and colours as a curve widget writes
// them; bad indices; scene settings.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/ui/line_renderer.h"

namespace {

// The line component is driven directly, without a canvas: points, widths and colours go in
// through setters or a scene, and come back through getters or as a mesh. Setters that really
// change something raise a version number and leave the vertices dirty until a rebuild turns the
// points into a strip, two vertices per distinct point. Mesh checks therefore call the rebuild
// after every edit and before reading vertices.
TEST(LineRenderer, PointsFollowTheCountAndEveryChangeIsSeen) {
  Engine engine;
  auto line = SceneObject::Create("Line")->AddComponent<LineRenderer>();
  EXPECT_EQ(line->PositionCount(), 0);
  line->SetPositionCount(3);
  line->SetPosition(1, {10, 20, 0});
  line->SetPosition(2, {30, 5, 0});
  EXPECT_EQ(line->GetPosition(0), (Vec3{0, 0, 0})) << "new points start at the origin";
  EXPECT_EQ(line->GetPosition(1), (Vec3{10, 20, 0}));
  line->SetPositionCount(2);
  EXPECT_EQ(line->Positions(), (std::vector<Vec3>{{0, 0, 0}, {10, 20, 0}})) << "the last point dropped";
  EXPECT_THROW(line->SetPosition(2, {}), std::out_of_range);
  EXPECT_THROW((void)line->GetPosition(-1), std::out_of_range);
  EXPECT_THROW(line->SetPositionCount(-1), std::invalid_argument);

  // Taken after the edits above, so the two calls below, which write values already held, must
  // leave it as it is.
  const auto version = line->Version();
  line->SetPosition(1, {10, 20, 0});
  line->SetWidth(LineRenderer::kDefaultWidth);
  EXPECT_EQ(line->Version(), version) << "nothing changed";
  // One width sets both ends, while the end colour leaves the start colour at its default white.
  line->SetWidth(4);
  line->SetEndColor({1, 0, 0, 1});
  EXPECT_GT(line->Version(), version);
  EXPECT_EQ(line->StartWidth(), 4);
  EXPECT_EQ(line->EndWidth(), 4);
  EXPECT_EQ(line->StartColor(), ColorF::White());
  EXPECT_EQ(line->EndColor(), (ColorF{1, 0, 0, 1}));
}

// Vertices come in pairs, the even index left of the line's direction and the odd one right. At
// the corner the left normals (0, 1) and (-1, 0) combine to the offset (-1, 1), which puts the
// pair at (9, 1) and (11, -1).
TEST(LineRenderer, ItsMeshIsAStripWithMitredJoins) {
  Engine engine;
  auto line = SceneObject::Create("Line")->AddComponent<LineRenderer>();
  // A right angle, with a repeated point that has no direction.
  line->SetPositions({{0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {10, 10, 0}});
  line->SetWidth(2);
  line->Rebuild();
  const VertexStream& mesh = line->Mesh();
  // Fatal on failure, since the vertices 0 to 3 are read by index below.
  ASSERT_EQ(mesh.VertexCount(), 6u) << "two per distinct point";
  EXPECT_EQ(mesh.IndexCount(), 12u) << "two triangles per segment";
  auto at = [&](std::size_t i) { return mesh.GetVertex(i).position; };
  EXPECT_EQ(at(0), (Vec3{0, 1, 0})) << "left of the first segment, half a width out";
  EXPECT_EQ(at(1), (Vec3{0, -1, 0}));
  // The corner's mitre reaches the corner of the two edges: sqrt(2) half widths out.
  EXPECT_NEAR(at(2).x, 9, 1e-5f);
  EXPECT_NEAR(at(2).y, 1, 1e-5f);
  EXPECT_NEAR(at(3).x, 11, 1e-5f);
  EXPECT_NEAR(at(3).y, -1, 1e-5f);

  line->SetPositions({{0, 0, 0}, {10, 0, 0}, {0, 1, 0}});  // nearly back: the mitre is cut at kMaxMiter
  line->Rebuild();
  // Vertex 2 is the left side of the second point. The width is still 2, so half a width is 1 and
  // the distance equals the limit itself.
  const Vec3 out = line->Mesh().GetVertex(2).position - Vec3{10, 0, 0};
  EXPECT_NEAR(std::sqrt(out.x * out.x + out.y * out.y), LineRenderer::kMaxMiter, 1e-4f);
  line->SetPositionCount(1);
  EXPECT_TRUE(line->IsVerticesDirty()) << "every change rebuilds";
  // The mesh from the three-point line must be emptied here, not left standing.
  line->Rebuild();
  EXPECT_EQ(line->Mesh().VertexCount(), 0u) << "one point draws nothing";
}

TEST(LineRenderer, ComesFromASceneFile) {
  Engine engine;
  engine.GetScene().LoadFromJson(nlohmann::json::parse(R"({"objects": [{"name": "Curve", "components": [
      {"type": "LineRenderer", "settings": {"positions": [[0, 0, 0], [5, 6, 7]], "startWidth": 2, "endWidth": 0.5,
                                            "startColor": [0, 1, 0, 1]}}]}]})"),
                                 "line.json");
  auto line = SceneObject::Find("Curve")->GetComponent<LineRenderer>();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->PositionCount(), 2);
  EXPECT_EQ(line->GetPosition(1), (Vec3{5, 6, 7}));
  EXPECT_EQ(line->StartWidth(), 2);
  EXPECT_EQ(line->EndWidth(), 0.5f);
  EXPECT_EQ(line->StartColor(), (ColorF{0, 1, 0, 1}));

  // A string among the coordinates is valid JSON, so parsing succeeds. The library's own type
  // errors do not derive from std::runtime_error, so the loader has to report this as one itself.
  EXPECT_THROW(engine.GetScene().LoadFromJson(nlohmann::json::parse(R"({"objects": [{"name": "Bad", "components": [
      {"type": "LineRenderer", "settings": {"positions": [[0, "a", 0]]}}]}]})"),
                                              "bad.json"),
               std::runtime_error);
}

}  // namespace
