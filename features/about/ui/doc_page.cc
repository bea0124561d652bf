/*
 * Shows one bundled document as a pushed screen with a back bar and a body stack of three pages:
 * loading, error and document. The constructor builds all three pages, shows the spinner, then
 * reads the asset on a worker. The closure the worker returns calls show with the text, or fail
 * when reading threw, unless the liveness flag says the page is already gone. Links in the
 * rendered document open in the browser only when they are web links.
 */
#include "features/about/ui/doc_page.h"

#include <gtkmm/stylecontext.h>

#include "core/app.h"
#include "core/state/main_thread.h"
#include "core/ui/app_context.h"
#include "core/ui/widgets.h"
#include "features/about/about_info.h"

namespace peltrix::about {

DocPage::DocPage(app::AppContext& context, std::string title, std::string assetPath,
                 std::filesystem::path assetRoot)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      context_(context),
      title_(std::move(title)),
      assetPath_(std::move(assetPath)) {
  set_name("doc_page");
  get_style_context()->add_class("library-screen");
  bar_.set_title(title_);
  bar_.set_name("doc_page_bar");
  back_.set_name("doc_page_back");
  back_.get_style_context()->add_class("flat");
  back_.add(*ui::makeIcon(ui::icon::kArrowBack, 22));
  back_.set_tooltip_text("Back");
  ui::setAccessibleName(back_, "Back");
  // Back pops the top screen of the app, which is the page openDocPage pushed.
  back_.signal_clicked().connect([this] { context_.app().pop(); });
  bar_.pack_start(back_);
  pack_start(bar_, false, false);

  spinner_.set_name("doc_page_loading");
  spinner_.set_size_request(32, 32);
  spinner_.set_halign(Gtk::ALIGN_CENTER);
  spinner_.set_valign(Gtk::ALIGN_CENTER);
  ui::setAccessibleName(spinner_, "Loading " + title_);
  body_.add(spinner_, "loading");

  error_.set_name("doc_page_error");
  error_.set_line_wrap(true);
  error_.set_justify(Gtk::JUSTIFY_CENTER);
  error_.get_style_context()->add_class("body-large");
  body_.add(error_, "error");

  // The asset path is part of the name, so each document's scroll area can be told apart.
  scroll_.set_name("doc_page_scroll_" + assetPath_);
  scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_ALWAYS);
  padding_.set_orientation(Gtk::ORIENTATION_VERTICAL);
  padding_.set_border_width(24);
  scroll_.add(padding_);
  body_.add(scroll_, "document");
  pack_start(body_, true, true);

  // Everything is shown before the loading page is chosen, because the stack ignores hidden
  // children.
  show_all();
  body_.set_visible_child("loading");
  spinner_.start();

  std::weak_ptr<bool> alive = alive_;
  state::runOnWorker(context_.mainThread(),
                     [alive, root = std::move(assetRoot), path = assetPath_, this] {
                       std::optional<std::string> text;
                       try {
                         // Any exception from reading, a missing file included, leaves text empty
                         // and leads to fail().
                         text = readAssetText(root, path);
                       } catch (const std::exception&) {
                       }
                       return std::function<void()>([alive, text, this] {
                         // Skips the update when the page was destroyed before reading finished.
                         if (auto still = alive.lock(); !still || !*still) return;
                         if (text) {
                           show(*text);
                         } else {
                           fail();
                         }
                       });
                     });
}

// Cleared so that a late read result is dropped.
DocPage::~DocPage() {
  *alive_ = false;
}

void DocPage::show(const std::string& markdown) {
  loading_ = false;
  spinner_.stop();
  ui::RichViewOptions options;
  options.name = "doc_page_view";
  options.accessibleName = title_;
  options.styleClasses = {"body-large"};
  // The view is limited to a readable width and centred in the padded column.
  options.maxNaturalWidthEm = 48;
  view_ = Gtk::manage(new ui::MathMarkdownView(
      markdown, [this](const std::string& url) { openLink(url); }, options));
  view_->set_halign(Gtk::ALIGN_CENTER);
  padding_.pack_start(*view_, false, false);
  // The view is created after show_all ran, so it needs its own show before the stack switches to
  // it.
  view_->show();
  body_.set_visible_child("document");
}

void DocPage::fail() {
  loading_ = false;
  spinner_.stop();
  // The message names the asset path the page was opened with.
  error_.set_text("Could not load " + assetPath_ + ".");
  body_.set_visible_child("error");
}

void DocPage::openLink(const std::string& url) {
  if (!isWebLink(url)) return;
  // Non-web links are ignored, and when there is no launcher or the launch fails, nothing is
  // reported.
  if (auto launcher = context_.services().urlLauncher) launcher->launch(url);
}

void openDocPage(app::AppContext& context, const std::string& title, const std::string& assetPath,
                 const std::filesystem::path& assetRoot) {
  // Each call pushes a new page, which starts its own read.
  context.app().push(std::make_unique<DocPage>(context, title, assetPath, assetRoot), "doc_page");
}

}  // namespace peltrix::about
