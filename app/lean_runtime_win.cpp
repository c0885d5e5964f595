// Linked into the shipping 32-bit engine only (cmake/EngineSize.cmake): it
// stands in for the parts of the static C++ runtime that would otherwise
// bring in the demangler and the reference-counted std::string the runtime
// keeps for its exception classes, about a third of the engine's size.
//
// The engine catches std::bad_alloc (and so std::bad_array_new_length) and
// nothing else. Those two are thrown exactly as the runtime throws them. The
// others (length, range and argument errors, failures of std::mutex) are
// never caught: they are thrown as a type of their own, so unwinding takes
// the same path and the program ends in std::terminate just the same.
//
// The guards of function-local statics are the runtime's too: its own take
// the POSIX thread library's once-calls, condition variables and read-write
// locks into the engine (some 30 KB). Here a guard's first word is its state,
// changed by interlocked calls: 0 not made, 0x100 being made by a thread
// (the others yield until it is done), 1 made (the first byte, which the
// compiler's own check reads).
#include <cstdint>
#include <cstdlib>
#include <new>

#include "base/platform.h"

namespace {
struct UncaughtLibraryError {};
}  // namespace

namespace __gnu_cxx {
// The engine has no console: the default handler's report of the uncaught
// exception would go nowhere. It ends the program as the report would.
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

namespace std {
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_length_error(const char*) { throw UncaughtLibraryError(); }
void __throw_logic_error(const char*) { throw UncaughtLibraryError(); }
void __throw_out_of_range(const char*) { throw UncaughtLibraryError(); }
void __throw_out_of_range_fmt(const char*, ...) { throw UncaughtLibraryError(); }
void __throw_invalid_argument(const char*) { throw UncaughtLibraryError(); }
void __throw_system_error(int) { throw UncaughtLibraryError(); }
}  // namespace std

extern "C" {
int __cxa_guard_acquire(std::uint64_t* guard) {
  auto* state = reinterpret_cast<volatile LONG*>(guard);
  for (;;) {
    const LONG seen = InterlockedCompareExchange(state, 0x100, 0);
    if (seen == 0) return 1;  // this thread makes it
    if (seen & 1) return 0;   // made
    SwitchToThread();         // another thread is making it
  }
}
void __cxa_guard_release(std::uint64_t* guard) { InterlockedExchange(reinterpret_cast<volatile LONG*>(guard), 1); }
void __cxa_guard_abort(std::uint64_t* guard) { InterlockedExchange(reinterpret_cast<volatile LONG*>(guard), 0); }
}
