/*
 * Plays the host's side of the module interface: a call turns texts into values, finds the
 * function that the module bound through fset, runs it and gives its text or the signalled error.
 * Values last until that call ends, bound functions until the next load. The fixture builds on
 * this, and reads from a pipe to learn when a result can be polled.
 */
#include "host.h"

#include <unistd.h>

#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <utility>

struct emacs_value_tag {
  lisp_value text;
  emacs_function function = nullptr;
};

namespace {

// A deque leaves its elements in place as it grows, so the pointers handed out stay valid until
// native() clears it.
std::deque<emacs_value_tag> values;
std::map<std::string, emacs_value_tag> functions;
std::optional<std::string> pending_error;

emacs_value make_value(lisp_value text, emacs_function function = nullptr) {
  return &values.emplace_back(emacs_value_tag{std::move(text), function});
}

emacs_env make_env() {
  emacs_env env = {};
  env.intern = [](emacs_env*, const char* name) { return make_value(name); };
  env.make_integer = [](emacs_env*, intmax_t number) { return make_value(std::to_string(number)); };
  env.extract_integer = [](emacs_env*, emacs_value value) -> intmax_t {
    return std::stoll(value->text);
  };
  env.open_channel = [](emacs_env*, emacs_value process) { return std::stoi(process->text); };
  env.make_string = [](emacs_env*, const char* text, ptrdiff_t length) {
    return make_value({text, text + length});
  };
  env.copy_string_contents = [](emacs_env*, emacs_value value, char* buffer, ptrdiff_t* size) {
    // The size counts the closing null, with or without a buffer: "abc" gives 4.
    if (buffer) std::memcpy(buffer, value->text.c_str(), value->text.size() + 1);
    *size = std::ssize(value->text) + 1;
    return true;
  };
  env.make_function = [](emacs_env*, ptrdiff_t, ptrdiff_t, emacs_function function, const char*,
                         void*) { return make_value("", function); };
  env.funcall = [](emacs_env*, emacs_value function, ptrdiff_t count, emacs_value* arguments) {
    // The function is copied, so the binding outlives the value it came from.
    if (function->text == "fset") functions[arguments[0]->text] = *arguments[1];
    return arguments[count - 1];
  };
  env.non_local_exit_signal = [](emacs_env*, emacs_value symbol, emacs_value data) {
    pending_error = symbol->text + ": " + data->text;
  };
  env.non_local_exit_check = [](emacs_env*) {
    return pending_error ? emacs_funcall_exit_signal : emacs_funcall_exit_return;
  };
  return env;
}

emacs_env host_env = make_env();

}  // namespace

int load_module(std::ptrdiff_t runtime_size, std::ptrdiff_t env_size) {
  // Bindings from an earlier load would make is_bound() true after a refusal.
  functions.clear();
  host_env.size = env_size;
  emacs_runtime runtime = {runtime_size, nullptr, [](emacs_runtime*) { return &host_env; }};
  return emacs_module_init(&runtime);
}

bool is_bound(const std::string& function) {
  return functions.contains(function);
}

lisp_value native(const std::string& name, std::vector<lisp_value> arguments) {
  std::vector<emacs_value> args;
  for (lisp_value& argument : arguments) args.push_back(make_value(std::move(argument)));
  const emacs_function function = functions.at("ozun-md--native-" + name).function;
  // The text is copied because the clear below destroys the value that holds it.
  const lisp_value returned = function(&host_env, std::ssize(args), args.data(), nullptr)->text;
  values.clear();
  // An error takes precedence over the returned text, and taking it leaves none for the next call.
  return std::exchange(pending_error, std::nullopt).value_or(returned);
}

std::string failure_json(const std::string& code, const std::string& message) {
  return R"({"ok":false,"error":{"code":")" + code + R"(","message":")" + message + R"("}})";
}

void loaded_module::SetUp() {
  ASSERT_EQ(load_module(), 0);
  reset();
}

void loaded_module::TearDown() {
  native("shutdown");
  close(pipe_reader);
}

void loaded_module::reset() {
  // The worker must be gone before the plan that it reads is replaced. On the call from SetUp
  // there is no pipe yet, and closing -1 merely fails.
  TearDown();
  faults = {};
  faults.scripts = {
      {"pele.global.js", ""},
      {"bridge.js", "var __ozunMdRender = (kind, source, options) => eval(source)"},
      {"mathjax-tex-svg.global.js", ""},
  };
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  pipe_reader = ends[0];
  ASSERT_EQ(native("channel", {std::to_string(ends[1])}), "t");
}

lisp_value loaded_module::submit(const std::string& source, const std::string& kind, int id) {
  return native("submit", {std::to_string(id), kind, source, "", "60000"});
}

std::string loaded_module::next_result() {
  char byte = 0;
  EXPECT_EQ(read(pipe_reader, &byte, 1), 1);
  return native("poll");
}

std::string loaded_module::render(const std::string& source, const std::string& kind) {
  const lisp_value answer = submit(source, kind);
  // Any other answer is the error of a refused submit, and waiting for its wake-up would block.
  return answer == "t" ? next_result() : answer;
}
