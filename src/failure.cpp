/*
 * Builds the fixed-shape error object as one malloc'd string; failure sizes the buffer for the
 * worst case first, so the writes that follow need no bounds checks.
 */
#include "failure.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace ozun_md {
namespace {

constexpr std::size_t longest_escape = 6;  // \u001f
constexpr std::size_t frame_room = 80;     // ample for the fixed characters and the NUL

char* write_escaped(char* out, std::string_view text) {
  for (const unsigned char byte : text) {
    if (byte < 0x20) {
      out += std::snprintf(out, longest_escape + 1, "\\u%04x", byte);
    } else {
      if (byte == '"' || byte == '\\') *out++ = '\\';
      *out++ = static_cast<char>(byte);
    }
  }
  return out;
}

}  // namespace

owned_text failure(const char* code, const char* message) {
  auto json = allocate_text(std::strlen(code) + longest_escape * std::strlen(message) + frame_room);
  if (!json) return nullptr;

  char* out = stpcpy(json.get(), R"({"ok":false,"error":{"code":")");
  out = stpcpy(out, code);
  out = stpcpy(out, R"(","message":")");
  out = write_escaped(out, message);
  stpcpy(out, R"("}})");
  return json;
}

}  // namespace ozun_md
