#include "text_measure.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <span>
#include <utility>

#include "js_handles.h"

namespace ozun_md {

constinit std::atomic<bool> pango_dlopen_active = false;

namespace {

constexpr char measure_text_name[] = "__ozunMdMeasureText";
constexpr int measure_text_arity = 4;
constexpr double max_text_size = 4000;

// The bridge has already turned the other style bits into a family and a size.
constexpr std::int32_t bold_bit = 1;
constexpr std::int32_t italic_bit = 2;

// Values from the interfaces of Pango and Fontconfig.
constexpr double units_per_pixel = 1024;
constexpr int weight_normal = 400;
constexpr int weight_bold = 700;
constexpr int style_normal = 0;
constexpr int style_italic = 2;
constexpr int match_pattern = 0;

constexpr double css_dpi = 96;

constexpr char fallback_font_config[] =
    "<fontconfig>"
    "<dir>/usr/share/fonts</dir>"
    "<dir>/usr/local/share/fonts</dir>"
    R"(<dir prefix="xdg">fonts</dir>)"
    "<dir>~/.fonts</dir>"
    R"(<cachedir prefix="xdg">fontconfig</cachedir>)"
    R"(<include ignore_missing="yes" prefix="xdg">fontconfig/fonts.conf</include>)"
    R"(<include ignore_missing="yes" prefix="xdg">fontconfig/conf.d</include>)"
    "<alias><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>"
    "<alias><family>serif</family><prefer><family>DejaVu Serif</family></prefer></alias>"
    "<alias><family>monospace</family><prefer><family>DejaVu Sans Mono</family></prefer></alias>"
    "</fontconfig>";

// Loading

// Pango registers GObject types that outlive it: once loaded, its code must never be unmapped.
void* open_library(const char* soname) {
  return dlopen(soname, RTLD_LAZY | RTLD_NODELETE);
}

template <typename Function>
bool look_up(void* library, const char* name, Function*& slot) {
  slot = reinterpret_cast<Function*>(dlsym(library, name));
  return slot != nullptr;
}

#define OZUN_MD_LOOK_UP(library, name, type) \
  if (!look_up(table.library, #name, table.name)) return false;

bool load_pango(pango_dlopen& table) {
  table.pangoft2 = open_library("libpangoft2-1.0.so.0");
  table.pango = open_library("libpango-1.0.so.0");
  table.gobject = open_library("libgobject-2.0.so.0");
  if (!table.pangoft2 || !table.pango || !table.gobject) return false;
  OZUN_MD_PANGO_FUNCTIONS(OZUN_MD_LOOK_UP)
  return true;
}

bool load_fontconfig(pango_dlopen& table) {
  table.fontconfig = open_library("libfontconfig.so.1");
  if (!table.fontconfig) return false;
  OZUN_MD_FONTCONFIG_FUNCTIONS(OZUN_MD_LOOK_UP)
  return true;
}

#undef OZUN_MD_LOOK_UP

// The set-up

bool has_default_font_config(const pango_dlopen& table) {
  char* file = table.FcConfigFilename(nullptr);
  if (!file) return false;
  const bool readable = access(file, R_OK) == 0;
  table.FcStrFree(file);
  return readable;
}

// Null where the system has a configuration, and where ours cannot be built.
void* fallback_config(pango_dlopen& table) {
  if (!load_fontconfig(table) || has_default_font_config(table)) return nullptr;
  void* config = table.FcConfigCreate();
  if (!config) return nullptr;
  if (table.FcConfigParseAndLoadFromMemory(config, fallback_font_config, /*complain=*/true) &&
      table.FcConfigBuildFonts(config)) {
    return config;
  }
  table.FcConfigDestroy(config);
  return nullptr;
}

void apply_fallback_rules(void* pattern, void* data) {
  const auto& table = *static_cast<const pango_dlopen*>(data);
  table.FcConfigSubstitute(table.fallback_config, pattern, match_pattern);
}

// Reaches our own font map only; Emacs's fonts keep whatever configuration they have.
void use_fallback_config(pango_dlopen& table) {
  table.pango_fc_font_map_set_config(table.font_map, table.fallback_config);
  // The map takes its fonts from that configuration, but its rules from the process's. Ours have
  // to be applied by hand, after whatever those are.
  table.pango_fc_font_map_set_default_substitute(table.font_map, apply_fallback_rules, &table,
                                                 nullptr);
}

void release_layout(pango_dlopen& table) {
  // No object is made before every required function has been found.
  for (void** object : {&table.layout, &table.context, &table.font_map}) {
    if (*object) table.g_object_unref(std::exchange(*object, nullptr));
  }
  table.font_count = 0;
}

// A font map, a context and a layout, in place of any earlier ones.
bool create_layout(pango_dlopen& table) {
  release_layout(table);
  // Never PangoCairo's map. Cairo keeps one set of FreeType faces for the whole process, and
  // crashes when we use many fonts while Emacs's thread draws, which no lock of ours can prevent.
  // This map shares no faces with anyone.
  table.font_map = table.pango_ft2_font_map_new();
  if (!table.font_map) return false;
  table.pango_ft2_font_map_set_resolution(table.font_map, css_dpi, css_dpi);
  if (table.fallback_config) use_fallback_config(table);

  table.context = table.pango_font_map_create_context(table.font_map);
  if (!table.context) return false;
  // The picture is scaled after it is laid out, so widths must not be snapped to any pixel grid.
  table.pango_context_set_round_glyph_positions(table.context, false);

  table.layout = table.pango_layout_new(table.context);
  return table.layout != nullptr;
}

bool set_up(pango_dlopen& table) {
  if (!load_pango(table)) return false;
  table.fallback_config = fallback_config(table);
  return create_layout(table);
}

// Measuring

// A font map keeps up to a megabyte for each font that it was ever asked for, and a document can
// ask for any size. So a map that has had its share is replaced. It is not just cleared, because
// Pango's own threads may still be at work in it.
bool admit_font(pango_dlopen& table, const void* font) {
  const unsigned hash = table.pango_font_description_hash(font);
  if (std::ranges::count(std::span(table.fonts).first(table.font_count), hash)) return true;
  const bool has_room = table.layout && table.font_count < max_fonts_per_map;
  if (!has_room && !create_layout(table)) return false;
  table.fonts[table.font_count++] = hash;
  return true;
}

bool set_font(pango_dlopen& table, const char* family, double size, std::int32_t style) {
  void* font = table.pango_font_description_new();
  table.pango_font_description_set_family(font, family);
  table.pango_font_description_set_absolute_size(font, size * units_per_pixel);
  table.pango_font_description_set_weight(font, style & bold_bit ? weight_bold : weight_normal);
  table.pango_font_description_set_style(font, style & italic_bit ? style_italic : style_normal);
  const bool admitted = admit_font(table, font);
  if (admitted) table.pango_layout_set_font_description(table.layout, font);
  table.pango_font_description_free(font);
  return admitted;
}

double logical_width(const pango_dlopen& table, const char* text, std::size_t length) {
  table.pango_layout_set_text(table.layout, text, static_cast<int>(length));
  pango_rectangle logical = {};
  table.pango_layout_get_extents(table.layout, nullptr, &logical);
  return logical.width / units_per_pixel;
}

// __ozunMdMeasureText(text, size, style, family): the width in pixels.
JSValue measure_text(JSContext* js_context, JSValueConst, int argc, JSValueConst* argv) {
  if (argc != measure_text_arity) {
    return JS_ThrowTypeError(js_context, "Expected text, size, style and font family");
  }
  double size;
  if (JS_ToFloat64(js_context, &size, argv[1]) < 0) return JS_EXCEPTION;
  std::int32_t style;
  if (JS_ToInt32(js_context, &style, argv[2]) < 0) return JS_EXCEPTION;
  const bool valid_size = size > 0 && size <= max_text_size;  // false for NaN
  if (!valid_size) return JS_ThrowRangeError(js_context, "Invalid text size");
  std::size_t length;
  const js_text text = to_text(js_context, argv[0], &length);
  if (!text) return JS_EXCEPTION;
  const js_text family = to_text(js_context, argv[3]);
  if (!family) return JS_EXCEPTION;

  auto& table = *static_cast<pango_dlopen*>(JS_GetContextOpaque(js_context));
  const bool has_font = set_font(table, family.get(), size, style);
  const double width = has_font ? logical_width(table, text.get(), length) : -1;
  if (width < 0) return JS_ThrowInternalError(js_context, "Could not measure label");
  return JS_NewFloat64(js_context, width);
}

}  // namespace

void open_pango_dlopen(pango_dlopen& table, JSContext* js_context) {
  table.active = set_up(table);
  if (!table.active) return close_pango_dlopen(table);
  pango_dlopen_active = true;

  JS_SetContextOpaque(js_context, &table);
  const js_value global(js_context, JS_GetGlobalObject(js_context));
  JS_SetPropertyStr(js_context, global.get(), measure_text_name,
                    JS_NewCFunction2(js_context, measure_text, measure_text_name,
                                     measure_text_arity, JS_CFUNC_generic, 0));
}

void close_pango_dlopen(pango_dlopen& table) {
  release_layout(table);
  if (table.fallback_config) table.FcConfigDestroy(table.fallback_config);
  for (void* library : {table.fontconfig, table.pangoft2, table.pango, table.gobject}) {
    if (library) dlclose(library);
  }
  table = {};
}

}  // namespace ozun_md
