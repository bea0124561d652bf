/*
 * Shows a node's full details in a card over the canvas once the pointer has rested on the node
 * for the hover delay. enter() asks the resolver for the node and starts a one-shot timer only
 * when its detail preview is cut off; the timer runs showCard(), which resolves the node again,
 * works out the placement and builds the card with sizes scaled by the zoom. The overlay's
 * child-position handler, connected in the constructor, then sizes the card on each layout from
 * placement_, content_ and the frame sizes that showCard() stores. dismiss(), nodesChanged() and
 * the destructor stop the timer and take the card out of the overlay.
 */
#include "features/map_view/ui/dialogs/detail_hover_card.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <charconv>

#include "features/map_view/ui/dialogs/dialogs_css.h"
#include "features/map_view/ui/dialogs/rich_content.h"

namespace peltrix::ui {

namespace {

constexpr double kRadius = 8;
constexpr double kPaddingX = 12;
constexpr double kPaddingY = 10;
constexpr double kLineHeight = 1.35;  // × the font size

// std::to_chars ignores the locale and writes one decimal, so a radius of 8 at scale 1.5 becomes
// "12.0px".
std::string px(double value) {
  // CSS wants a point whatever the locale says.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1).ptr;
  return std::string(text, end) + "px";
}

}  // namespace

DetailHoverCard::DetailHoverCard(Gtk::Overlay& overlay, Resolver resolve,
                                 painting::TextMeasurer& measurer)
    : overlay_(overlay), resolve_(std::move(resolve)), measurer_(measurer) {
  // Loads the shared .hover-card colours and border, which the per-card provider in showCard()
  // does not set.
  installDialogsCss();
  // The card's height follows its text at the card's width, up to the room
  // there is: its own rectangle, not the overlay's natural-size guess.
  position_ = overlay_.signal_get_child_position().connect(
      [this](Gtk::Widget* child, Gdk::Rectangle& rect) {
        // Returning false leaves every other overlay child, and any layout pass before a card
        // exists, to the overlay's default placement.
        if (!card_ || child != card_.get()) return false;
        const int width = static_cast<int>(placement_.width);
        // The text's height at the width it gets (a scrolled window only
        // reports its child's height for the child's natural width).
        int minimum = 0, natural = 0;
        // The width is at least 1, so a placement narrower than the frame never asks for a zero or
        // negative width.
        content_->get_preferred_height_for_width(std::max(width - frameX_, 1), minimum, natural);
        // The content's natural height plus the frame, capped at the room there is: with natural
        // 300, frame 22 and maxHeight 200, the card is 200 high and its text scrolls.
        const int height = std::min(natural + frameY_, static_cast<int>(placement_.maxHeight));
        rect.set_x(static_cast<int>(placement_.left));
        rect.set_width(width);
        // Below the node the card's top sits on the edge; above it, its bottom does, so the top is
        // edge minus height.
        rect.set_y(static_cast<int>(placement_.below ? placement_.edge : placement_.edge - height));
        rect.set_height(height);
        return true;
      },
      false);
}

// Both connections are cut first, so neither the timer nor the position handler can reach this
// object after it is gone.
DetailHoverCard::~DetailHoverCard() {
  timer_.disconnect();
  position_.disconnect();
  // The card is removed only if the overlay still holds it.
  if (card_ && card_->get_parent() == &overlay_) overlay_.Gtk::Container::remove(*card_);
}

void DetailHoverCard::enter(const std::string& nodeId) {
  // While a card is shown, entering another node changes nothing; the card has to be dismissed
  // first.
  if (card_) return;
  timer_.disconnect();
  // Any earlier node and timer are dropped, so only the latest node entered can open a card.
  nodeId_.reset();
  const auto target = resolve_(nodeId);
  // No timer when the node is not on the canvas or its preview already shows all of its text.
  if (!target ||
      !map_view::detailPreviewIsTruncated(target->detailHtml, target->metrics, measurer_)) {
    return;
  }
  nodeId_ = nodeId;
  // Returning false from the handler makes the timeout fire once.
  timer_ = Glib::signal_timeout().connect(
      [this] {
        showCard();
        return false;
      },
      map_view::kHoverDelayMs);
}

void DetailHoverCard::dismiss() {
  timer_.disconnect();
  nodeId_.reset();
  // With no card, clearing the timer and the node is all there is to do.
  if (!card_) return;
  if (card_->get_parent() == &overlay_) overlay_.Gtk::Container::remove(*card_);
  card_.reset();
  // content_ lives inside the card's widgets, so it is cleared together with the card.
  content_ = nullptr;
}

// The card's origin is translated into relativeTo's coordinates and the point tested against a
// half-open rectangle of the card's allocated size.
bool DetailHoverCard::covers(Gtk::Widget& relativeTo, double x, double y) {
  if (!card_ || !card_->get_mapped()) return false;
  int left = 0, top = 0;
  // No answer is given when the two widgets have no common toplevel to translate through.
  if (!card_->translate_coordinates(relativeTo, 0, 0, left, top)) return false;
  return x >= left && y >= top && x < left + card_->get_allocated_width() &&
         y < top + card_->get_allocated_height();
}

void DetailHoverCard::nodesChanged() {
  // Only a tracked node, pending or shown, is checked; one the resolver no longer finds ends the
  // timer and the card.
  if (nodeId_ && !resolve_(*nodeId_)) dismiss();
}

void DetailHoverCard::showCard() {
  timer_.disconnect();
  // The node is resolved again because it may have moved, been zoomed or gone since enter().
  if (!nodeId_) return;
  const auto target = resolve_(*nodeId_);
  if (!target) {
    nodeId_.reset();
    return;
  }
  // The zoom scales the radius, padding and font size alike.
  const double s = target->scale;
  const painting::Size overlaySize{static_cast<double>(overlay_.get_allocated_width()),
                                   static_cast<double>(overlay_.get_allocated_height())};
  const map_view::HoverCardPlacement place =
      map_view::placeHoverCard(target->nodeRect, overlaySize, s);

  card_ = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  card_->set_name("detail_hover_card");
  card_->get_style_context()->add_class("hover-card");
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(".hover-card { border-radius: " + px(kRadius * s) +
                           "; padding: " + px(kPaddingY * s) + " " + px(kPaddingX * s) + "; }");
  // At two above application priority these per-card values take precedence over rules added at
  // application priority.
  card_->get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
  auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // Natural height lets short text give a short card; the limit leaves room in the placement's
  // height for the top and bottom padding and the two border pixels.
  scroller->set_propagate_natural_height(true);
  scroller->set_max_content_height(
      std::max(1, static_cast<int>(place.maxHeight - 2 * kPaddingY * s - 2)));
  RichContentOptions content;
  content.name = "detail_hover_card_content";
  content.fontSize = target->metrics.baseFontSize * s;
  content.accessibleName = "Node details";
  content.lineHeight = kLineHeight;
  content_ = makeRichContent(target->detailHtml, content);
  scroller->add(*content_);
  // Padding on both sides plus a one-pixel border.
  frameX_ = static_cast<int>(2 * kPaddingX * s) + 2;
  frameY_ = static_cast<int>(2 * kPaddingY * s) + 2;
  card_->pack_start(*scroller, true, true);
  // placement_ is set before the card is added, since adding it makes the overlay lay out and call
  // the position handler.
  placement_ = place;
  overlay_.add_overlay(*card_);
  // Pass-through lets the pointer reach the canvas under the card, so the node keeps getting its
  // hover events.
  overlay_.set_overlay_pass_through(*card_, true);
  card_->show_all();
}

}  // namespace peltrix::ui
