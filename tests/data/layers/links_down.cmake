# high links low, as it should; low does not link high.
set(SHELL_LAYER_FOLDERS low high)
set(SHELL_LAYER_OPEN "")
set(SHELL_LAYER_USES_low "")
set(SHELL_LAYER_USES_high low)
