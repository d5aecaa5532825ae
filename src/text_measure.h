// Label widths from Pango, offered to the scripts as `__ozunMdMeasureText`. The libraries are
// loaded at run time and are optional: the module builds and works without them.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <type_traits>

struct JSContext;

namespace ozun_md {

// In Pango units, as pango_layout_get_extents fills it.
struct pango_rectangle {
  int x, y, width, height;
};

// The functions that we call, as X(library, name, type). All their objects are opaque to us.
#define OZUN_MD_PANGO_FUNCTIONS(X)                                                                 \
  X(pangoft2, pango_ft2_font_map_new, void*())                                                     \
  X(pangoft2, pango_ft2_font_map_set_resolution, void(void* font_map, double dpi_x, double dpi_y)) \
  X(pango, pango_font_map_create_context, void*(void* font_map))                                   \
  X(pango, pango_context_set_round_glyph_positions, void(void* context, int round))                \
  X(pango, pango_layout_new, void*(void* context))                                                 \
  X(pango, pango_font_description_new, void*())                                                    \
  X(pango, pango_font_description_set_family, void(void* font, const char* family))                \
  X(pango, pango_font_description_set_absolute_size, void(void* font, double size))                \
  X(pango, pango_font_description_set_weight, void(void* font, int weight))                        \
  X(pango, pango_font_description_set_style, void(void* font, int style))                          \
  X(pango, pango_font_description_hash, unsigned(const void* font))                                \
  X(pango, pango_font_description_free, void(void* font))                                          \
  X(pango, pango_layout_set_font_description, void(void* layout, const void* font))                \
  X(pango, pango_layout_set_text, void(void* layout, const char* text, int length))                \
  X(pango, pango_layout_get_extents, void(void*, pango_rectangle* ink, pango_rectangle* logical))  \
  X(gobject, g_object_unref, void(void* object))

// These serve only the fallback font configuration, and may be missing.
#define OZUN_MD_FONTCONFIG_FUNCTIONS(X)                                                            \
  X(fontconfig, FcConfigFilename, char*(const char* name))                                         \
  X(fontconfig, FcStrFree, void(char* text))                                                       \
  X(fontconfig, FcConfigCreate, void*())                                                           \
  X(fontconfig, FcConfigParseAndLoadFromMemory, int(void* config, const char* text, int complain)) \
  X(fontconfig, FcConfigBuildFonts, int(void* config))                                             \
  X(fontconfig, FcConfigSubstitute, int(void* config, void* pattern, int kind))                    \
  X(fontconfig, FcConfigDestroy, void(void* config))                                               \
  X(pangoft2, pango_fc_font_map_set_config, void(void* font_map, void* config))                    \
  X(pangoft2, pango_fc_font_map_set_default_substitute,                                            \
    void(void* font_map, void (*substitute)(void* pattern, void* data), void* data, void* notify))

// Each family, size, weight and slant makes a font. All types of diagram together use a dozen.
inline constexpr std::size_t max_fonts_per_map = 64;

// One worker's libraries and objects. All null unless the set-up has completed.
struct pango_dlopen {
  void* pangoft2 = nullptr;
  void* pango = nullptr;
  void* gobject = nullptr;
  void* fontconfig = nullptr;

#define OZUN_MD_SLOT(library, name, type) std::add_pointer_t<type> name = nullptr;
  OZUN_MD_PANGO_FUNCTIONS(OZUN_MD_SLOT)
  OZUN_MD_FONTCONFIG_FUNCTIONS(OZUN_MD_SLOT)
#undef OZUN_MD_SLOT

  void* fallback_config = nullptr;  // only where the system has no font configuration
  void* font_map = nullptr;
  void* context = nullptr;
  void* layout = nullptr;                              // reused by every measurement
  std::array<unsigned, max_fonts_per_map> fonts = {};  // hashes of those that the map was asked for
  std::size_t font_count = 0;
  bool active = false;
};

// Some worker of this process has completed the set-up. Never cleared.
extern constinit std::atomic<bool> pango_dlopen_active;

// Defines `__ozunMdMeasureText` if Pango can be set up; otherwise leaves no trace.
// The table must stay where it is for as long as `js_context` lives.
void open_pango_dlopen(pango_dlopen& table, JSContext* js_context);

// Releases whatever the table holds, in any state, and empties it.
void close_pango_dlopen(pango_dlopen& table);

}  // namespace ozun_md
