#pragma once
// The lower folder of the layer check's fixture.
#include <string>
inline std::string Low() { return "low"; }
