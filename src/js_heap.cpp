/*
 * Lets QuickJS allocate through malloc while counting each block at its real footprint. Fresh and
 * resized blocks both go through resize_block, where the limit is checked. Changes pass through
 * account, which updates QuickJS's counters and copies the total to the js_heap behind the
 * runtime's opaque pointer.
 */
#include "js_heap.h"

#include <malloc.h>
#include <quickjs.h>

#include <cstdlib>

namespace ozun_md {
namespace {

// From this size on a block holds a script's own data, a string or an array.
constexpr std::size_t large_block = 64 * 1024;

// What malloc keeps beside each block.
constexpr std::size_t block_overhead = sizeof(std::size_t);

js_heap& heap_of(JSMallocState* state) {
  return *static_cast<js_heap*>(state->opaque);
}

std::size_t usable_size(const void* block) {
  return malloc_usable_size(const_cast<void*>(block));
}

std::size_t footprint(const void* block) {
  return block ? usable_size(block) + block_overhead : 0;
}

// The engine reads these figures to decide when to collect cycles.
void account(JSMallocState* state, std::size_t released, std::size_t acquired) {
  // A fresh block adds one and a freed one takes one away; a resize does both, so the count stays.
  state->malloc_count = state->malloc_count - (released != 0) + (acquired != 0);
  state->malloc_size = state->malloc_size - released + acquired;
  heap_of(state).size = state->malloc_size;
}

void free_block(JSMallocState* state, void* block) {
  account(state, footprint(block), 0);
  std::free(block);
}

void* resize_block(JSMallocState* state, void* block, std::size_t size) {
  if (size == 0) {
    free_block(state, block);
    return nullptr;
  }
  const std::size_t before = footprint(block);
  // Only growth is tested, so shrinking works even beyond the limit. With 100 bytes left, a new
  // block of 200 is granted and sets exhausted, while one of 65536 is refused.
  if (size > before && state->malloc_size - before + size > state->malloc_limit) {
    if (size >= large_block) return nullptr;
    heap_of(state).exhausted = true;
  }
  void* resized = block ? std::realloc(block, size) : std::malloc(size);
  if (resized) account(state, before, footprint(resized));
  return resized;
}

void* allocate_block(JSMallocState* state, std::size_t size) {
  return resize_block(state, nullptr, size);
}

}  // namespace

JSRuntime* new_runtime(js_heap& heap) {
  static constexpr JSMallocFunctions allocator = {allocate_block, free_block, resize_block,
                                                  usable_size};
  return JS_NewRuntime2(&allocator, &heap);
}

void return_free_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace ozun_md
