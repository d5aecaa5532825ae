# The target `bundles`: the three scripts as byte arrays (see src/bundles.h).

find_program(NODE_EXECUTABLE NAMES node nodejs REQUIRED)
if(NOT EXISTS "${PROJECT_SOURCE_DIR}/node_modules/esbuild")
  message(FATAL_ERROR "The npm packages are missing. Run scripts/setup, or `npm ci`.")
endif()

file(GLOB_RECURSE script_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/js/*.js")
set(bundles_source "${PROJECT_BINARY_DIR}/bundles.cpp")

add_custom_command(
  OUTPUT "${bundles_source}"
  COMMAND "${NODE_EXECUTABLE}" "${CMAKE_CURRENT_LIST_DIR}/bundle.js" "${bundles_source}"
  DEPENDS "${CMAKE_CURRENT_LIST_DIR}/bundle.js" "${PROJECT_SOURCE_DIR}/package-lock.json"
          ${script_sources}
  COMMENT "Bundling the scripts"
  VERBATIM)

add_library(bundles STATIC "${bundles_source}")
target_include_directories(bundles PRIVATE "${PROJECT_SOURCE_DIR}/src")
