/*
 * Registers the row layout, whose methods are inline, as a component.
 */
#include "engine/ui/horizontal_layout_group.h"

#include "engine/component_registry.h"

SHELL_REGISTER_COMPONENT(HorizontalLayoutGroup);
