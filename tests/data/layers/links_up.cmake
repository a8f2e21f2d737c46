# low links high, a folder listed after it: the two reach each other.
set(SHELL_LAYER_FOLDERS low high)
set(SHELL_LAYER_OPEN "")
set(SHELL_LAYER_USES_low high)
set(SHELL_LAYER_USES_high low)
