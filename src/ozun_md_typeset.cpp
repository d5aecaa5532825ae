// The Lisp surface: six functions and a feature. Everything here runs on Emacs's thread, and no
// Lisp value outlives the call that received it.

#include <emacs-module.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <utility>

#include "engine.h"
#include "failure.h"
#include "text_measure.h"
#include "worker.h"

namespace ozun_md {
namespace {

// The three size limits count UTF-8 bytes without the NUL, so 32 bytes hold 32 ASCII letters but
// only 16 two-byte ones.
constexpr std::size_t max_kind_bytes = 32;
constexpr std::size_t max_source_bytes = 1024 * 1024;
constexpr std::size_t max_options_bytes = 64 * 1024;
constexpr std::intmax_t max_timeout_ms = 60000;

constexpr char no_memory_for_request[] = "Not enough memory for the typeset request";

// Talking to Emacs

emacs_value nil(emacs_env* env) {
  return env->intern(env, "nil");
}

emacs_value lisp_string(emacs_env* env, std::string_view text) {
  return env->make_string(env, text.data(), std::ssize(text));
}

// The count is deduced from the braced list, so it cannot disagree with the array that funcall
// reads.
template <std::size_t count>
emacs_value call(emacs_env* env, const char* function, emacs_value (&&arguments)[count]) {
  return env->funcall(env, env->intern(env, function), count, arguments);
}

// A pending signal reaches the Lisp caller as it is, whatever we return.
bool exit_pending(emacs_env* env) {
  return env->non_local_exit_check(env) != emacs_funcall_exit_return;
}

emacs_value signal_error(emacs_env* env, const char* message) {
  emacs_value data = call(env, "list", {lisp_string(env, message)});
  env->non_local_exit_signal(env, env->intern(env, "error"), data);
  return nil(env);
}

// The UTF-8 bytes of a Lisp string of at most `limit` bytes; null with a signal pending otherwise.
owned_text copy_string(emacs_env* env, emacs_value value, std::size_t limit, std::size_t& length) {
  std::ptrdiff_t size = 0;  // counts the NUL
  // With a null buffer this only reports the room needed, so the limit is checked before anything
  // is allocated.
  if (!env->copy_string_contents(env, value, nullptr, &size)) return nullptr;
  // A kind of 32 bytes reports 33 and passes; one of 33 bytes reports 34 and is refused.
  if (size < 1 || std::cmp_greater(size, limit + 1)) {
    signal_error(env, "ozun-md typeset input exceeds its size limit");
    return nullptr;
  }
  owned_text text = allocate_text(static_cast<std::size_t>(size));
  if (!text) {
    signal_error(env, no_memory_for_request);
    return nullptr;
  }
  if (!env->copy_string_contents(env, value, text.get(), &size)) return nullptr;
  length = static_cast<std::size_t>(size - 1);
  return text;
}

// The six functions

emacs_value submit(emacs_env* env, std::ptrdiff_t, emacs_value* args, void*) noexcept {
  // Checks and copies come first and queueing comes last, so a submit that fails leaves nothing in
  // the queue, and the owning pointers free a half-filled request. Each integer is checked on its
  // own, because its value means nothing once a signal is pending.
  const std::intmax_t id = env->extract_integer(env, args[0]);
  if (exit_pending(env)) return nil(env);
  const std::intmax_t timeout_ms = env->extract_integer(env, args[4]);
  if (exit_pending(env)) return nil(env);
  // The upper bound of the timeout also keeps the later cast to 32 bits exact.
  if (id < 1 || timeout_ms < 1 || timeout_ms > max_timeout_ms) {
    return signal_error(env, "Invalid ozun-md typeset request id or timeout");
  }

  auto request = make_owned<typeset_request>();
  if (!request) return signal_error(env, no_memory_for_request);
  request->result = make_owned<typeset_result>();
  if (!request->result) return signal_error(env, "Not enough memory for the typeset result");
  request->id = id;
  request->timeout_ms = static_cast<std::int32_t>(timeout_ms);

  request->kind = copy_string(env, args[1], max_kind_bytes, request->kind_len);
  if (!request->kind) return nil(env);
  request->source = copy_string(env, args[2], max_source_bytes, request->source_len);
  if (!request->source) return nil(env);
  request->options = copy_string(env, args[3], max_options_bytes, request->options_len);
  if (!request->options) return nil(env);

  if (!start_worker()) {
    return signal_error(env, "Could not start the ozun-md typeset worker thread");
  }
  // Results that were not polled yet count as well: with 128 outstanding, submits are refused
  // until a poll takes one. Cancelling frees no place, since it only marks the request.
  if (!queue_request(std::move(request))) {
    return signal_error(env, "ozun-md typeset request queue is full");
  }
  return env->intern(env, "t");
}

emacs_value poll_result(emacs_env* env, std::ptrdiff_t, emacs_value*, void*) noexcept {
  // Null means that nothing has finished yet, not that nothing is outstanding. The result stays
  // owned here until the return, so the text is still alive while Emacs copies it.
  const auto result = take_result();
  if (!result) return nil(env);
  // A result without a text is still answered under its id, so the caller learns how that request
  // ended.
  const char* json = result->json ? result->json.get() : memory_failure;
  return call(env, "list", {env->make_integer(env, result->id), lisp_string(env, json)});
}

emacs_value cancel(emacs_env* env, std::ptrdiff_t, emacs_value* args, void*) noexcept {
  const std::intmax_t id = env->extract_integer(env, args[0]);
  // Ids may repeat, so this marks the active request and all queued ones that match. A result that
  // is already finished is untouched and still comes out of a poll; an unknown id does nothing.
  if (!exit_pending(env)) cancel_requests(id);
  return nil(env);
}

emacs_value set_channel(emacs_env* env, std::ptrdiff_t, emacs_value* args, void*) noexcept {
  const int fd = env->open_channel(env, args[0]);
  if (exit_pending(env)) return nil(env);
  if (fd < 0) return signal_error(env, "Could not open the ozun-md completion channel");

  // Emacs gives us a plain duplicate, which every program that it starts would inherit.
  const int flags = fcntl(fd, F_GETFL);
  // The status flags are read first so that adding O_NONBLOCK keeps the others. Until
  // replace_channel takes the descriptor it is ours to close, and a failure here leaves the
  // earlier channel in use.
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 ||
      fcntl(fd, F_SETFD, FD_CLOEXEC) < 0) {
    close(fd);
    return signal_error(env, "Could not configure the ozun-md completion channel");
  }
  replace_channel(fd);
  return env->intern(env, "t");
}

emacs_value shutdown_engine(emacs_env* env, std::ptrdiff_t, emacs_value*, void*) noexcept {
  stop_worker();
  // Closes the descriptor; without one, hand_over skips its wake-up byte, and results can be found
  // only by polling until a channel is set again.
  replace_channel(no_channel);
  return nil(env);
}

emacs_value engine_info(emacs_env* env, std::ptrdiff_t, emacs_value*, void*) noexcept {
  const char* text_backend = pango_dlopen_active ? "pango" : "pango-dlopen";
  return call(env, "list",
              {env->intern(env, ":engine"), lisp_string(env, "quickjs"),  //
               env->intern(env, ":pele"), lisp_string(env, "1.13.0"),     //
               env->intern(env, ":mathjax"), lisp_string(env, "3.2.2"),   //
               env->intern(env, ":text-backend"), lisp_string(env, text_backend)});
}

// Loading

struct lisp_function {
  const char* name;
  // Serves as both the least and the greatest argument count, so Emacs rejects any other number
  // before the function runs.
  std::ptrdiff_t arity;
  emacs_function function;
  const char* docstring;
};

// An arity must cover the highest index that its function reads, as none of them checks the count:
// submit reads up to args[4], hence 5.
constexpr lisp_function lisp_functions[] = {
    {"ozun-md--native-submit", 5, submit,
     R"(Submit ID, KIND ("mermaid" or "math"), SOURCE, OPTIONS-JSON and TIMEOUT-MS.)"},
    {"ozun-md--native-poll", 0, poll_result,
     "Return the next (ID JSON) result, or nil without blocking."},
    {"ozun-md--native-cancel", 1, cancel,  //
     "Cancel a queued or active native typeset request ID."},
    {"ozun-md--native-channel", 1, set_channel,
     "Attach Emacs pipe PROCESS for completion wakeups without spawning a child process."},
    {"ozun-md--native-shutdown", 0, shutdown_engine,
     "Stop the native worker thread and release queued work and JS runtime memory."},
    {"ozun-md--native-info", 0, engine_info,
     "Return metadata plist describing the loaded native typesetting engine."},
};

void bind_function(emacs_env* env, const lisp_function& definition) {
  const auto& [name, arity, function, docstring] = definition;
  // Setting the symbol's function cell replaces whatever definition it had, so loading again
  // rebinds the names.
  call(env, "fset",
       {env->intern(env, name),
        env->make_function(env, arity, arity, function, docstring, nullptr)});
}

}  // namespace
}  // namespace ozun_md

// Emacs refuses to load a module that does not export this symbol; its value is not used.
int plugin_is_GPL_compatible;

int emacs_module_init(emacs_runtime* runtime) noexcept {
  using namespace ozun_md;

  // Emacs reports the size of its own structure, and a smaller one may lack members that we were
  // compiled to read. A non-zero return makes the load fail.
  if (std::cmp_less(runtime->size, sizeof(emacs_runtime))) return 1;
  emacs_env* env = runtime->get_environment(runtime);
  if (std::cmp_less(env->size, sizeof(emacs_env_28))) return 1;  // older ones lack open_channel

  for (const lisp_function& definition : lisp_functions) bind_function(env, definition);
  call(env, "provide", {env->intern(env, "ozun-md-typeset-native")});
  // The worker must not be inside Pango when the loader runs the libraries' destructors.
  std::atexit(stop_worker);
  // One check at the end is enough: once a signal is pending, further calls into Emacs do nothing
  // and the signal stays, so a failed binding above still shows here.
  return exit_pending(env) ? 1 : 0;
}
