// The scene settings reader: every shape it accepts, and errors that name the
// file, the object, the component and the key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "engine/component_registry.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/settings_reader.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"

namespace {

enum class Fruit { Apple, Pear };

// Reads one field of every kind, the way a component's Deserialize does.
class SettingsProbe : public Component {
 public:
  // Several defaults differ from zero (3, 1.5, "keep", white), so a key that wrongly overwrites
  // its field with an empty value is noticed.
  bool Flag = false;
  int Count = 3;
  std::uint32_t Mask = 0;
  float Speed = 1.5f;
  double Precise = 0;
  std::string Name = "keep";
  std::u16string Label;
  Vec2 Size;
  Vec3 Position;
  ColorF Tint = ColorF::White();
  RectF Area;
  Fruit Kind = Fruit::Apple;
  std::vector<float> Weights;
  std::shared_ptr<SceneObject> Target;
  std::weak_ptr<SceneObject> Weak;
  std::shared_ptr<RectTransform> TargetRect;
  std::vector<std::pair<std::string, int>> Records;

 protected:
  // A Read call leaves its field alone when the key is absent or null, so the member initialisers
  // double as the documented defaults. A value of the wrong shape throws, which ends the load.
  void Deserialize(const nlohmann::json& settings, const SceneReadContext& ctx) override {
    // The context resolves object paths, and the component supplies the names that appear in error
    // messages.
    SettingsReader read(settings, ctx, *this);
    read.Read("flag", Flag);
    read.Read("count", Count);
    read.Read("mask", Mask);
    read.Read("speed", Speed);
    read.Read("precise", Precise);
    read.Read("name", Name);
    read.Read("label", Label);
    read.Read("size", Size);
    read.Read("position", Position);
    read.Read("tint", Tint);
    read.Read("area", Area);
    // The table serves both directions: it maps the text to a value, and its names are listed in
    // the error for an unknown one.
    read.ReadEnum("kind", Kind, {{"Apple", Fruit::Apple}, {"Pear", Fruit::Pear}});
    read.Read("weights", Weights);
    read.ReadObject("target", Target);
    read.ReadObject("weak", Weak);
    read.ReadComponent("targetRect", TargetRect);
    // Each list item gets a reader of its own that knows its position, so an error inside it is
    // reported as records[1].key and not just key.
    read.ForEach("records", [&](const SettingsReader& record, std::size_t) {
      // A fresh pair per record starts its number at 0, so a record without "value" yields 0 and
      // not the number of the record before it.
      std::pair<std::string, int> entry;
      // Read returns false for an absent key, which is how a required setting is told from an
      // optional one. Fail throws, so an incomplete record is not appended.
      if (!record.Read("key", entry.first)) record.Fail("key", "is required");
      record.Read("value", entry.second);
      Records.push_back(entry);
    });
  }
};
// Makes the type name in the JSON below resolve to this class when a scene is loaded.
SHELL_REGISTER_COMPONENT(SettingsProbe);

nlohmann::json SceneWith(const nlohmann::json& settings) {
  // In nlohmann's brace syntax a list of string-first pairs becomes an object, and one more pair
  // of braces around it makes an array. Dropping a pair here would silently change the shape of
  // the scene.
  return {{"objects",
           {{{"name", "Root"},
             {"components", {{{"type", "RectTransform"}}}},
             {"children", {{{"name", "Probe"}, {"components", {{{"type", "SettingsProbe"}, {"settings", settings}}}}}}}}}}};
}

class SettingsReading : public ::testing::Test {
 protected:
  // Loads one probe with the given settings and returns it. The file name passed here and the path
  // Root/Probe reappear in the expected error text of BadSettings, so they must change together.
  // If the load throws, the lookup after it is not reached.
  std::shared_ptr<SettingsProbe> Load(const nlohmann::json& settings) {
    engine.GetScene().LoadFromJson(SceneWith(settings), "Scenes/Test.json");
    return SceneObject::Find("Root/Probe")->GetComponent<SettingsProbe>();
  }
  Engine engine;
};

TEST_F(SettingsReading, ReadsEveryShape) {
  // References point at the probe's parent and at the probe itself, so the objects must already be
  // findable when Deserialize runs. The mask is the largest 32-bit unsigned value, which a signed
  // int could not hold.
  auto probe = Load(nlohmann::json::parse(R"({
    "flag": true, "count": -4, "mask": 4294967295, "speed": 2.25, "precise": 0.1, "name": "n", "label": "重试",
    "size": [3, 4], "position": [1, 2], "tint": "#FF000080", "area": {"x": 1, "y": 2, "width": 3, "height": 4},
    "kind": "Pear", "weights": [1, 0.5, 0], "target": "Root", "weak": "Root/Probe", "targetRect": "Root",
    "records": [{"key": "a", "value": 1}, {"key": "b"}]})"));
  EXPECT_TRUE(probe->Flag);
  EXPECT_EQ(probe->Count, -4);
  EXPECT_EQ(probe->Mask, 4294967295u);
  // 2.25 has an exact binary form, so comparing floats for equality is sound here.
  EXPECT_EQ(probe->Speed, 2.25f);
  EXPECT_EQ(probe->Precise, 0.1);
  EXPECT_EQ(probe->Name, "n");
  EXPECT_EQ(probe->Label, u"重试");
  EXPECT_EQ(probe->Size, (Vec2{3, 4}));
  EXPECT_EQ(probe->Position, (Vec3{1, 2, 0})) << "[x, y] gives z = 0";
  // The last hex pair, 80, is 128 in decimal, giving an alpha of 128 / 255.
  EXPECT_EQ(probe->Tint, (ColorF{1, 0, 0, 128 / 255.0f}));
  EXPECT_EQ(probe->Area, (RectF{1, 2, 3, 4}));
  EXPECT_EQ(probe->Kind, Fruit::Pear);
  EXPECT_EQ(probe->Weights, (std::vector<float>{1, 0.5f, 0}));
  EXPECT_EQ(probe->Target, SceneObject::Find("Root"));
  EXPECT_EQ(probe->Weak.lock(), SceneObject::Find("Root/Probe"));
  EXPECT_EQ(probe->TargetRect, SceneObject::Find("Root")->GetComponent<RectTransform>());
  EXPECT_EQ(probe->Records, (std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 0}}));
}

