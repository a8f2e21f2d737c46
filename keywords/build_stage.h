#pragma once
// Internal to keywords/: runs one step of a build so that running out of
// memory is reported with the step's name rather than as a bare bad_alloc.

#include <new>
#include <stdexcept>

#include "keywords/keyword_error.h"

template <typename F>
decltype(auto) BuildStage(const char* stage, F&& step) {
  try {
    return step();
  } catch (const KeywordLimitError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw KeywordMemoryError(stage);
  } catch (const std::length_error&) {
    // A container asked for more than it can ever hold: the same fault.
    throw KeywordMemoryError(stage);
  }
}
