// The sprite chooser: a valid index picks its sprite, anything else
// leaves the image as it was.
#include "widgets/choose_source_image_component.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/ui/image.h"

namespace {

// Expected is compared by sprite identity, so a row with -1 demands the very pointer that was set
// before the call, not merely some sprite with the same contents.
struct ChoiceCase {
  const char* Name;
  int Index;
  int Expected;  // index of the sprite shown afterwards, -1 the one before
  friend void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.Name; }
};

class ChooseSprite : public ::testing::TestWithParam<ChoiceCase> {
 protected:
  // Built before the test body and destroyed after the body's local pointers are gone, so the
  // objects created there have an engine around them throughout.
  Engine engine;
};

TEST_P(ChooseSprite, PicksByIndex) {
  auto object = SceneObject::Create("Rank");
  auto image = object->AddComponent<Image>();
  // A separate sprite that is not in the list: with it, an image left alone can be told from one
  // that was cleared or given a list entry.
  auto before = std::make_shared<Sprite>();
  image->SetSprite(before);
  auto chooser = object->AddComponent<ChooseSourceImageComponent>();
  for (int i = 0; i < 3; ++i) {
    chooser->SouceSpriteList.push_back(std::make_shared<Sprite>());
    chooser->SouceSpriteList.back()->Name = "rank" + std::to_string(i);
  }
  chooser->ChooseImageSourceSprite(*image, GetParam().Index);
  // The list is indexed only when Expected is not negative, so -1 is not cast to a huge size_t.
  const auto expected = GetParam().Expected < 0 ? before : chooser->SouceSpriteList[static_cast<std::size_t>(GetParam().Expected)];
  EXPECT_EQ(image->GetSprite(), expected);
}

// With three sprites the valid indices are 0 to 2, which makes 3 the first one past the end.
INSTANTIATE_TEST_SUITE_P(Table, ChooseSprite,
                         ::testing::Values(ChoiceCase{"First", 0, 0}, ChoiceCase{"Last", 2, 2},
                                           ChoiceCase{"EqualToTheCount", 3, -1}, ChoiceCase{"Negative", -1, -1},
                                           ChoiceCase{"FarOut", 1000, -1}),
                         [](const ::testing::TestParamInfo<ChoiceCase>& row) { return std::string(row.param.Name); });

TEST(ChooseSpriteScene, ListOfSpritePaths) {
  Engine engine;
  const auto roots = engine.GetScene().LoadFromJson(nlohmann::json::parse(R"({"objects": [{"name": "R", "components": [
      {"type": "ChooseSourceImageComponent", "settings": {"SouceSpriteList": ["icons/a", "icons/b"]}}]}]})"),
                                                    "inline");
  const auto& list = roots.front()->GetComponent<ChooseSourceImageComponent>()->SouceSpriteList;
  // Fatal on a mismatch, because the lines below read list[1].
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]->Name, "icons/b");
  ASSERT_TRUE(list[1]->Texture) << "resolved as the scene is read: no sheet here, so the placeholder";
  EXPECT_TRUE(list[1]->Texture->IsPlaceholder());
}

}  // namespace
