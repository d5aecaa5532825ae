/*
 * Calls the text measuring function from scripts, and checks its widths, the order of its argument
 * checks and which libraries it cannot do without.
 */
#include "host.h"

namespace {

class text_measure : public loaded_module {
 protected:
  std::string measure(const std::string& arguments) {
    // The value of the try statement is the result, so a caught error comes back as its text.
    return render("try { __ozunMdMeasureText(" + arguments + ") } catch (error) { error }");
  }
  double width(const std::string& arguments) { return std::stod(measure(arguments)); }
};

TEST_F(text_measure, gives_the_unrounded_width_of_the_font_asked_for) {
  // Every glyph of this font is 1233/2048 of an em wide.
  EXPECT_NEAR(width("'iWéiW', 16, 0, 'DejaVu Sans Mono'"), 5 * 16 * 1233 / 2048.0, 0.01);
  // The size is a string to show that it is converted, and 4000 still passes where 4000.5 is
  // refused in a later test.
  EXPECT_NEAR(width("'i', '4000', 0, 'DejaVu Sans Mono'"), 4000 * 1233 / 2048.0, 0.01);
  EXPECT_EQ(width("'', 16, 0, 'serif'"), 0);

  const double regular = width("'label', 16, 0, 'DejaVu Sans'");
  EXPECT_GT(width("'label', 16, 1, 'DejaVu Sans'"), regular);
  EXPECT_EQ(width("'label', 16, 4 | 8 | 16 | 32, 'DejaVu Sans'"), regular);
}

TEST_F(text_measure, gives_the_same_width_after_hundreds_of_other_fonts) {
  const double before = width("'label', 16, 1, 'serif'");
  render("for (let size = 1; size < 200; size++) __ozunMdMeasureText('a', size, 0, 'serif')");
  EXPECT_EQ(width("'label', 16, 1, 'serif'"), before);
}

TEST_F(text_measure, checks_its_arguments_in_order) {
  // Each such object throws its own name when it is converted, so the result tells which argument
  // was read first. Later renders share the context and can still call this function.
  render("globalThis.throws = (name) => ({ toString() { throw name } })");
  const std::pair<const char*, const char*> cases[] = {
      {"'a', 16, 0", "TypeError: Expected text, size, style and font family"},
      {"'a', 16, 0, 'serif', 5", "TypeError: Expected text, size, style and font family"},
      {"throws('text'), throws('size'), throws('style'), throws('family')", "size"},
      {"throws('text'), 0, throws('style'), throws('family')", "style"},
      {"throws('text'), 0, 0, throws('family')", "RangeError: Invalid text size"},
      {"throws('text'), 16, 0, throws('family')", "text"},
      {"'é', 16, 0, throws('family')", "family"},
      {"'a', NaN, 0, 'serif'", "RangeError: Invalid text size"},
      {"'a', 4000.5, 0, 'serif'", "RangeError: Invalid text size"},
  };
  // Size 0 with a throwing style gives "style", but with a good style and a throwing text it gives
  // the range error. So the range is checked after the style is read and before the text is.
  for (const auto& [arguments, error] : cases) EXPECT_EQ(measure(arguments), error) << arguments;
}

TEST_F(text_measure, exists_exactly_when_all_that_it_requires_does) {
  const std::tuple<std::string fault_plan::*, const char*, const char*> cases[] = {
      {&fault_plan::missing_library, "libgobject-2.0.so.0", "undefined"},
      {&fault_plan::missing_symbol, "pango_layout_get_extents", "undefined"},
      {&fault_plan::null_function, "pango_ft2_font_map_new", "undefined"},
      {&fault_plan::null_function, "pango_font_map_create_context", "undefined"},
      {&fault_plan::null_function, "pango_layout_new", "undefined"},
      {&fault_plan::missing_library, "libfontconfig.so.1", "true"},
      {&fault_plan::missing_symbol, "FcStrFree", "true"},
  };
  for (const auto& [fault, name, measures] : cases) {
    // The reset comes before the fault because it restores the default plan. The render then
    // starts a worker, which opens the libraries under the new one.
    reset();
    faults.*fault = name;
    EXPECT_EQ(render("globalThis.__ozunMdMeasureText && __ozunMdMeasureText('a', 9, 0, '') > 0"),
              measures)
        << name;
  }
}

}  // namespace
