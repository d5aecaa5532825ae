// Owners for what QuickJS hands out. All of them must be gone before their context is freed.
#pragma once

#include <quickjs.h>

#include <memory>
#include <string_view>
#include <utility>

namespace ozun_md {

// One reference to an engine value; `undefined` when empty.
class js_value {
 public:
  js_value() = default;
  js_value(JSContext* context, JSValue value) : context_(context), value_(value) {}
  js_value(js_value&& other) noexcept { *this = std::move(other); }
  js_value& operator=(js_value&& other) noexcept {
    std::swap(context_, other.context_);
    std::swap(value_, other.value_);
    return *this;
  }
  ~js_value() {
    if (context_) JS_FreeValue(context_, value_);
  }

  JSValueConst get() const { return value_; }
  bool is_exception() const { return JS_IsException(value_); }

 private:
  JSContext* context_ = nullptr;
  JSValue value_ = JS_UNDEFINED;
};

// A string from UTF-8, or the exception marker when memory runs out.
inline js_value to_value(JSContext* context, std::string_view text) {
  return {context, JS_NewStringLen(context, text.data(), text.size())};
}

struct js_text_deleter {
  JSContext* context;
  void operator()(const char* text) const { JS_FreeCString(context, text); }
};

// NUL-terminated UTF-8 in the engine's heap.
using js_text = std::unique_ptr<const char, js_text_deleter>;

// The language's string conversion. Null, with an exception pending, when that fails.
inline js_text to_text(JSContext* context, JSValueConst value, std::size_t* length = nullptr) {
  return js_text(JS_ToCStringLen2(context, length, value, /*cesu8=*/false), {context});
}

}  // namespace ozun_md
