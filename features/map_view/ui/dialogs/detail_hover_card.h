// The card that shows a node's full details when the pointer rests on a node
// whose two-line detail preview is cut off. It floats over the canvas beside
// the node, lets the pointer pass through, and goes when the pointer leaves
// the node, a button is pressed on it or the node goes away.
#pragma once

#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "features/map_view/detail_hover.h"
#include "features/map_view/painting/geometry.h"
#include "features/map_view/painting/node_box.h"

namespace peltrix::ui {

class DetailHoverCard {
 public:
  // What the card needs of a node at this moment.
  struct Target {
    std::string detailHtml;
    // The node's box in the overlay's coordinates, and the zoom.
    painting::Rect nodeRect;
    double scale = 1;
    map_view::DetailPreviewMetrics metrics;
  };
  // None: the node is not on the canvas (any more).
  using Resolver = std::function<std::optional<Target>(const std::string& nodeId)>;

  DetailHoverCard(Gtk::Overlay& overlay, Resolver resolve, painting::TextMeasurer& measurer);
  ~DetailHoverCard();
  DetailHoverCard(const DetailHoverCard&) = delete;
  DetailHoverCard& operator=(const DetailHoverCard&) = delete;

  // The pointer entered the node: unless a card is shown, the delay starts
  // over for this node when its preview is cut off.
  void enter(const std::string& nodeId);
  // The pointer left, a button went down, the view moved: no timer, no card.
  void dismiss();
  // The map was reloaded: a card or timer whose node has gone is dropped.
  void nodesChanged();

  // Whether the point (in `relativeTo`'s coordinates) lies on the card shown.
  bool covers(Gtk::Widget& relativeTo, double x, double y);

  bool pending() const { return timer_.connected(); }
  bool shown() const { return card_ != nullptr; }
  const std::optional<std::string>& nodeId() const { return nodeId_; }
  Gtk::Widget* card() { return card_.get(); }

 private:
  void showCard();

  Gtk::Overlay& overlay_;
  Resolver resolve_;
  painting::TextMeasurer& measurer_;
  std::optional<std::string> nodeId_;
  // Where the card shown goes (the overlay asks when it lays out).
  map_view::HoverCardPlacement placement_;
  // The card's text, and the room its padding and border take around it.
  Gtk::Widget* content_ = nullptr;
  int frameX_ = 0;
  int frameY_ = 0;
  sigc::connection timer_;
  sigc::connection position_;
  std::unique_ptr<Gtk::Box> card_;
};

}  // namespace peltrix::ui
