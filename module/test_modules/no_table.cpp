// A shared library that is not a module: it exports no entry point.

extern "C" __attribute__((visibility("default"))) int NotAModule() { return 7; }
