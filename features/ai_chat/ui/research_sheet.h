// The AI research sheet of one node: one question to the model, the answer
// streamed in and kept as the node's note through an undoable command. A
// node that already has a note shows it first; a new answer then replaces
// it only when the user says so.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/models/mindmap_node.h"
#include "core/state/state_holder.h"
#include "features/ai_chat/ai_service.h"
#include "features/ai_chat/ui/research_extend_deps.h"
#include "features/common/ui/rich_content_view.h"

namespace peltrix::ui {

class NodeResearchSheet : public Gtk::Dialog {
 public:
  // Shows the sheet over `parent`; it frees itself when closed.
  static NodeResearchSheet* show(Gtk::Window* parent, AiSheetDeps deps, std::string mapId,
                                 models::MindMapNode node,
                                 std::vector<models::MindMapNode> sheetNodes);
  ~NodeResearchSheet() override;

  // What the buttons do.
  void ask();
  void replaceNote();
  void keepExisting();
  void close();
  // False once the sheet has closed.
  std::weak_ptr<const bool> openToken() const { return alive_; }

  const std::string& answer() const { return answer_; }
  // The reply header's status line.
  std::string statusText() const;
  bool asking() const { return asking_; }

 protected:
  void on_response(int responseId) override;

 private:
  NodeResearchSheet(Gtk::Window* parent, AiSheetDeps deps, std::string mapId,
                    models::MindMapNode node, std::vector<models::MindMapNode> sheetNodes);
  void build();
  void saveNote();
  void refresh();
  void scrollToEnd();
  void copyAnswer();

  AiSheetDeps deps_;
  std::string mapId_;
  models::MindMapNode node_;
  std::vector<models::MindMapNode> sheetNodes_;
  ai::AiService service_;

  std::string answer_;
  std::string noteHtml_;
  bool asking_ = false;
  bool saved_ = false;
  bool showingExisting_ = false;
  bool awaitingReplace_ = false;
  // Whether the node had a note when the running request was sent.
  bool noteExisted_ = false;
  bool closed_ = false;
  ai::StreamHandle stream_;
  state::Subscription settingsSubscription_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  Gtk::Entry question_;
  Gtk::Button ask_;
  Gtk::Spinner askSpinner_;
  Gtk::Label askLabel_;
  Gtk::Box* settingsRow_ = nullptr;
  Gtk::Label status_;
  Gtk::Button copy_;
  Gtk::Label copyLabel_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Stack body_;
  Gtk::Label errorText_;
  RichContentView existing_;
  MathMarkdownView reply_;
  Gtk::Box footer_;
  Gtk::Stack footerStack_;
  Gtk::Button keep_;
  Gtk::Button replace_;
  sigc::connection copiedTimer_;
};

}  // namespace peltrix::ui
