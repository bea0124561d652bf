// The AI extend sheets: the model is asked to extend one node (children, a
// detail, a note, a link) or the whole map, its reply is read as map edits,
// and "Apply" writes them as one undoable batch on the sheet's AI history.
// The touched nodes are then pending: the map screen highlights them and
// its banner offers to keep or undo the batch. A reply is either applied
// whole or not at all.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/dialog.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/models/mindmap.h"
#include "core/state/state_holder.h"
#include "features/ai_chat/ai_service.h"
#include "features/ai_chat/models/map_edit.h"
#include "features/ai_chat/ui/research_extend_deps.h"

namespace peltrix::ui {

struct ExtendTarget {
  std::shared_ptr<const models::MindMap> map;
  std::string sheetId;
  // The node to extend; none: the whole map.
  std::optional<models::MindMapNode> node;
  // The nodes of the sheet shown (node requests).
  std::vector<models::MindMapNode> sheetNodes;
};

class ExtendSheet : public Gtk::Dialog {
 public:
  // Shows the sheet over `parent` and starts the request once the settings
  // are loaded; the sheet frees itself when closed.
  static ExtendSheet* show(Gtk::Window* parent, AiSheetDeps deps, ExtendTarget target);
  ~ExtendSheet() override;

  // Runs the request again (after a failure).
  void retry();
  // Applies the edits read from the reply.
  void apply();
  void close();
  // False once the sheet has closed.
  std::weak_ptr<const bool> openToken() const { return alive_; }

  bool running() const { return running_; }
  const std::string& reply() const { return reply_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::optional<std::vector<ai::MapEdit>>& edits() const { return edits_; }
  // The summary box's text.
  std::string summaryText() const;

 protected:
  void on_response(int responseId) override;

 private:
  ExtendSheet(Gtk::Window* parent, AiSheetDeps deps, ExtendTarget target);
  void build();
  void startWhenReady();
  void run();
  void stream(const ai::AiSettings& settings);
  void fail(std::string message);
  void refresh();

  AiSheetDeps deps_;
  ExtendTarget target_;
  ai::AiService service_;

  std::string reply_;
  bool running_ = false;
  bool applying_ = false;
  bool started_ = false;
  std::optional<std::string> error_;
  std::string systemPrompt_;
  std::string userPrompt_;
  std::optional<std::vector<ai::MapEdit>> edits_;
  bool closed_ = false;
  ai::StreamHandle preflight_;
  ai::StreamHandle stream_;
  state::Subscription settingsSubscription_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  Gtk::Box summary_;
  Gtk::Spinner summarySpinner_;
  Gtk::Label* summaryIcon_ = nullptr;
  Gtk::Label summaryText_;
  Gtk::Box status_;
  Gtk::Label* statusIcon_ = nullptr;
  Gtk::Label statusText_;
  Gtk::Box recovery_;
  Gtk::Button* retry_ = nullptr;
  Gtk::Button* openSettings_ = nullptr;
  Gtk::Button cancel_;
  Gtk::Button apply_;
  Gtk::Spinner applySpinner_;
  Gtk::Label applyLabel_;
};

}  // namespace peltrix::ui
