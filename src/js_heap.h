// The JavaScript runtime's allocator, which enforces the memory limit without crashing.
//
// QuickJS does not survive being refused a small block: depending on which block it is, it frees
// the error that it is building, recurses without end, or loses a built-in object for good. So at
// the limit only large blocks are refused. Small ones are granted and mark the heap as exhausted,
// on which the interrupt handler ends the script a few thousand steps later.
#pragma once

#include <cstddef>

struct JSRuntime;

namespace ozun_md {

struct js_heap {
  std::size_t size = 0;    // bytes in use
  bool exhausted = false;  // a block was granted beyond the runtime's memory limit
};

// As JS_NewRuntime. `heap` must outlive the runtime.
JSRuntime* new_runtime(js_heap& heap);

// Gives freed blocks back to the system. For rare occasions: it locks each of malloc's arenas.
void return_free_memory();

}  // namespace ozun_md
