/*
 * Presents the screen and the extra displays as one numbered list. Display 0 is read from and
 * written to Screen, while the others live in the engine's state. A Display object holds only its
 * index, so it reads the current size on each call and may outlive its connection.
 */
#include "engine/ui/display.h"

#include <stdexcept>
#include <string>

#include "engine/engine.h"
#include "engine/screen.h"

namespace {
// Display i is stored at i - 1, since display 0 is not in this list.
std::vector<Vec2>& Extra() { return Engine::Current().State().ExtraDisplaySizes; }
}  // namespace

int Display::Count() { return 1 + static_cast<int>(Extra().size()); }

std::vector<Display> Display::Displays() {
  std::vector<Display> all;
  for (int i = 0; i < Count(); ++i) all.emplace_back(i);
  return all;
}

void Display::SetRenderingSize(int index, int width, int height) {
  // Index Count() is let through because it connects a new display: with 2 connected, 0 and 1
  // resize, 2 appends and 3 throws.
  if (index < 0 || index > Count() || index >= kMaxDisplays)
    throw std::invalid_argument("Display::SetRenderingSize: display " + std::to_string(index) + " cannot be set; " +
                                std::to_string(Count()) + " are connected");
  if (width < 0 || height < 0)
    throw std::invalid_argument("Display::SetRenderingSize: a size cannot be negative, got " + std::to_string(width) + "x" +
                                std::to_string(height));
  if (index == 0) return Screen::SetSize(width, height);
  const Vec2 size{static_cast<float>(width), static_cast<float>(height)};
  auto& extra = Extra();
  if (index == Count()) extra.push_back(size);
  else extra[static_cast<std::size_t>(index - 1)] = size;
}

void Display::SetCount(int count) {
  if (count < 1) throw std::invalid_argument("Display::SetCount: display 0 cannot be disconnected");
  auto& extra = Extra();
  // Only shrinks the list; a count above the connected number changes nothing.
  if (count - 1 < static_cast<int>(extra.size())) extra.resize(static_cast<std::size_t>(count - 1));
}

bool Display::IsConnected() const { return m_Index >= 0 && m_Index < Count(); }

Vec2 Display::RenderingSize() const {
  if (m_Index == 0) return {static_cast<float>(Screen::Width()), static_cast<float>(Screen::Height())};
  if (!IsConnected()) return {};
  return Extra()[static_cast<std::size_t>(m_Index - 1)];
}

int Display::RenderingWidth() const { return static_cast<int>(RenderingSize().x); }
int Display::RenderingHeight() const { return static_cast<int>(RenderingSize().y); }
