# The target `quickjs`: the engine's five library sources, unpatched. quickjs-libc.c stays out,
# so scripts have no way to reach files, processes or timers.

set(QUICKJS_SOURCE_DIR "${PROJECT_SOURCE_DIR}/.deps/quickjs-2025.04.26"
    CACHE PATH "An unpacked QuickJS release")
if(NOT EXISTS "${QUICKJS_SOURCE_DIR}/quickjs.c")
  message(FATAL_ERROR "No QuickJS in ${QUICKJS_SOURCE_DIR}. "
                      "Run scripts/setup, or set QUICKJS_SOURCE_DIR to an unpacked release.")
endif()
file(STRINGS "${QUICKJS_SOURCE_DIR}/VERSION" quickjs_version LIMIT_COUNT 1)

set(quickjs_sources quickjs.c dtoa.c libregexp.c libunicode.c cutils.c)
list(TRANSFORM quickjs_sources PREPEND "${QUICKJS_SOURCE_DIR}/")

add_library(quickjs STATIC ${quickjs_sources})
target_include_directories(quickjs SYSTEM INTERFACE "${QUICKJS_SOURCE_DIR}")
target_compile_definitions(quickjs PRIVATE _GNU_SOURCE CONFIG_VERSION="${quickjs_version}")
target_compile_options(quickjs PRIVATE -fwrapv)
target_link_libraries(quickjs PUBLIC m Threads::Threads)
set_target_properties(quickjs PROPERTIES C_VISIBILITY_PRESET hidden)

# A failed assertion would abort Emacs. Under a sanitizer we want just that: it is how the engine
# reports a value that we leaked.
if(OZUN_MD_SANITIZE)
  target_compile_options(quickjs PRIVATE -UNDEBUG)
else()
  target_compile_definitions(quickjs PRIVATE NDEBUG)
endif()
