// A module without "DllGetClassObject": rules naming it must fall back to the COM registry.
#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int RuleTestNoFactoryMarker() { return 7; }
