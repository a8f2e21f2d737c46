#pragma once
// The list scene of tests/data/widgets/virtual_list_scene.json loaded into a
// fresh engine, driven as a finger drives it: pointer input through the
// EventSystem, one frame at a time with a chosen dt.
//
// The file: a 300 x 100 scroll view in the middle of a 1280 x 720 screen
// (x 490..790, y 310..410), clipping what it holds, whose content is a vertical VirtualList of 4 x 3
// cells of 100 x 50 with a 10 px row gap (a line is 60 px). The pool's four
// lines cover the view even while a fast glide moves the content a frame
// ahead of the list. An Edit changes the JSON before it is loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/ui/event_system.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "widgets/virtual_list.h"

// One m_kActiveItem call: which cell now shows which index.
struct Rebind {
  std::string Cell;
  int Index;
  bool operator==(const Rebind&) const = default;
};
inline void PrintTo(const Rebind& r, std::ostream* os) { *os << r.Cell << "->" << r.Index; }

// Cells i..i+count-1 of the pool showing indices first..first+count-1.
inline std::vector<Rebind> Line(int cell, int index, int count = 3) {
  std::vector<Rebind> line;
  for (int k = 0; k < count; ++k) line.push_back({"Cell" + std::to_string(cell + k), index + k});
  return line;
}
inline std::vector<Rebind> Lines(std::initializer_list<std::vector<Rebind>> lines) {
  std::vector<Rebind> all;
  for (const auto& l : lines) all.insert(all.end(), l.begin(), l.end());
  return all;
}

class ListScene : public ::testing::Test {
 protected:
  static constexpr double kDt = 1.0 / 60;

  using Edit = std::function<void(nlohmann::json&)>;
  static nlohmann::json& View(nlohmann::json& s) { return s["objects"][0]["children"][0]; }
  static nlohmann::json& ViewRect(nlohmann::json& s) { return View(s)["components"][0]["settings"]; }
  static nlohmann::json& Scroll(nlohmann::json& s) { return View(s)["components"][3]["settings"]; }
  static nlohmann::json& Content(nlohmann::json& s) { return View(s)["children"][0]; }
  static nlohmann::json& ListSettings(nlohmann::json& s) { return Content(s)["components"][1]["settings"]; }
  static nlohmann::json& Cells(nlohmann::json& s) { return Content(s)["children"]; }

  void Load(const Edit& edit = {}) {
    Screen::SetSize(1280, 720);
    std::ifstream in(std::filesystem::path(SHELL_TEST_DATA_DIR) / "widgets" / "virtual_list_scene.json");
    auto scene = nlohmann::json::parse(in);
    if (edit) edit(scene);
    engine.GetScene().LoadFromJson(scene, "virtual_list_scene.json");
    content = SceneObject::Find("ListCanvas/List/Content");
    list = content->GetComponent<VirtualList>();
    scroll = SceneObject::Find("ListCanvas/List")->GetComponent<ScrollRect>();
    list->m_kActiveItem.AddListener(
        [this](const std::shared_ptr<SceneObject>& cell, int index) { rebinds.push_back({cell->Name(), index}); });
  }
  void LoadWithoutInertia() {
    Load([](nlohmann::json& s) { Scroll(s)["inertia"] = false; });
  }
  // `count` items 0, 1, 2, ...; the first frame arms the list.
  void Feed(int count) {
    data = std::make_shared<std::vector<int>>();
    for (int i = 0; i < count; ++i) data->push_back(i);
    list->InitData(data);
    engine.Tick(kDt);
    rebinds.clear();
  }

  // Presses in the view, moves DragThreshold px along `total` (the drag
  // begins there and the content has not moved yet), then the rest of
  // `total` in `steps` moves, one a frame, and releases in the next frame.
  void Drag(Vec2 total, int steps, const std::function<void()>& eachFrame = {}) {
    Vec2 at{640, 360};
    const float length = std::hypot(total.x, total.y);
    auto events = EventSystem::Current();
    events->InjectPointerDown(at);
    engine.Tick(kDt);
    at = at + total * (events->DragThreshold / length);
    events->InjectPointerMove(at);
    engine.Tick(kDt);
    for (int i = 0; i < steps; ++i) {
      at = at + total * (1.0f / static_cast<float>(steps));
      events->InjectPointerMove(at);
      engine.Tick(kDt);
      if (eachFrame) eachFrame();
    }
    events->InjectPointerUp(at);
    engine.Tick(kDt);
    if (eachFrame) eachFrame();
  }
  void Frames(int n, const std::function<void()>& eachFrame = {}) {
    for (int i = 0; i < n; ++i) {
      engine.Tick(kDt);
      if (eachFrame) eachFrame();
    }
  }

  [[nodiscard]] std::shared_ptr<RectTransform> Cell(int i) const {
    return content->Children()[static_cast<std::size_t>(i)]->GetComponent<RectTransform>();
  }
  [[nodiscard]] Vec2 ContentPosition() const { return content->GetComponent<RectTransform>()->AnchoredPosition(); }

  // What a user sees must hold whatever the scroll: every shown cell sits
  // where the index it shows belongs, the shown indices are whole lines in a
  // row, and every item under the view has a shown cell. `cell` is the step
  // (cell plus gap), `perLine` P and `view` the view's length on the axis.
  void ExpectPoolCoversView(bool vertical, Vec2 cell, int perLine, float view) {
    std::vector<int> shown;
    for (std::size_t i = 0; i < content->Children().size(); ++i) {
      const auto& child = content->Children()[i];
      if (!child->ActiveSelf()) continue;
      const int index = list->m_kCurrentActiveIndex.at(child);
      shown.push_back(index);
      const float line = static_cast<float>(index / perLine), across = static_cast<float>(index % perLine);
      const Vec2 expected = vertical ? Vec2{across * cell.x, -line * cell.y} : Vec2{line * cell.x, -across * cell.y};
      EXPECT_EQ(Cell(static_cast<int>(i))->AnchoredPosition(), expected) << child->Name() << " shows " << index;
    }
    std::sort(shown.begin(), shown.end());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front() % perLine, 0) << "whole lines";
    for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_EQ(shown[i], shown[i - 1] + 1) << "no holes";
    const float offset = vertical ? ContentPosition().y : -ContentPosition().x;
    const float step = vertical ? cell.y : cell.x;
    const int count = static_cast<int>(data->size());
    const int lastLine = (count - 1) / perLine;
    const int from = std::clamp(static_cast<int>(std::floor(offset / step)), 0, lastLine);
    const int to = std::clamp(static_cast<int>(std::floor((offset + view - 0.01f) / step)), 0, lastLine);
    EXPECT_LE(shown.front(), from * perLine) << "the view's first line is shown (offset " << offset << ")";
    EXPECT_GE(shown.back(), std::min(count - 1, to * perLine + perLine - 1)) << "the view's last line is shown";
  }
  void ExpectVerticalPoolCoversView() { ExpectPoolCoversView(true, {100, 60}, 3, 100); }

  Engine engine;
  std::shared_ptr<SceneObject> content;
  std::shared_ptr<VirtualList> list;
  std::shared_ptr<ScrollRect> scroll;
  std::shared_ptr<std::vector<int>> data;
  std::vector<Rebind> rebinds;
};
