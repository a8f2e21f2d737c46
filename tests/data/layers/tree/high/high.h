#pragma once
// The upper folder of the layer check's fixture: it may include the lower one.
#include "low/low.h"
inline std::string High() { return Low() + " and high"; }
