/*
 * Wraps library calls of the module so that they fail or change as the global plan asks, and
 * otherwise passes them on. Faults on the test's thread come from the plan. Those on the worker
 * are set by its own scripts, through functions that are added to each new context before a script
 * can run.
 */
#include "faults.h"

#include <pthread.h>
#include <quickjs.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <utility>

#include "engine.h"

fault_plan faults;
std::counting_semaphore<> reached(0);

namespace {

const pthread_t test_thread = pthread_self();

// Both counters belong to the worker whose script sets them, and start from zero in the next
// worker.
thread_local int starved_allocations = 0;
thread_local int elapsed_seconds = 0;

bool on_test_thread() {
  return pthread_equal(pthread_self(), test_thread);
}

bool allocation_fails() {
  if (on_test_thread()) {
    // With 2 left, two calls pass, and the third finds 0, fails and leaves -1, which turns the
    // fault off.
    return faults.allocations_left >= 0 && faults.allocations_left-- == 0;
  }
  return starved_allocations > 0 && starved_allocations-- > 0;
}

void define_function(JSContext* context, const char* name, JSCFunction* function) {
  JSValue global = JS_GetGlobalObject(context);
  JS_SetPropertyStr(context, global, name, JS_NewCFunction(context, function, name, 1));
  JS_FreeValue(context, global);
}

// The action is passed as a type and made anew inside the hook, because a lambda with a capture
// could not become the plain function pointer that QuickJS takes.
template <typename Action>
void define_hook(JSContext* context, const char* name, Action) {
  const auto hook = [](JSContext* caller, JSValueConst, int, JSValueConst* argv) -> JSValue {
    int argument = 0;
    // The function is declared with one parameter, so QuickJS supplies undefined for a missing
    // argument, and reached() reads 0 here.
    JS_ToInt32(caller, &argument, argv[0]);
    Action{}(argument);
    return JS_UNDEFINED;
  };
  define_function(context, name, hook);
}

JSValue heap_size(JSContext* context, JSValueConst, int, JSValueConst*) {
  JS_RunGC(JS_GetRuntime(context));
  JSMemoryUsage usage;
  JS_ComputeMemoryUsage(JS_GetRuntime(context), &usage);
  return JS_NewInt64(context, usage.malloc_size);
}

void* make_nothing() {
  return nullptr;
}

}  // namespace

// Declares the real function, and opens the definition of what the module calls in its place.
#define WRAP(result, name, ...)                 \
  extern "C" result __real_##name(__VA_ARGS__); \
  extern "C" result __wrap_##name(__VA_ARGS__)

WRAP(void*, malloc, size_t size) {
  return allocation_fails() ? nullptr : __real_malloc(size);
}

// Optimisers turn a malloc that is then cleared into this.
WRAP(void*, calloc, size_t count, size_t size) {
  return allocation_fails() ? nullptr : __real_calloc(count, size);
}

WRAP(char*, strdup, const char* text) {
  return allocation_fails() ? nullptr : __real_strdup(text);
}

WRAP(int, pthread_create, pthread_t* thread, const pthread_attr_t* attributes,
     void* (*start)(void*), void* argument) {
  return faults.no_thread ? EAGAIN : __real_pthread_create(thread, attributes, start, argument);
}

WRAP(int, pthread_mutex_lock, pthread_mutex_t* mutex) {
  const int status = __real_pthread_mutex_lock(mutex);
  // The thread is tested before the plan is read, so the worker does not touch this field. It is
  // cleared before the raise, so a handler that takes the lock again raises no second signal.
  if (mutex == &ozun_md::engine.mutex && on_test_thread() && faults.signal_under_lock) {
    raise(std::exchange(faults.signal_under_lock, 0));
  }
  return status;
}

WRAP(int, clock_gettime, clockid_t clock, timespec* time) {
  const int status = __real_clock_gettime(clock, time);
  time->tv_sec += elapsed_seconds;
  return status;
}

WRAP(void*, dlopen, const char* name, int flags) {
  return name == faults.missing_library ? nullptr : __real_dlopen(name, flags);
}

WRAP(void*, dlsym, void* library, const char* name) {
  // The lookup succeeds, and only the later call gives null.
  if (name == faults.null_function) return reinterpret_cast<void*>(make_nothing);
  return name == faults.missing_symbol ? nullptr : __real_dlsym(library, name);
}

WRAP(JSRuntime*, JS_NewRuntime2, const JSMallocFunctions* allocator, void* opaque) {
  return faults.no_runtime ? nullptr : __real_JS_NewRuntime2(allocator, opaque);
}

WRAP(JSContext*, JS_NewContext, JSRuntime* runtime) {
  if (faults.no_context) return nullptr;
  JSContext* context = __real_JS_NewContext(runtime);
  define_hook(context, "reached", [](int) { reached.release(); });
  define_hook(context, "elapse", [](int seconds) { elapsed_seconds += seconds; });
  define_hook(context, "starve", [](int count) { starved_allocations = count; });
  define_function(context, "heapSize", heap_size);
  return context;
}

WRAP(JSValue, JS_Eval, JSContext* context, const char* script, size_t length, const char* name,
     int flags) {
  // The name is kept for error texts, while script and length must change together.
  if (const auto stand_in = faults.scripts.find(name); stand_in != faults.scripts.end()) {
    script = stand_in->second.c_str();
    length = stand_in->second.size();
  }
  return __real_JS_Eval(context, script, length, name, flags);
}
