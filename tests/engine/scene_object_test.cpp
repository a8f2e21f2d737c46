// Find by path, destroyed-object handles, parenting and transforms.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/engine.h"
#include "engine/scene.h"

namespace {

// Component is polymorphic and shared, so one plain subtype is enough to exercise lookup, enabling
// and destruction by type.
struct Marker : Component {
  int Value = 0;
};
struct OtherMarker : Component {};
// An interface that components implement beside Component, like the UI's
// layout controllers.
struct Tagged {
  virtual ~Tagged() = default;
};
// Two bases give one object two addresses: converting to Tagged* shifts the pointer past the
// Marker part. A lookup that merely reinterpreted the component pointer would hand out a wrong
// Tagged.
struct TaggedMarker : Marker, Tagged {};

// The tree is App > Canvas > Root_0 > UILaunch > UICommon_MessageBox > Text_Content, with a second
// Canvas under App and a separate root, Other. Expected orders and sibling indices in the tests
// follow from the creation order in SetUp.
class SceneObjects : public ::testing::Test {
 public:
  void SetUp() override {
    app = SceneObject::Create("App");
    canvas = SceneObject::Create("Canvas", app);
    root0 = SceneObject::Create("Root_0", canvas);
    launch = SceneObject::Create("UILaunch", root0);
    box = SceneObject::Create("UICommon_MessageBox", launch);
    // Only the box itself is switched off. The text created under it is active in its own right
    // and is hidden through its parent alone, which is what the hierarchy checks rely on.
    box->SetActive(false);
    text = SceneObject::Create("Text_Content", box);
    twin = SceneObject::Create("Canvas", app);  // same name as an earlier sibling
    other = SceneObject::Create("Other");
  }
  // Declared before the handles, so it is built before SetUp creates objects and is destroyed
  // after the handles have been released.
  Engine engine;
  // These strong handles keep destroyed objects readable, so a test that expects an object to be
  // freed must reset its handle first.
  std::shared_ptr<SceneObject> app, canvas, root0, launch, box, text, twin, other;
};

TEST_F(SceneObjects, FindByPath) {
  const struct {
    const char* Path;
    // A pointer to member lets the table name a fixture field; this->*c.Expected reads the handle
    // in the loop below.
    std::shared_ptr<SceneObject> SceneObjects::*Expected;
  } cases[] = {
      {"App", &SceneObjects::app},
      {"/App", &SceneObjects::app},
      {"App/Canvas", &SceneObjects::canvas},  // the first of two same-named siblings
      {"App/Canvas/Root_0/UILaunch/UICommon_MessageBox", &SceneObjects::box},  // inactive objects are found
      {"App/Canvas/Root_0/UILaunch/UICommon_MessageBox/Text_Content", &SceneObjects::text},
      {"Other", &SceneObjects::other},
  };
  for (const auto& c : cases) EXPECT_EQ(SceneObject::Find(c.Path), this->*c.Expected) << c.Path;
  // Each path fails for its own reason: no name at all, wrong letter case, a start below the
  // roots, a skipped level, a missing leaf, and a parent that does not own the child.
  for (const char* absent : {"", "/", "app", "Canvas", "App/Root_0", "App/Canvas/Root_0/Nope", "Other/App"})
    EXPECT_EQ(SceneObject::Find(absent), nullptr) << absent;

  EXPECT_EQ(root0->FindChild("UILaunch/UICommon_MessageBox/Text_Content"), text);
  EXPECT_EQ(root0->FindChild(""), nullptr);
  EXPECT_EQ(root0->FindChild("Root_0"), nullptr) << "relative to the object, not including it";
  EXPECT_EQ(text->Path(), "App/Canvas/Root_0/UILaunch/UICommon_MessageBox/Text_Content");
}

TEST_F(SceneObjects, DestroyedObjectReadsAsGoneThroughEveryCachedHandle) {
  auto marker = box->AddComponent<Marker>();
  // Text_Content is a child of the box, so its marker shows that destruction reaches components
  // further down the subtree.
  auto textMarker = text->AddComponent<Marker>();
  std::weak_ptr<SceneObject> weakBox = box;
  std::weak_ptr<Component> weakMarker = marker;

  SceneObject::Destroy(box);

  // The braced list copies both handles, but only for the length of the loop. The expiry checks
  // further down would fail if such copies lived on.
  for (const auto& gone : {box, text}) {
    EXPECT_FALSE(gone->IsAlive()) << gone->Name();
    EXPECT_FALSE(gone->ActiveInHierarchy());
    // The text's link to its parent is cut as well, although that parent was destroyed in the same
    // call.
    EXPECT_EQ(gone->Parent(), nullptr);
    EXPECT_TRUE(gone->Children().empty());
    EXPECT_EQ(gone->GetComponent<Marker>(), nullptr);
    // Passing true includes inactive objects, so the empty result cannot come from the activity
    // filter.
    EXPECT_TRUE(gone->GetComponentsInChildren<Marker>(true).empty());
    // Queries on a destroyed object answer with null or empty, while attempts to add to it throw.
    EXPECT_THROW(gone->AddComponent<Marker>(), std::logic_error);
    EXPECT_THROW(SceneObject::Create("Late", gone), std::logic_error);
  }
  for (const auto& c : {marker, textMarker}) {
    EXPECT_FALSE(c->IsAlive());
    EXPECT_FALSE(c->IsActiveAndEnabled());
    EXPECT_EQ(c->ObjectPtr(), nullptr);
    EXPECT_EQ(c->GetComponent<Marker>(), nullptr);
    // Object() throws where ObjectPtr() returns null, so code that may hold a dead component has
    // to ask for the pointer.
    EXPECT_THROW((void)c->Object(), std::logic_error);
  }
  EXPECT_EQ(SceneObject::Find("App/Canvas/Root_0/UILaunch/UICommon_MessageBox"), nullptr);
  EXPECT_TRUE(launch->Children().empty());

  // Once the last strong handles go, the weak ones expire.
  box.reset();
  text.reset();
  marker.reset();
  textMarker.reset();
  // This also proves that no ownership cycle remains: a strong link back from the child or the
  // component would keep the box alive.
  EXPECT_TRUE(weakBox.expired());
  EXPECT_TRUE(weakMarker.expired());

  // Destroying twice, or a root, is harmless and leaves the rest in place.
  SceneObject::Destroy(other);
  SceneObject::Destroy(other);
  // One root is left, because the second Canvas sits under App and Other has just gone.
  EXPECT_EQ(engine.GetScene().Roots(), (std::vector<std::shared_ptr<SceneObject>>{app}));
}

TEST_F(SceneObjects, DestroyThroughTheParentsOwnEntryRemovesOnlyThatChild) {
  auto third = SceneObject::Create("Third", app);
  // A weak handle watches the first Canvas without adding an owner that would hide a leak.
  std::weak_ptr<SceneObject> first = app->Children()[0];
  canvas.reset();  // the parent's entry is now the only handle
  // The argument comes from the very list that the call changes. Once the entry is erased, twin
  // slides from index 1 to index 0, so reading the argument again after that point could act on
  // the wrong child.
  SceneObject::Destroy(app->Children()[0]);
  EXPECT_TRUE(first.expired());
  // Fatal on a mismatch, because the indexing below needs both entries.
  ASSERT_EQ(app->Children().size(), 2u);
  EXPECT_EQ(app->Children()[0], twin);
  EXPECT_EQ(app->Children()[1], third);
  EXPECT_EQ(twin->Parent(), app) << "the sibling that moved into the entry keeps its parent";
  EXPECT_TRUE(twin->IsAlive());
}

TEST_F(SceneObjects, DestroyedComponentLeavesItsObject) {
  auto first = app->AddComponent<Marker>();
  auto second = app->AddComponent<Marker>();
  second->Value = 2;
  Component::Destroy(first);
  EXPECT_FALSE(first->IsAlive());
  EXPECT_TRUE(app->IsAlive());
  // An object may carry several components of one type, and a single lookup gives the earliest one
  // still attached.
  EXPECT_EQ(app->GetComponent<Marker>(), second);
  EXPECT_EQ(app->GetComponents<Marker>().size(), 1u);
}

TEST_F(SceneObjects, ComponentQueries) {
  auto onApp = app->AddComponent<Marker>();
  auto onBox = box->AddComponent<Marker>();  // under an inactive object
  auto onText = text->AddComponent<Marker>();
  auto onTwin = twin->AddComponent<Marker>();
  auto disabled = canvas->AddComponent<Marker>();
  // Disabling the component leaves its object active, which separates the two filters in the
  // queries below.
  disabled->SetEnabled(false);
  app->AddComponent<OtherMarker>();

  using List = std::vector<std::shared_ptr<Marker>>;
  EXPECT_EQ(app->GetComponentsInChildren<Marker>(), (List{onApp, disabled, onTwin}))
      << "active objects only, disabled components included, depth first";
  // Depth first means the whole first Canvas branch, down to the text, comes before the second
  // Canvas.
  EXPECT_EQ(app->GetComponentsInChildren<Marker>(true), (List{onApp, disabled, onBox, onText, onTwin}));
  EXPECT_EQ(box->GetComponentsInChildren<Marker>(), List{}) << "an inactive start object yields nothing";
  // The upward search starts at the object itself and still answers under an inactive parent.
  EXPECT_EQ(text->GetComponentInParent<Marker>(), onText);
  // Neither UILaunch nor Root_0 has a Marker, so the search climbs to the Canvas and accepts its
  // disabled one.
  EXPECT_EQ(launch->GetComponentInParent<Marker>(), disabled);
  EXPECT_EQ(onApp->GetComponent<OtherMarker>(), app->GetComponent<OtherMarker>());
  EXPECT_EQ(other->GetComponent<Marker>(), nullptr);
}

// Lookups are remembered per object: every change of its component list must
// show in the next answer, for a miss asked before as much as for a hit.
TEST_F(SceneObjects, ComponentLookupsFollowTheComponentList) {
  using Tags = std::vector<std::shared_ptr<Tagged>>;
  // Both misses are asked before anything is added, so a remembered "none" would surface in the
  // checks after AddComponent.
  EXPECT_EQ(app->GetComponent<Marker>(), nullptr);
  EXPECT_EQ(app->GetComponents<Tagged>(), Tags{});

  auto plain = app->AddComponent<Marker>();
  auto tagged = app->AddComponent<TaggedMarker>();
  EXPECT_EQ(app->GetComponent<Marker>(), plain) << "the first of the base type";
  EXPECT_EQ(app->GetComponent<TaggedMarker>(), tagged);
  auto tag = app->GetComponent<Tagged>();
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag.get(), static_cast<Tagged*>(tagged.get())) << "the interface's own address, not the component's";
  EXPECT_EQ(app->GetComponents<Tagged>(), Tags{tag});

