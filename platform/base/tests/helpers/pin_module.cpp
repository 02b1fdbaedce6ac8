// A module that nothing else loads, so a test can see whether it stays loaded.
extern "C" __attribute__((visibility("default"))) int PinModuleValue() { return 42; }
