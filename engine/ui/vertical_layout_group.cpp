/*
 * Registers VerticalLayoutGroup with the component registry; its methods are inline in the header.
 */
#include "engine/ui/vertical_layout_group.h"

#include "engine/component_registry.h"

SHELL_REGISTER_COMPONENT(VerticalLayoutGroup);
