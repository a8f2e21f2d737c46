#pragma once
// The sample module's chat screen as the shell runs it, for the frame
// benchmarks (chat-screen-bench, gl-bench): the real module loaded from its
// bytes into an engine over the build's app folder (SHELL_BENCH_APP_DIR),
// with the app's FreeType font, and its Launch.Start run. Scroll() moves the
// chat a third of a one-line cell, so that a line of cells is rebound every
// third frame (back to the top after 2,000 lines). A screen that lacks the
// chat list ends the benchmark with status 2, saying so.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "engine/hot_update_runtime.h"
#include "engine/present/frame_output.h"
#include "engine/render/font.h"
#include "engine/scene_object.h"
#include "engine/ui/rect_transform.h"
#include "widgets/variable_height_list.h"

struct SampleChatScreen {
  static constexpr const char* kContent = "ChatScreen/Frame/ChatList/Content";
  // A one-line message's cell and the gap under it.
  static constexpr float kLine = 76 + 6;

  SampleChatScreen() {
    EngineConfig config;
    config.ResourcesPath = SHELL_BENCH_APP_DIR "/Resources";
    engine = std::make_unique<Engine>(config);
    Font::SetDefault(FrameOutput::LoadAppFont());
    std::ifstream in(SHELL_BENCH_APP_DIR "/StreamingAssets/Hotfix.dll", std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    module = HotUpdateRuntime::LoadModule(bytes);
    module->Invoke(*module->FindMethod(*module->FindType("Launch"), "Start"));
    root = SceneObject::Find("ChatScreen");
    const auto object = SceneObject::Find(kContent);
    list = object ? object->GetComponent<VariableHeightList>() : nullptr;
    if (!root || !list) {
      std::fprintf(stderr, "the sample module's chat screen has no %s with a VariableHeightList\n", kContent);
      std::exit(2);
    }
    content = object->GetComponent<RectTransform>();
  }
  void Scroll() {
    Vec2 at = content->AnchoredPosition();
    at.y = at.y > 2000 * kLine ? 0 : at.y + kLine / 3;
    content->SetAnchoredPosition(at);
  }

  std::unique_ptr<Engine> engine;
  std::shared_ptr<LoadedModule> module;
  std::shared_ptr<SceneObject> root;
  std::shared_ptr<RectTransform> content;
  std::shared_ptr<VariableHeightList> list;
};
