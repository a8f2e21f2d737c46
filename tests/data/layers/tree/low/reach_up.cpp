// A lower folder reaching up: the fault the layer check exists to catch.
#include "low/low.h"
#include "high/high.h"
std::string ReachUp() { return High(); }
