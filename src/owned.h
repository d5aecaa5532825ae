// Heap ownership on top of malloc. Running out of memory is an ordinary null here, and nothing
// needs operator new, which would tie the module to a C++ runtime that the host may lack.
#pragma once

#include <cstdlib>
#include <memory>

namespace ozun_md {

struct heap_deleter {
  template <typename T>
  void operator()(T* object) const {
    std::destroy_at(object);
    std::free(object);
  }
};

template <typename T>
using owned = std::unique_ptr<T, heap_deleter>;

// A NUL-terminated byte string.
using owned_text = owned<char>;

template <typename T>
owned<T> make_owned() {
  void* memory = std::malloc(sizeof(T));
  return owned<T>(memory ? std::construct_at(static_cast<T*>(memory)) : nullptr);
}

// `size` counts the terminating NUL.
inline owned_text allocate_text(std::size_t size) {
  return owned_text(static_cast<char*>(std::malloc(size)));
}

}  // namespace ozun_md
