// The three scripts that the module carries; cmake/bundle.js generates their definitions.
// Each array ends in a NUL that its length does not count, as JS_Eval requires.
#pragma once

#include <cstddef>

extern const char ozun_md_pele_bundle[];
extern const std::size_t ozun_md_pele_bundle_len;

extern const char ozun_md_bridge_bundle[];
extern const std::size_t ozun_md_bridge_bundle_len;

extern const char ozun_md_mathjax_bundle[];
extern const std::size_t ozun_md_mathjax_bundle_len;