TEST_F(SettingsReading, AbsentAndNullKeysKeepDefaultsAndOtherShapesRead) {
  // "name" is null and "count" is missing, which covers both ways of leaving a setting out. The
  // area comes as a list here, where the test above used an object.
  auto probe = Load(nlohmann::json::parse(R"({"name": null, "tint": [0.5, 0.25, 0], "area": [0, 0, 8, 9], "target": ""})"));
  EXPECT_EQ(probe->Count, 3);
  EXPECT_EQ(probe->Name, "keep");
  EXPECT_EQ(probe->Tint, (ColorF{0.5f, 0.25f, 0, 1})) << "[r, g, b] is opaque";
  EXPECT_EQ(probe->Area, (RectF{0, 0, 8, 9}));
  EXPECT_EQ(probe->Target, nullptr) << "\"\" is no object";
}

struct BadSetting {
  // Becomes part of the generated test's name, so it has to be unique and made of letters, digits
  // or underscores.
  const char* Name;
  const char* Settings;
  const char* Expected;  // part of the message after the key
};

// GoogleTest finds this through the argument's namespace and prints the row's name in place of its
// raw bytes.
void PrintTo(const BadSetting& c, std::ostream* os) { *os << c.Name; }

// SettingsReading already derives from Test, so only the parameter interface is added; deriving
// from TestWithParam too would bring in a second Test base.
class BadSettings : public SettingsReading, public ::testing::WithParamInterface<BadSetting> {};

TEST_P(BadSettings, FailTheLoadNamingFileObjectComponentAndKey) {
  const BadSetting& c = GetParam();
  const auto settings = nlohmann::json::parse(c.Settings);
  const std::string key = settings.begin().key();
  // A catch block is used instead of EXPECT_THROW because the message has to be inspected. An
  // exception of another type escapes and GoogleTest reports it as a failure.
  try {
    Load(settings);
    FAIL() << "expected an error for " << c.Settings;
  } catch (const SettingsError& e) {
    const std::string what = e.what();
    // Ends with the opening quote of the setting name, so the rest of the message begins with the
    // key itself.
    const std::string where = "Scenes/Test.json: object \"Root/Probe\", component \"SettingsProbe\", setting \"";
    // rfind with position 0 can only match at the start, which makes this a "starts with" test.
    EXPECT_EQ(what.rfind(where, 0), 0u) << what;
    EXPECT_NE(what.find(c.Expected), std::string::npos) << what;
  }
  // Loading is all or nothing: Root is valid by itself, yet it must not stay behind when its child
  // fails.
  EXPECT_TRUE(engine.GetScene().Roots().empty()) << "nothing of a failed file joins the scene";
}

