// Hook order and exception containment of the frame loop.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/frame_loop.h"
#include "engine/scene.h"

namespace {

using Journal = std::vector<std::string>;

// Writes "<tag>.<hook>" for every hook it receives.
class Probe : public Component {
 public:
  // The journal is held by reference and must outlive the component, including its last hooks.
  Probe(Journal& journal, std::string tag) : m_Journal(journal), m_Tag(std::move(tag)) {}
  std::string ThrowIn;  // name of a hook that throws

 protected:
  void OnCreated() override { Note("created"); }
  void OnEnable() override { Note("enable"); }
  void OnStart() override { Note("start"); }
  void OnUpdate() override { Note("update"); }
  void OnLateUpdate() override { Note("late"); }
  void OnDisable() override { Note("disable"); }
  void OnDestroy() override { Note("destroy"); }
  void OnApplicationQuit() override { Note("quit"); }

 private:
  void Note(const std::string& hook) {
    m_Journal.push_back(m_Tag + "." + hook);
    // The line is written before the throw, so a failing hook still shows up in the journal.
    if (hook == ThrowIn) throw std::runtime_error(m_Tag + " failed in " + hook);
  }
  Journal& m_Journal;
  std::string m_Tag;
};

class SceneHooks : public ::testing::Test {
 protected:
  Journal journal;  // outlives the engine, whose end still runs hooks
  // Members are destroyed in reverse order, so the engine, declared last, goes first.
  Engine engine;
};

TEST_F(SceneHooks, LifecycleOfOneComponentRunsInDocumentedOrder) {
  auto object = SceneObject::Create("A");
  auto probe = object->AddComponent<Probe>(journal, "a");
  EXPECT_EQ(journal, (Journal{"a.created", "a.enable"})) << "created and enable run at once when added";
  journal.clear();

  engine.Tick(0.1);
  engine.Tick(0.1);
  // Start runs once, just before the first update; the second tick has only update and late.
  EXPECT_EQ(journal, (Journal{"a.start", "a.update", "a.late", "a.update", "a.late"}));
  journal.clear();

  object->SetActive(false);
  engine.Tick(0.1);
  object->SetActive(true);
  // Both hooks run inside SetActive itself, so the tick between the two calls leaves no line.
  EXPECT_EQ(journal, (Journal{"a.disable", "a.enable"})) << "an inactive object gets no update";
  journal.clear();

  SceneObject::Destroy(object);
  EXPECT_EQ(journal, (Journal{"a.disable", "a.destroy"}));
}

TEST_F(SceneHooks, StartWaitsForActivationAndComponentsAddedDuringAFrameStartNextFrame) {
  auto hidden = SceneObject::Create("Hidden");
  // Switched off before the component is added, because adding one to an active object enables it
  // at once.
  hidden->SetActive(false);
  hidden->AddComponent<Probe>(journal, "h");
  EXPECT_EQ(journal, (Journal{"h.created"})) << "no enable while inactive";

  // A component that adds another during its update.
  struct Spawner : Component {
    Journal* J = nullptr;
    bool Done = false;
    void OnUpdate() override {
      if (Done) return;
      // Set before adding, so that later updates do not spawn again.
      Done = true;
      ObjectPtr()->AddComponent<Probe>(*J, "late-added");
    }
  };
  auto spawner = SceneObject::Create("S")->AddComponent<Spawner>();
  // OnUpdate uses J without a null check, so it must be set before the first tick.
  spawner->J = &journal;
  journal.clear();

  engine.Tick(0.1);
  EXPECT_EQ(journal, (Journal{"late-added.created", "late-added.enable"})) << "added mid-frame: no start, no update yet";
  journal.clear();
  hidden->SetActive(true);
  engine.Tick(0.1);
  // The enable comes from SetActive, before the tick. Each pass then finishes for every object
  // before the next begins, and Hidden leads because it was created first.
  EXPECT_EQ(journal, (Journal{"h.enable", "h.start", "late-added.start", "h.update", "late-added.update", "h.late",
                              "late-added.late"}));
}

TEST_F(SceneHooks, UpdatesFollowSceneOrderDepthFirst) {
  auto a = SceneObject::Create("A");
  auto b = SceneObject::Create("B");
  auto a1 = SceneObject::Create("A1", a);
  auto a1x = SceneObject::Create("A1x", a1);
  // Components are added in an order unlike the expected one, so only the tree, and the order
  // within one object, can explain the result.
  b->AddComponent<Probe>(journal, "b");
  a1x->AddComponent<Probe>(journal, "a1x");
  a1->AddComponent<Probe>(journal, "a1");
  a->AddComponent<Probe>(journal, "a");
  a->AddComponent<Probe>(journal, "a'");
  // This tick uses up the start hooks; the one measured below holds only updates and lates.
  engine.Tick(0.1);
  journal.clear();
  engine.Tick(0.1);
  EXPECT_EQ(journal, (Journal{"a.update", "a'.update", "a1.update", "a1x.update", "b.update", "a.late", "a'.late",
                              "a1.late", "a1x.late", "b.late"}));
}

TEST_F(SceneHooks, ActivationPropagatesOnlyToObjectsWhoseActiveInHierarchyChanges) {
  auto root = SceneObject::Create("Root");
  auto child = SceneObject::Create("Child", root);
  auto off = SceneObject::Create("Off", root);
  off->SetActive(false);
  root->AddComponent<Probe>(journal, "root");
  child->AddComponent<Probe>(journal, "child");
  off->AddComponent<Probe>(journal, "off");
  journal.clear();

  root->SetActive(false);
  // Off was already inactive, so nothing changes for it and it gets no hook, neither here nor when
  // the root returns.
  EXPECT_EQ(journal, (Journal{"root.disable", "child.disable"}));
  EXPECT_FALSE(child->ActiveInHierarchy());
  // Its own switch stays on while the parent is off, which is why it comes back with the parent.
  EXPECT_TRUE(child->ActiveSelf());
  journal.clear();

  root->SetActive(true);
  EXPECT_EQ(journal, (Journal{"root.enable", "child.enable"}));
  journal.clear();

  // A disabled component stays quiet through activation changes.
  auto probe = child->GetComponent<Probe>();
  probe->SetEnabled(false);
  root->SetActive(false);
  root->SetActive(true);
  probe->SetEnabled(true);
  // The first and last lines come from SetEnabled; the two root lines between them show that the
  // disabled child ignored the round trip.
  EXPECT_EQ(journal, (Journal{"child.disable", "root.disable", "root.enable", "child.enable"}));
  journal.clear();

  // Moving under an inactive parent is a deactivation.
  child->SetParent(off);
  // The child's own switch is still on, but Off is inactive, so it is no longer active in the
  // hierarchy.
  EXPECT_EQ(journal, (Journal{"child.disable"}));
}

TEST_F(SceneHooks, DestroyRunsChildrenFirstThenTheObjectItself) {
  auto root = SceneObject::Create("Root");
  auto child = SceneObject::Create("Child", root);
  auto grandchild = SceneObject::Create("Grand", child);
  root->AddComponent<Probe>(journal, "root");
  child->AddComponent<Probe>(journal, "child");
  grandchild->AddComponent<Probe>(journal, "grand");
  journal.clear();
  SceneObject::Destroy(root);
  // Each object gets disable and destroy together before its parent is touched; disabling is not a
  // separate pass over the tree.
  EXPECT_EQ(journal, (Journal{"grand.disable", "grand.destroy", "child.disable", "child.destroy", "root.disable",
                              "root.destroy"}));
}

// Uses no fixture, because the engine has to end inside the test for its last hooks to be checked.
TEST(SceneHooksEngine, QuitAndShutdown) {
  Journal journal;
  {
    Engine engine;
    auto a = SceneObject::Create("A");
    a->AddComponent<Probe>(journal, "a");
    auto hidden = SceneObject::Create("Hidden", a);
    hidden->SetActive(false);
    hidden->AddComponent<Probe>(journal, "hidden");
    journal.clear();
    EXPECT_FALSE(engine.QuitRequested());
    Application::Quit();
    // The second call must add nothing: quit hooks run on the first request only.
    Application::Quit();
    EXPECT_TRUE(engine.QuitRequested());
    EXPECT_EQ(journal, (Journal{"a.quit", "hidden.quit"})) << "every live component, inactive included, once";
    journal.clear();
  }
  // Hidden was never enabled, so it is destroyed without a disable, and as a child it goes before
  // A.
  EXPECT_EQ(journal, (Journal{"hidden.destroy", "a.disable", "a.destroy"})) << "the engine's end destroys the scene";
}

TEST_F(SceneHooks, ObjectsDestroyedOrDeactivatedMidPassMissTheRestOfIt) {
  struct Destroyer : Component {
    std::shared_ptr<SceneObject> Victim;
    std::shared_ptr<SceneObject> Sleeper;
    void OnUpdate() override {
      // Makes the first tick harmless, since both targets are filled in only after it.
      if (!Victim) return;
      // The exchange empties the member first, so the component no longer holds the object it
      // destroys.
      SceneObject::Destroy(std::exchange(Victim, nullptr));
      std::exchange(Sleeper, nullptr)->SetActive(false);
      // The component's own object goes while its hook is still running, so the loop must cope
      // with that until the hook returns.
      SceneObject::Destroy(ObjectPtr());  // itself, mid-hook
    }
  };
  auto killer = SceneObject::Create("Killer")->AddComponent<Destroyer>();
  auto victim = SceneObject::Create("Victim");
  auto sleeper = SceneObject::Create("Sleeper");
  victim->AddComponent<Probe>(journal, "victim");
  sleeper->AddComponent<Probe>(journal, "sleeper");
  // Lets every component start first, so the measured tick contains no start lines.
  engine.Tick(0.1);
  killer->Victim = victim;
  killer->Sleeper = sleeper;
  journal.clear();
  engine.Tick(0.1);
  // Killer was created first, so its update comes before the others', and neither victim nor
  // sleeper gets an update or late in this frame.
  EXPECT_EQ(journal, (Journal{"victim.disable", "victim.destroy", "sleeper.disable"}));
  // The test's own pointer keeps the component in memory, so it can still be asked.
  EXPECT_FALSE(killer->IsAlive());
  // A deactivated object stays in the scene; only the destroyed ones leave the roots.
  EXPECT_EQ(engine.GetScene().Roots(), (std::vector<std::shared_ptr<SceneObject>>{sleeper}));
}

TEST_F(SceneHooks, EscapingExceptionsAreLoggedAndEndOnlyThatCall) {
  LogCapture log;
  auto object = SceneObject::Create("A");
  auto other = SceneObject::Create("B")->AddComponent<Probe>(journal, "b");
  auto failing = object->AddComponent<Probe>(journal, "a");
  // Set after adding, when created and enable have already run.
  failing->ThrowIn = "update";
  journal.clear();

  engine.Tick(0.1);
  engine.Tick(0.1);
  // A's late update still runs in the frame where its update threw, so only that one call is lost.
  EXPECT_EQ(journal, (Journal{"a.start", "b.start", "a.update", "b.update", "a.late", "b.late", "a.update", "b.update",
                              "a.late", "b.late"}))
      << "the failing update neither stops the frame nor the next one";
  EXPECT_EQ(log.Lines(), (std::vector<LogCapture::Line>{{LogLevel::Error, "a failed in update"},
                                                         {LogLevel::Error, "a failed in update"}}));

  // Hooks run outside a frame are contained as well.
  log.Clear();
  failing->ThrowIn = "disable";
  object->SetActive(false);
  // The state changes even though the hook that reports it threw.
  EXPECT_FALSE(failing->IsActiveAndEnabled());
  EXPECT_TRUE(log.Contains("a failed in disable"));

  // So are step handlers.
  log.Clear();
  bool later = false;
  engine.Loop().AddStepHandler(FrameStep::Rebuild, [] { throw std::runtime_error("rebuild failed"); });
  // Registered for the same step after the throwing handler, to show that the rest of the step
  // still runs.
  engine.Loop().AddStepHandler(FrameStep::Rebuild, [&] { later = true; });
  engine.Tick(0.1);
  EXPECT_TRUE(log.Contains("rebuild failed"));
  EXPECT_TRUE(later);
}

TEST_F(SceneHooks, StepsAndTasksRunInTheDocumentedPlaces) {
  struct Stepper : Component {
    Journal* J = nullptr;
    void OnStart() override {
      J->push_back("start");
      // The task runs at once up to its first co_await, so its first line directly follows start.
      StartTask(Run());
    }
    void OnUpdate() override { J->push_back("update"); }
    void OnLateUpdate() override { J->push_back("late"); }
    FrameTask Run() {
      J->push_back("task begins");
      // Resumes in the following frame, after the updates and before the late updates.
      co_await NextFrame{};
      J->push_back("task next frame");
      // Resumes in the same frame, after the rebuild step.
      co_await EndOfFrame{};
      J->push_back("task end of frame");
    }
  };
  auto stepper = SceneObject::Create("S")->AddComponent<Stepper>();
  stepper->J = &journal;
  // Each handler gets its own copy of the name, and reaches the journal through the captured
  // fixture.
  for (auto [step, name] : {std::pair{FrameStep::WebRequests, "web"}, std::pair{FrameStep::PointerEvents, "pointer"},
                            std::pair{FrameStep::Rebuild, "rebuild"}})
    engine.Loop().AddStepHandler(step, [this, name = std::string(name)] { journal.push_back(name); });

  engine.Tick(0.1);
  engine.Tick(0.1);
  EXPECT_EQ(journal, (Journal{"web", "start", "task begins", "pointer", "update", "late", "rebuild",  //
                              "web", "pointer", "update", "task next frame", "late", "rebuild", "task end of frame"}));
}

}  // namespace