  auto second = app->AddComponent<TaggedMarker>();
  EXPECT_EQ(app->GetComponents<Tagged>().size(), 2u) << "a component added after the lookup";
  Component::Destroy(plain);
  EXPECT_EQ(app->GetComponent<Marker>(), tagged) << "the next one once the first is gone";
  Component::Destroy(tagged);
  // The surviving TaggedMarker has to answer for the interface too, so the remembered Tagged
  // result must be dropped along with the component.
  EXPECT_EQ(app->GetComponent<Tagged>().get(), static_cast<Tagged*>(second.get()));
  EXPECT_EQ(app->GetComponentsInChildren<TaggedMarker>(), std::vector<std::shared_ptr<TaggedMarker>>{second});

  SceneObject::Destroy(app);
  EXPECT_EQ(app->GetComponent<Marker>(), nullptr) << "a destroyed object has no components";
  EXPECT_EQ(app->GetComponents<Tagged>(), Tags{});
}

TEST_F(SceneObjects, SetParentRejectsCyclesAndMovesBetweenRootsAndChildren) {
  EXPECT_THROW(app->SetParent(app), std::invalid_argument);
  // Text_Content lies five levels below App, so the check has to walk the whole ancestor chain and
  // not just look at the direct parent.
  EXPECT_THROW(app->SetParent(text), std::invalid_argument);
  // A refused move leaves the hierarchy as it was.
  EXPECT_EQ(text->Parent(), box);

  text->SetParent(nullptr);
  EXPECT_EQ(text->Parent(), nullptr);
  EXPECT_EQ(SceneObject::Find("Text_Content"), text);
  EXPECT_TRUE(text->ActiveInHierarchy()) << "out from under the inactive box";
  // Roots are now App, Other and Text_Content, so the newcomer is appended at index 2.
  EXPECT_EQ(text->SiblingIndex(), 2u);

  other->SetParent(launch);
  EXPECT_EQ(SceneObject::Find("App/Canvas/Root_0/UILaunch/Other"), other);
  // UILaunch already holds the message box at index 0.
  EXPECT_EQ(other->SiblingIndex(), 1u);
  EXPECT_EQ(engine.GetScene().Roots().size(), 2u);
}

