// The host of the suites' precompiled headers (shell_add_test_pch): CMake
// builds the header image from this target, and every suite reuses it.
