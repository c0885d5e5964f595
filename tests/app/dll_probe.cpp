// A DLL built beside the tests, standing in for one planted next to the
// engine.
extern "C" __declspec(dllexport) int ProbeValue() { return 42; }