TEST_F(SceneObjects, TransformsComposeThroughParents) {
  // Compares each axis within 1e-4, since a 90° rotation in floats leaves small rounding errors.
  auto near = [](Vec3 a, Vec3 b) { return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f; };
  canvas->SetLocalPosition({100, 50, 0});
  canvas->SetLocalScale({2, 2, 1});
  root0->SetLocalPosition({10, 0, 0});
  root0->SetLocalEulerAngles({0, 0, 90});
  launch->SetLocalPosition({5, 0, 0});

  // launch: rotated 90° about z inside root0, then scaled 2 and moved by the canvas.
  EXPECT_TRUE(near(launch->WorldPosition(), {120, 60, 0}));
  // The inverse of the canvas step alone: (120 - 100) / 2 = 10 and (60 - 50) / 2 = 5.
  EXPECT_TRUE(near(canvas->WorldToLocal({120, 60, 0}), {10, 5, 0}));
  EXPECT_TRUE(near(launch->WorldToLocal(launch->LocalToWorld({3, -4, 1})), {3, -4, 1}));
  EXPECT_TRUE(near(launch->LossyScale(), {2, 2, 1}));

  launch->SetWorldPosition({100, 50, 0});
  EXPECT_TRUE(near(launch->WorldPosition(), {100, 50, 0}));
  // In canvas units the target is (0, 0). Taking off Root_0's offset gives (-10, 0), and turning
  // that back by 90° gives (0, 10).
  EXPECT_TRUE(near(launch->LocalPosition(), {0, 10, 0}));

  // A zero scale collapses; mapping back gives 0 rather than infinities.
  canvas->SetLocalScale({0, 2, 1});
  // The x offset is 50 and the scale 0, so a plain division would give infinity.
  const Vec3 back = canvas->WorldToLocal({150, 50, 0});
  EXPECT_EQ(back.x, 0);
}

}  // namespace