// The rows probe limits as well as types: 3000000000 exceeds the int maximum of 2147483647, and
// 1e300 fits a double but not a float, whose maximum is about 3.4e38. List positions count from 0,
// so in RecordField the first record passes and the second is reported as records[1].
INSTANTIATE_TEST_SUITE_P(
    Cases, BadSettings,
    ::testing::Values(BadSetting{"BoolAsNumber", R"({"flag": 1})", "flag\": must be true or false, got 1"},
                      BadSetting{"FractionForInt", R"({"count": 1.5})", "count\": must be a whole number, got 1.5"},
                      BadSetting{"IntOutOfRange", R"({"count": 3000000000})", "must be a whole number"},
                      BadSetting{"NegativeMask", R"({"mask": -1})", "from 0 to 4294967295"},
                      BadSetting{"StringForFloat", R"({"speed": "fast"})", "speed\": must be a number, got \"fast\""},
                      BadSetting{"FloatOverflow", R"({"speed": 1e300})", "out of the range of a float"},
                      BadSetting{"NumberForString", R"({"name": 5})", "must be a string"},
                      BadSetting{"ShortVector", R"({"size": [1]})", "size\": must be [x, y], got [1]"},
                      BadSetting{"LongVector3", R"({"position": [1, 2, 3, 4]})", "must be [x, y, z] or [x, y]"},
                      BadSetting{"BadHexColour", R"({"tint": "#GG0000"})", "tint\": must be [r, g, b]"},
                      BadSetting{"ShortColour", R"({"tint": [1, 1]})", "must be [r, g, b], [r, g, b, a]"},
                      BadSetting{"RectMissingField", R"({"area": {"x": 1, "y": 2, "width": 3}})", "area\": must be [x, y, width, height]"},
                      BadSetting{"UnknownEnum", R"({"kind": "Plum"})", "kind\": must be one of Apple, Pear; got \"Plum\""},
                      BadSetting{"NotAList", R"({"weights": 1})", "weights\": must be a list, got 1"},
                      BadSetting{"BadListItem", R"({"weights": [1, "x"]})", "weights[1]\": must be a number"},
                      BadSetting{"NoSuchObject", R"({"target": "Root/Missing"})", "target\": no object at \"Root/Missing\""},
                      BadSetting{"ReferenceNotString", R"({"target": 3})", "an object reference is a path string"},
                      BadSetting{"NoSuchComponent", R"({"targetRect": "Root/Probe"})", "has no RectTransform"},
                      BadSetting{"RecordNotObject", R"({"records": [1]})", "records[0]\": settings must be a JSON object"},
                      BadSetting{"RecordField", R"({"records": [{"key": "a"}, {"value": 2}]})", "records[1].key\": is required"}),
    [](const ::testing::TestParamInfo<BadSetting>& row) { return std::string(row.param.Name); });

TEST_F(SettingsReading, ReadsSettingsOutsideAScene) {
  const auto json = nlohmann::json::parse(R"({"size": [1, 2], "target": "A"})");
  // This constructor takes the names for error messages directly, with no component or scene
  // context behind it.
  SettingsReader read(json, "Config/Thing", "Thing");
  EXPECT_EQ(read.Get("size", Vec2{}), (Vec2{1, 2}));
  // The second argument is both the fallback and the source of the result type.
  EXPECT_EQ(read.Get("missing", 7), 7);
  std::shared_ptr<SceneObject> target;
  // Without a scene there is nothing to resolve the path against, so a reference is an error and
  // not a silent null.
  EXPECT_THROW(read.ReadObject("target", target), SettingsError);
  const auto list = nlohmann::json::parse("[1]");
  EXPECT_THROW(SettingsReader(list, "Config/Thing", "Thing").RequireObject(), SettingsError);
}

TEST(ComponentNames, AreReadableAndASecondRegistrationIsLogged) {
  Engine engine;
  // The handle returned by Create is a temporary; the scene goes on owning the object after this
  // statement.
  auto image = SceneObject::Create("I")->AddComponent<Image>();
  EXPECT_EQ(image->TypeName(), "Image");
  // Capturing starts before the repeated registration, so its message is caught.
  LogCapture log;
  EXPECT_FALSE(ComponentRegistry::Register<Image>("Image"));
  EXPECT_TRUE(log.Contains("component name \"Image\" is registered twice; the first registration is kept"));
  // The cast fails with null if the name creates some other type, so this checks the type as well
  // as the creation.
  EXPECT_NE(std::dynamic_pointer_cast<Image>(ComponentRegistry::Create("Image")), nullptr) << "the first type is kept";
}

}  // namespace
