// The line's points, count, widths and colours as a curve widget writes
// them; bad indices; scene settings.
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/ui/line_renderer.h"

namespace {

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

  const auto version = line->Version();
  line->SetPosition(1, {10, 20, 0});
  line->SetWidth(LineRenderer::kDefaultWidth);
  EXPECT_EQ(line->Version(), version) << "nothing changed";
  line->SetWidth(4);
  line->SetEndColor({1, 0, 0, 1});
  EXPECT_GT(line->Version(), version);
  EXPECT_EQ(line->StartWidth(), 4);
  EXPECT_EQ(line->EndWidth(), 4);
  EXPECT_EQ(line->StartColor(), ColorF::White());
  EXPECT_EQ(line->EndColor(), (ColorF{1, 0, 0, 1}));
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

  EXPECT_THROW(engine.GetScene().LoadFromJson(nlohmann::json::parse(R"({"objects": [{"name": "Bad", "components": [
      {"type": "LineRenderer", "settings": {"positions": [[0, "a", 0]]}}]}]})"),
                                              "bad.json"),
               std::runtime_error);
}

}  // namespace
