// A page that shows one of the bundled Markdown documents (help pages, the
// licence) with its title in the bar. Links open in the browser only when
// they are http or https addresses.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include <filesystem>
#include <memory>
#include <string>

#include "features/common/ui/rich_content_view.h"

namespace peltrix::app {
class AppContext;
}

namespace peltrix::about {

class DocPage : public Gtk::Box {
 public:
  // Reads `assetPath` (relative to `assetRoot`) off the main thread.
  DocPage(app::AppContext& context, std::string title, std::string assetPath,
          std::filesystem::path assetRoot);
  ~DocPage() override;

  bool loading() const { return loading_; }
  const std::string& assetPath() const { return assetPath_; }
  // The address of a clicked link: opened in the browser if it is a web link.
  void openLink(const std::string& url);

 private:
  void show(const std::string& markdown);
  void fail();

  app::AppContext& context_;
  std::string title_;
  std::string assetPath_;
  Gtk::HeaderBar bar_;
  Gtk::Button back_;
  Gtk::Stack body_;
  Gtk::Spinner spinner_;
  Gtk::Label error_;
  Gtk::ScrolledWindow scroll_;
  Gtk::Box padding_;
  ui::MathMarkdownView* view_ = nullptr;
  bool loading_ = true;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Pushes a document page for `assetPath` above the current screen.
void openDocPage(app::AppContext& context, const std::string& title, const std::string& assetPath,
                 const std::filesystem::path& assetRoot);

}  // namespace peltrix::about
