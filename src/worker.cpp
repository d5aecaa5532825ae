#include "worker.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "bundles.h"
#include "engine.h"
#include "failure.h"
#include "js_handles.h"
#include "js_heap.h"
#include "text_measure.h"

namespace ozun_md {
namespace {

constexpr std::size_t mebibyte = 1024 * 1024;
constexpr std::size_t js_heap_limit = 256 * mebibyte;
// Several times what the libraries and any ordinary formula take.
constexpr std::size_t bloated_heap_size = 32 * mebibyte;
constexpr std::size_t js_stack_limit = 4 * mebibyte;
// The half that scripts cannot use is for the native code under the deepest of them.
constexpr std::size_t thread_stack_size = 8 * mebibyte;
constexpr double startup_timeout_ms = 15000;
constexpr double mathjax_load_timeout_ms = 15000;

constexpr char engine_failed[] = "JavaScript engine failed";

// What went wrong. The fixed text keeps a failure a failure when no detail could be allocated.
struct engine_error {
  const char* fixed;
  owned_text detail = nullptr;
};

struct worker_state {
  js_heap heap;
  JSRuntime* js_runtime = nullptr;
  JSContext* js_context = nullptr;
  pango_dlopen pango;
  js_value render_entry;
  std::optional<engine_error> startup_error;
  bool mathjax_loaded = false;
  std::optional<engine_error> mathjax_error;
  bool has_garbage = false;  // a render has run since the cycle collector last did
};

// Deadlines and interruption

double now_ms() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1000000.0;
}

// Gives the script that runs next its time, and forgets why the last one was interrupted.
void set_budget(worker_state& state, double timeout_ms) {
  state.heap.exhausted = false;
  engine.timed_out = false;
  engine.deadline_ms = now_ms() + timeout_ms;
}

// QuickJS asks every 10000 steps. Non-zero ends the script with an error that it cannot catch.
int interrupted(JSRuntime*, void* heap) {
  if (engine.stop || (engine.active && engine.active->cancelled)) return 1;
  if (static_cast<const js_heap*>(heap)->exhausted) return 1;
  if (now_ms() < engine.deadline_ms) return 0;
  engine.timed_out = true;
  return 1;
}

// Failures

owned_text copy_text(const char* text) {
  return owned_text(strdup(text));
}

void discard_exception(JSContext* context) {
  JS_FreeValue(context, JS_GetException(context));
}

// Takes the pending exception and gives its text, or null when memory runs out.
owned_text exception_message(JSContext* context) {
  const js_value exception(context, JS_GetException(context));
  if (const js_text text = to_text(context, exception.get())) return copy_text(text.get());
  discard_exception(context);  // the conversion threw one of its own
  return copy_text(engine_failed);
}

owned_text engine_failure(const engine_error& error) {
  return failure("engine", error.detail ? error.detail.get() : error.fixed);
}

owned_text cancelled_failure() {
  return failure("cancelled", "Rendering was cancelled");
}

// Start-up

std::optional<engine_error> evaluate(JSContext* context, const char* script, std::size_t length,
                                     const char* name) {
  const js_value completion(context, JS_Eval(context, script, length, name, JS_EVAL_TYPE_GLOBAL));
  if (completion.is_exception()) return engine_error{engine_failed, exception_message(context)};
  return std::nullopt;
}

// A wake-up written to a pipe whose reader is gone must fail, not end Emacs.
void block_sigpipe() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

// Must run near the base of the worker's own stack: the stack limit counts from here.
bool create_context(worker_state& state) {
  state.js_runtime = new_runtime(state.heap);
  if (!state.js_runtime) return false;
  set_budget(state, startup_timeout_ms);
  JS_SetMemoryLimit(state.js_runtime, js_heap_limit);
  // No result ever holds a stack trace, so the source text and line numbers need not be kept.
  JS_SetStripInfo(state.js_runtime, JS_STRIP_DEBUG);
  JS_SetMaxStackSize(state.js_runtime, js_stack_limit);
  JS_SetInterruptHandler(state.js_runtime, interrupted, &state.heap);
  state.js_context = JS_NewContext(state.js_runtime);
  return state.js_context != nullptr;
}

std::optional<engine_error> start_up(worker_state& state) {
  if (!create_context(state)) return engine_error{"Could not create the JavaScript runtime"};
  JSContext* context = state.js_context;

  open_pango_dlopen(state.pango, context);
  auto error = evaluate(context, ozun_md_pele_bundle, ozun_md_pele_bundle_len, "pele.global.js");
  if (error) return error;
  error = evaluate(context, ozun_md_bridge_bundle, ozun_md_bridge_bundle_len, "bridge.js");
  if (error) return error;

  const js_value global(context, JS_GetGlobalObject(context));
  state.render_entry = {context, JS_GetPropertyStr(context, global.get(), "__ozunMdRender")};
  if (JS_IsFunction(context, state.render_entry.get())) return std::nullopt;
  return engine_error{"ozun-md render entry point is missing"};
}

// One request to one result. A null text means that memory ran out.

js_value call_render_entry(const worker_state& state, std::string_view kind_text,
                           std::string_view source_text, std::string_view options_text) {
  JSContext* context = state.js_context;
  const js_value kind = to_value(context, kind_text);
  const js_value source = to_value(context, source_text);
  const js_value options = to_value(context, options_text);
  if (kind.is_exception() || source.is_exception() || options.is_exception()) {
    return {context, JS_EXCEPTION};
  }
  JSValueConst arguments[] = {kind.get(), source.get(), options.get()};
  return {context, JS_Call(context, state.render_entry.get(), JS_UNDEFINED, std::size(arguments),
                           arguments)};
}

owned_text render(worker_state& state, const typeset_request& request) {
  JSContext* context = state.js_context;
  state.has_garbage = true;
  set_budget(state, request.timeout_ms);

  const js_value returned = call_render_entry(state, {request.kind.get(), request.kind_len},
                                              {request.source.get(), request.source_len},
                                              {request.options.get(), request.options_len});
  if (returned.is_exception()) {
    const engine_error error{engine_failed, exception_message(context)};
    if (request.cancelled) return cancelled_failure();
    if (engine.timed_out) return failure("timeout", "Rendering exceeded its time limit");
    if (state.heap.exhausted) return failure("engine", "InternalError: out of memory");
    return engine_failure(error);
  }
  if (const js_text json = to_text(context, returned.get())) return copy_text(json.get());
  return engine_failure({"Could not read the result", exception_message(context)});
}

owned_text render_math(worker_state& state, const typeset_request& request) {
  if (!state.mathjax_loaded && !state.mathjax_error) {
    set_budget(state, mathjax_load_timeout_ms);
    auto error = evaluate(state.js_context, ozun_md_mathjax_bundle, ozun_md_mathjax_bundle_len,
                          "mathjax-tex-svg.global.js");
    // A cancel says nothing against the script, so the next formula loads it again.
    if (error && request.cancelled) return cancelled_failure();
    state.mathjax_loaded = !error;
    state.mathjax_error = std::move(error);
  }
  return state.mathjax_error ? engine_failure(*state.mathjax_error) : render(state, request);
}

owned_text answer(worker_state& state, const typeset_request& request) {
  if (request.cancelled) return cancelled_failure();
  if (state.startup_error) return engine_failure(*state.startup_error);
  const bool is_math = std::strcmp(request.kind.get(), "math") == 0;
  return is_math ? render_math(state, request) : render(state, request);
}

// Between requests

// MathJax holds on to its latest formula, finished or not. An enormous one would leave the next
// request no room and slow every collection, so an empty one takes its place.
void forget_latest_formula(worker_state& state) {
  set_budget(state, mathjax_load_timeout_ms);
  JS_SetMemoryLimit(state.js_runtime, state.heap.size + js_heap_limit);
  if (call_render_entry(state, "math", "", "").is_exception()) discard_exception(state.js_context);
  JS_SetMemoryLimit(state.js_runtime, js_heap_limit);
}

void collect_garbage(worker_state& state) {
  const bool bloated = state.heap.size > bloated_heap_size;
  if (bloated && state.mathjax_loaded) forget_latest_formula(state);
  JS_RunGC(state.js_runtime);
  if (bloated) return_free_memory();
}

// The thread

void serve(worker_state& state) {
  while (auto request = take_request()) {
    owned_text json = answer(state, *request);
    if (!json) json = failure("memory", "Not enough memory for the render result");
    hand_over(std::move(request), std::move(json));
    // Collecting takes longer than a typical render, so the result does not wait for it.
    if (std::exchange(state.has_garbage, false)) collect_garbage(state);
  }
}

// Values go before their context, and the context before the layout that its scripts measure with.
void release(worker_state& state) {
  state.render_entry = {};
  if (state.js_context) JS_FreeContext(state.js_context);
  close_pango_dlopen(state.pango);
  if (state.js_runtime) JS_FreeRuntime(state.js_runtime);
}

void* worker(void*) {
  block_sigpipe();
  worker_state state;
  state.startup_error = start_up(state);
  serve(state);  // also after a failed start-up: every request is owed an answer
  release(state);
  return nullptr;
}

}  // namespace

bool start_worker() {
  if (engine.started) return true;
  engine.stop = false;

  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  engine.started = pthread_attr_setstacksize(&attributes, thread_stack_size) == 0 &&
                   pthread_create(&engine.thread, &attributes, worker, nullptr) == 0;
  pthread_attr_destroy(&attributes);
  return engine.started;
}

void stop_worker() {
  if (!engine.started) return;
  ask_worker_to_stop();
  pthread_join(engine.thread, nullptr);
  discard_work();
  engine.started = false;
}

}  // namespace ozun_md
