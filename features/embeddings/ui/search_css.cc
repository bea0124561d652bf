/*
 * Holds the stylesheet for the semantic search bar, its status row and the embedding status card,
 * and installs it on the screen through addScreenCss until one call succeeds.
 */
#include "features/embeddings/ui/search_css.h"

#include <gdkmm/screen.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include "core/ui/widgets.h"

namespace peltrix::ui {
namespace {

// The bar's entry and buttons drop their own background, border and shadow so only the rounded
// bar's surface shows. search-error is styled both inside the status row and on its own.
constexpr const char* kCss = R"css(
.semantic-search-bar {
  background-color: @md_surface_container_high;
  border: 1px solid @md_outline_variant;
  border-radius: 24px;
  padding: 4px 10px;
  box-shadow: 0 1px 3px alpha(black, 0.25);
}
.semantic-search-bar entry {
  background-color: transparent;
  background-image: none;
  border: none;
  box-shadow: none;
  min-height: 28px;
}
.semantic-search-bar button {
  background-color: transparent;
  background-image: none;
  border: none;
  box-shadow: none;
  padding: 4px;
  min-width: 24px;
  min-height: 24px;
  border-radius: 16px;
  color: @md_on_surface_variant;
}
.semantic-search-bar button:hover {
  background-color: alpha(@md_on_surface_variant, 0.08);
}
.semantic-search-bar button.text-button {
  color: @md_primary;
  padding: 2px 10px;
}
.semantic-search-bar .search-hint {
  font-size: 10px;
  color: @md_on_surface_variant;
}
.semantic-search-bar .search-counter {
  color: @md_on_surface_variant;
  margin: 0 4px;
}
.semantic-search-bar .search-status {
  font-size: 12px;
  color: @md_on_surface_variant;
}
.semantic-search-bar .search-status.search-error {
  color: @md_error;
}
.search-icon {
  color: @md_on_surface_variant;
}
.search-error {
  color: @md_error;
}
.embedding-status-card {
  background-color: @md_surface_container;
  border-radius: 12px;
  padding: 12px 16px;
}
)css";

}  // namespace

void installSearchCss() {
  // When addScreenCss reports failure, installed stays false and the next call tries again.
  static bool installed = false;
  if (!installed) installed = peltrix::ui::addScreenCss(kCss);
}

}  // namespace peltrix::ui
