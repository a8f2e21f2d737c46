#pragma once
// Internal to keywords/: runs one step of a build so that running out of
// memory is reported with the step's name rather than as a bare bad_alloc.

#include <new>

#include "keywords/keyword_error.h"

template <typename F>
decltype(auto) BuildStage(const char* stage, F&& step) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    throw KeywordMemoryError(stage);
  }
}
