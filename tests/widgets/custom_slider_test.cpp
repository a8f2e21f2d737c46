// The slider that reports its value on release: the events of a press, a
// drag and a release, driven through the event system.
#include "widgets/custom_slider.h"

#include <gtest/gtest.h>

#include <vector>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"

namespace {

// A 200 x 20 bar in the middle of a 400 x 100 screen: x = 100 is value 0,
// x = 300 is value 1.
class SliderRelease : public ::testing::Test {
 protected:
  // Two listeners on the release event and one on the value change write to the same log, so its
  // order shows both who was called and in which sequence. The letters U and u keep the two
  // release listeners apart.
  SliderRelease() {
    Screen::SetSize(400, 100);
    auto canvas = SceneObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    auto bar = SceneObject::Create("Bar", canvas);
    bar->AddComponent<RectTransform>()->SetSizeDelta({200, 20});
    bar->AddComponent<Image>();
    slider = bar->AddComponent<CustomSlider>();
    slider->m_kOnPointerUp.AddListener([this](float v) { log.push_back({'U', v}); });
    slider->m_kOnPointerUp.AddListener([this](float v) { log.push_back({'u', v}); });
    slider->OnValueChanged().AddListener([this](float v) { log.push_back({'C', v}); });
    engine.Tick(kDt);
  }
  // Takes the inject method as a member pointer, so that press, move and release share one path.
  // The tick after each injection lets the event be handled before the next one is injected; y =
  // 50 is the middle of the bar.
  void At(void (EventSystem::*inject)(Vec2, int), float x) {
    (EventSystem::Current()->*inject)({x, 50}, 0);
    engine.Tick(kDt);
  }
  struct Entry {
    char Kind;  // C changed, U / u the two release listeners in order
    float Value;
    // Values are compared with a tolerance because they are computed from pixel positions; kind
    // and order must match exactly.
    friend bool operator==(const Entry& a, const Entry& b) { return a.Kind == b.Kind && std::abs(a.Value - b.Value) < 1e-5f; }
    friend std::ostream& operator<<(std::ostream& os, const Entry& e) { return os << e.Kind << e.Value; }
  };
  static constexpr double kDt = 1.0 / 60;
  Engine engine;
  std::shared_ptr<CustomSlider> slider;
  std::vector<Entry> log;
};

TEST_F(SliderRelease, FiresOnceWithTheValueAfterTheBaseHandling) {
  // The press itself already sets the value: (150 - 100) / 200 = 0.25. The moves to 200 and 250
  // give 0.5 and 0.75.
  At(&EventSystem::InjectPointerDown, 150);
  At(&EventSystem::InjectPointerMove, 200);
  At(&EventSystem::InjectPointerMove, 250);
  EXPECT_EQ(log, (std::vector<Entry>{{'C', 0.25f}, {'C', 0.5f}, {'C', 0.75f}})) << "nothing on release yet";
  // Released where the last move ended, so no further change is logged and the two release entries
  // carry the final 0.75.
  At(&EventSystem::InjectPointerUp, 250);
  EXPECT_EQ(log, (std::vector<Entry>{{'C', 0.25f}, {'C', 0.5f}, {'C', 0.75f}, {'U', 0.75f}, {'u', 0.75f}}))
      << "both listeners, in order of subscription";
}

TEST_F(SliderRelease, AReleaseWithoutAChangeStillReports) {
  // Sets the value that a press at x = 200 would give, without an event. The press then changes
  // nothing, and the log holds the release alone.
  slider->SetValueWithoutNotify(0.5f);
  At(&EventSystem::InjectPointerDown, 200);
  At(&EventSystem::InjectPointerUp, 200);
  EXPECT_EQ(log, (std::vector<Entry>{{'U', 0.5f}, {'u', 0.5f}}));
}

TEST_F(SliderRelease, WholeNumbersReportTheRoundedValue) {
  slider->SetMaxValue(10);
  slider->SetWholeNumbers(true);
  // Drops whatever the two setters above may have reported, so that the log starts with the press.
  log.clear();
  At(&EventSystem::InjectPointerDown, 163);  // 3.15 of 10
  At(&EventSystem::InjectPointerUp, 163);
  // 63 / 200 * 10 = 3.15 is rounded to 3 before it is reported, so the listeners for the change
  // and for the release see the same number.
  EXPECT_EQ(log, (std::vector<Entry>{{'C', 3}, {'U', 3}, {'u', 3}}));
}

TEST_F(SliderRelease, SceneFileUsesTheSlidersSettings) {
  const auto roots = engine.GetScene().LoadFromJson(nlohmann::json::parse(R"({"objects": [{"name": "S", "components": [
      {"type": "RectTransform", "settings": {}}, {"type": "CustomSlider", "settings": {"maxValue": 5, "value": 2}}]}]})"),
                                                    "inline");
  auto loaded = roots.front()->GetComponent<CustomSlider>();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->MaxValue(), 5);
  // A value of 2 is above the maximum of 1 that the fixture's slider starts with, so it survives
  // only if the maxValue of 5 is in force when the value is limited.
  EXPECT_EQ(loaded->Value(), 2);
}

}  // namespace
