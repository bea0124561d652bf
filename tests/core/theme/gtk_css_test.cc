/*
 * Checks the GTK stylesheet text that gtkCss makes from a scheme and a text-scale multiplier,
 * mostly by searching the returned string. The parameterised tests, for light and dark, check four
 * things: each role becomes an @define-color with its hex value, every @name reference is defined,
 * braces never nest or go unbalanced, and the application's selectors appear. The scale tests pull
 * every pt font size out with a regex, compare each one with the output at 1.0, and check how
 * effectiveTextScale tames unusable multipliers.
 */
#include "core/theme/gtk_css.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/core/theme/brightness_printer.h"

namespace peltrix::theme {
namespace {

// Collects pt sizes in document order, so two outputs can be compared position by position; other
// units are not matched. For example, "font-size: 10.50pt" gives 10.5.
std::vector<double> fontSizes(const std::string& css) {
  static const std::regex pattern(R"(font-size:\s*([0-9.]+)pt)");
  std::vector<double> sizes;
  for (auto it = std::sregex_iterator(css.begin(), css.end(), pattern);
       it != std::sregex_iterator(); ++it) {
    sizes.push_back(std::stod((*it)[1].str()));
  }
  return sizes;
}

class GtkCssTest : public testing::TestWithParam<Brightness> {
 protected:
  ColorScheme scheme() const { return ColorScheme::tonalSpot(kSeedColor, GetParam()); }
};

TEST_P(GtkCssTest, DefinesEveryRoleWithItsColour) {
  const ColorScheme s = scheme();
  const std::string css = gtkCss(s, 1.0);
  for (const ColorRole& role : colorRoles()) {
    // The exact text must appear, name, hex and semicolon included.
    const std::string definition =
        "@define-color " + cssColorName(role.name) + " " + hexRgb(s.*role.field) + ";";
    EXPECT_NE(css.find(definition), std::string::npos) << definition;
  }
}

// A misspelt colour name makes GTK drop the whole rule, silently at run time.
TEST_P(GtkCssTest, EveryColourReferenceIsDefined) {
  const std::string css = gtkCss(scheme(), 1.0);
  static const std::regex definition(R"(@define-color\s+([A-Za-z0-9_]+))");
  // The hyphen is not in the class, so "@define-color" also matches here, as "define".
  static const std::regex reference(R"(@([A-Za-z0-9_]+))");
  std::set<std::string> defined;
  for (auto it = std::sregex_iterator(css.begin(), css.end(), definition);
       it != std::sregex_iterator(); ++it) {
    defined.insert((*it)[1].str());
  }
  size_t references = 0;
  for (auto it = std::sregex_iterator(css.begin(), css.end(), reference);
       it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[1].str();
    if (name == "define") {
      continue;  // "@define-color" itself
    }
    ++references;
    EXPECT_TRUE(defined.count(name)) << "@" << name;
  }
  // Requiring over 100 references stops the test from passing when the regex finds nothing.
  EXPECT_GT(references, 100u);
}

TEST_P(GtkCssTest, IsWellFormed) {
  const std::string css = gtkCss(scheme(), 1.0);
  EXPECT_EQ(css.find("{{"), std::string::npos);
  EXPECT_EQ(css.find("}}"), std::string::npos);
  // Blocks are one level deep only; ASSERT stops at the first nested or extra closing brace, and
  // the final check catches one left open.
  int depth = 0;
  for (char c : css) {
    if (c == '{') {
      ++depth;
      ASSERT_EQ(depth, 1) << "nested block";
    } else if (c == '}') {
      --depth;
      ASSERT_EQ(depth, 0) << "unbalanced block";
    }
  }
  EXPECT_EQ(depth, 0);
}

TEST_P(GtkCssTest, StylesTheApplicationsOwnClassesAndWidgets) {
  const std::string css = gtkCss(scheme(), 1.0);
  for (const char* selector :
       {"window.background", "headerbar", "button.filled", "button.tonal", "button.text",
        "button.outlined", "entry", "dialog", "popover", "menu menuitem", ".snackbar", ".card",
        ".chip", "progressbar progress", "scrollbar slider", "notebook > header tab", "tooltip"}) {
    // A substring search, so a selector also passes when it appears inside a longer one.
    EXPECT_NE(css.find(selector), std::string::npos) << selector;
  }
}

INSTANTIATE_TEST_SUITE_P(Brightnesses, GtkCssTest,
                         testing::Values(Brightness::light, Brightness::dark),
                         [](const auto& info) {
                           return info.param == Brightness::dark ? "dark" : "light";
                         });

TEST(GtkCssScaleTest, FontSizesFollowTheMultiplier) {
  const ColorScheme s = ColorScheme::tonalSpot(kSeedColor, Brightness::light);
  const std::vector<double> normal = fontSizes(gtkCss(s, 1.0));
  // At least 15 sizes, so the scaling is checked over many rules.
  ASSERT_GE(normal.size(), 15u);
  // Body text is 14 px, 10.5 pt, at the normal size.
  EXPECT_NE(gtkCss(s, 1.0).find("font-size: 10.50pt"), std::string::npos);
  for (double multiplier : {0.85, 1.15, 1.3}) {
    const std::vector<double> scaled = fontSizes(gtkCss(s, multiplier));
    ASSERT_EQ(scaled.size(), normal.size());
    for (size_t i = 0; i < normal.size(); ++i) {
      // The 0.006 margin covers two-decimal output: 10.5 times 1.15 is 12.075, which prints as
      // 12.07 or 12.08.
      EXPECT_NEAR(scaled[i], normal[i] * multiplier, 0.006) << "size #" << i;
    }
  }
}

TEST(GtkCssScaleTest, UnusableMultipliersAreTamed) {
  const double inf = std::numeric_limits<double>::infinity();
  // In-range values pass unchanged. Zero, negatives, infinities and NaN become 1.0, while 0.1 is
  // raised to 0.5 and 25 is lowered to 3.0.
  const std::pair<double, double> cases[] = {
      {1.0, 1.0}, {0.85, 0.85}, {1.3, 1.3}, {0.0, 1.0},  {-2.0, 1.0},
      {0.1, 0.5}, {25.0, 3.0},  {inf, 1.0}, {-inf, 1.0}, {std::nan(""), 1.0},
  };
  for (const auto& [given, applied] : cases) {
    EXPECT_DOUBLE_EQ(effectiveTextScale(given), applied) << given;
  }
  const ColorScheme s = ColorScheme::tonalSpot(kSeedColor, Brightness::light);
  // gtkCss applies the same taming, so bad multipliers give the normal stylesheet.
  EXPECT_EQ(gtkCss(s, std::nan("")), gtkCss(s, 1.0));
  EXPECT_EQ(gtkCss(s, 0.0), gtkCss(s, 1.0));
}

TEST(GtkCssNameTest, RoleNamesBecomeSnakeCase) {
  // Each capital becomes an underscore and its lower-case letter, behind an md_ prefix.
  EXPECT_EQ(cssColorName("primary"), "md_primary");
  EXPECT_EQ(cssColorName("onPrimaryContainer"), "md_on_primary_container");
  EXPECT_EQ(cssColorName("surfaceContainerHighest"), "md_surface_container_highest");
}

}  // namespace
}  // namespace peltrix::theme
