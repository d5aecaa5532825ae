// The result JSON of failures that the native side detects. The scripts write all other results.
#pragma once

#include "owned.h"

namespace ozun_md {

// Stands in for a result whose text could not be allocated at all.
inline constexpr char memory_failure[] =
    R"({"ok":false,"error":{"code":"memory","message":"Not enough memory"}})";

// Null when memory runs out. Only `message` is escaped: `code` is one of our own plain words.
owned_text failure(const char* code, const char* message);

}  // namespace ozun_md
