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
// The few POSIX thread calls the runtime's unwinder, exception allocator and
// per-thread data make, and std::mutex, are Windows' own here (below): the
// POSIX thread library would bring some 30 KB more.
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

#include <pthread.h>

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

// A mutex's word is a slim reader/writer lock, which is one word too; the
// static initializer (-1, never the state of a lock) becomes an unlocked
// lock (0) on first use. Only plain mutexes are asked for (the runtime's
// unwinder, exception allocator and per-thread data, and std::mutex).
namespace {
SRWLOCK* SlimLockOf(pthread_mutex_t* mutex) {
  static_assert(sizeof(pthread_mutex_t) == sizeof(SRWLOCK), "a mutex word holds a slim lock");
  InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(mutex), nullptr,
                                    reinterpret_cast<void*>(GENERIC_INITIALIZER));
  return reinterpret_cast<SRWLOCK*>(mutex);
}

// Per-thread values: fiber-local storage, whose callback frees a thread's
// value when the thread ends, as a key's destructor does. Windows calls it
// with the value only, so each key with a destructor takes one of these
// slots; the runtime makes one.
using KeyDestructor = void (*)(void*);
KeyDestructor g_destructors[2];
template <int N>
void WINAPI RunDestructor(void* value) {
  if (value) g_destructors[N](value);
}
PFLS_CALLBACK_FUNCTION const kDestructorCalls[2] = {RunDestructor<0>, RunDestructor<1>};
volatile LONG g_destructorsUsed = 0;
}  // namespace

extern "C" {
int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attributes) {
  if (attributes && *attributes != PTHREAD_MUTEX_DEFAULT) std::abort();
  *mutex = 0;
  return 0;
}
int pthread_mutex_destroy(pthread_mutex_t*) { return 0; }
int pthread_mutex_lock(pthread_mutex_t* mutex) {
  AcquireSRWLockExclusive(SlimLockOf(mutex));
  return 0;
}
int pthread_mutex_unlock(pthread_mutex_t* mutex) {
  ReleaseSRWLockExclusive(SlimLockOf(mutex));
  return 0;
}

// 0 not run, 1 running in one thread (the others yield), 2 done.
int pthread_once(pthread_once_t* once, void (*call)(void)) {
  auto* state = reinterpret_cast<volatile LONG*>(once);
  static_assert(sizeof(pthread_once_t) == sizeof(LONG), "a once word is a LONG");
  for (;;) {
    const LONG seen = InterlockedCompareExchange(state, 1, 0);
    if (seen == 0) {
      call();
      InterlockedExchange(state, 2);
      return 0;
    }
    if (seen == 2) return 0;
    SwitchToThread();
  }
}

int pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
  PFLS_CALLBACK_FUNCTION callback = nullptr;
  if (destructor) {
    const LONG slot = InterlockedIncrement(&g_destructorsUsed) - 1;
    if (slot >= 2) return EAGAIN;
    g_destructors[slot] = destructor;
    callback = kDestructorCalls[slot];
  }
  const DWORD index = FlsAlloc(callback);
  if (index == FLS_OUT_OF_INDEXES) return EAGAIN;
  *key = index;
  return 0;
}
void* pthread_getspecific(pthread_key_t key) { return FlsGetValue(key); }
int pthread_setspecific(pthread_key_t key, const void* value) {
  return FlsSetValue(key, const_cast<void*>(value)) ? 0 : ENOMEM;
}
}
