// The sheet that shows an Ollama server being made ready for a model: four
// steps (installed, reachable, downloaded, ready) with their progress, a
// friendly line when a step fails, and Cancel and Retry. It cannot be
// dismissed any other way; it closes itself once the model is ready or the
// provisioning was cancelled.
#pragma once

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/spinner.h>

#include <functional>
#include <memory>
#include <string>

#include "core/state/state_holder.h"
#include "core/ui/widgets.h"
#include "features/ai_chat/ollama_provisioner.h"

namespace peltrix::settings {

class OllamaProvisionSheet : public ui::MaterialDialog {
 public:
  // Told once when the sheet has closed: whether the model is ready.
  using Closed = std::function<void(bool ready)>;

  // Starts `provisioner` for `model` on `baseUrl` and shows the sheet over
  // `parent`. The sheet frees itself after closing.
  static OllamaProvisionSheet* open(Gtk::Window* parent,
                                    std::shared_ptr<ai::OllamaProvisioner> provisioner,
                                    std::string baseUrl, std::string model, Closed onClosed);

 private:
  struct Row {
    Gtk::Box* box = nullptr;
    Gtk::Spinner* spinner = nullptr;
    Gtk::Label* done = nullptr;
    Gtk::Label* pending = nullptr;
    Gtk::Label* title = nullptr;
    Gtk::Label* skipped = nullptr;
    Gtk::Label* stage = nullptr;
    Gtk::ProgressBar* bar = nullptr;
    Gtk::Label* bytes = nullptr;
    // Moved by the pulse timer: active without a known total.
    bool indeterminate = false;
  };

  OllamaProvisionSheet(Gtk::Window* parent, std::shared_ptr<ai::OllamaProvisioner> provisioner,
                       std::string baseUrl, std::string model, Closed onClosed);
  ~OllamaProvisionSheet() override;

  Row makeRow(const std::string& name, const std::string& title);
  void start();
  void show(const ai::ProvisionState& state);
  void showRow(Row& row, bool active, bool done, const ai::ProvisionState& state, bool showBytes);
  void finish(bool ready);

  std::shared_ptr<ai::OllamaProvisioner> provisioner_;
  std::string baseUrl_;
  std::string model_;
  Closed onClosed_;
  Row installed_, running_, present_, ready_;
  Gtk::Box* errorBox_ = nullptr;
  Gtk::Label* errorText_ = nullptr;
  Gtk::Button* detailsToggle_ = nullptr;
  Gtk::Label* details_ = nullptr;
  Gtk::Button* cancel_ = nullptr;
  Gtk::Button* retry_ = nullptr;
  bool detailsShown_ = false;
  bool finished_ = false;
  sigc::connection pulse_;
  state::Subscription subscription_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace peltrix::settings
