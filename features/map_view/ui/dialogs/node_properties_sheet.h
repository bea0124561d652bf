// The read-only properties sheet of a node: its link, tags, attributes,
// details, note and AI contributions, or a compact card when it has none.
// The AI parts (the research buttons and the contributions list) show only
// when their seams are given.
#pragma once

#include <gtkmm/dialog.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/models/mindmap_node.h"
#include "core/platform/services.h"
#include "core/storage/tables.h"
#include "core/util/date_time.h"

namespace peltrix::ui {

struct PropertiesSheetSeams {
  // The node's AI contributions, in the order to show them. Empty: the
  // sheet offers no AI contributions section at all.
  std::function<std::vector<storage::DbAiContribution>(const models::MindMapNode&)> contributions;
  // Opens the AI research sheet for the node with the sheet's nodes. Empty:
  // "Generate first note with AI" and "AI Research" are not offered.
  std::function<void(const models::MindMapNode&, const std::vector<models::MindMapNode>&)>
      openResearch;
  // Opens the link when tapped; none: the link is shown but does nothing.
  std::shared_ptr<platform::UrlLauncher> urlLauncher;
  // The time the contribution dates are counted from.
  std::function<util::DateTime()> now = [] { return util::DateTime::now(); };
};

class NodePropertiesSheet : public Gtk::Dialog {
 public:
  // Shows the sheet over `parent`; it frees itself when closed.
  static NodePropertiesSheet* show(Gtk::Window* parent, const models::MindMapNode& node,
                                   std::vector<models::MindMapNode> sheetNodes, bool focusAiSection,
                                   PropertiesSheetSeams seams);

  // The scrolled body (null for the compact card) and the AI section in it.
  Gtk::ScrolledWindow* scroller() { return scroller_; }
  Gtk::Widget* aiSection() { return aiSection_; }

 protected:
  void on_response(int responseId) override;
  // A press outside the sheet (the sheet is modal, so presses on the window
  // under it come here) closes it.
  bool on_button_press_event(GdkEventButton* event) override;

 private:
  NodePropertiesSheet(Gtk::Window* parent, const models::MindMapNode& node,
                      std::vector<models::MindMapNode> sheetNodes, bool focusAiSection,
                      PropertiesSheetSeams seams);
  void buildCompact();
  void buildFull(const std::vector<storage::DbAiContribution>& contributions);
  Gtk::Button* researchButton(const std::string& label);
  void scrollToAiSection();
  void close();

  models::MindMapNode node_;
  std::vector<models::MindMapNode> sheetNodes_;
  bool focusAiSection_;
  PropertiesSheetSeams seams_;
  Gtk::ScrolledWindow* scroller_ = nullptr;
  Gtk::Widget* aiSection_ = nullptr;
  bool closed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace peltrix::ui
