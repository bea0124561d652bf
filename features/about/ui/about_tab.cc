/*
 * Builds the About tab as one scrolling, width-limited column, in which each build step appends
 * its widgets in the order the constructor calls them. The constructor fills in missing seams
 * first (asset root, versions, release-note loader) because later steps and the loader closure
 * read them. Release notes load on a worker while a spinner shows in a stack. The result switches
 * the stack to a message or to the rendered notes, guarded by a shared liveness flag so a
 * destroyed tab is never touched. Link, feedback and licence actions go through the context's URL
 * launcher and fall back to a snack bar message.
 */
#include "features/about/ui/about_tab.h"

#include <gdkmm/pixbuf.h>
#include <glibmm/main.h>
#include <gtkmm/aboutdialog.h>
#include <gtkmm/image.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>

#include "core/app.h"
#include "core/app_version.h"
#include "core/state/main_thread.h"
#include "core/ui/app_context.h"
#include "features/about/ui/doc_page.h"
#include "features/common/ui/rich_content_view.h"

namespace peltrix::about {

namespace {

// Width the centred column is clamped to.
constexpr int kTabColumnWidth = 640;
// The tallest the notes area grows before it scrolls; it is applied by the size-allocate handler
// in showNotes.
constexpr int kNotesMaxHeight = 260;

// Material Icons code points used only here.
constexpr char32_t kIconBook = 0xE865;
constexpr char32_t kIconSchool = 0xE80C;
constexpr char32_t kIconKeyboard = 0xE312;
constexpr char32_t kIconMemory = 0xE322;
constexpr char32_t kIconSecurity = 0xE32A;
constexpr char32_t kIconUpload = 0xE2C6;
constexpr char32_t kIconGavel = 0xE90E;
constexpr char32_t kIconOpenInNew = 0xE89E;
constexpr char32_t kIconCode = 0xE86F;

// The help pages beside the user guide: widget name, title, subtitle, asset.
struct HelpPage {
  const char* name;
  char32_t icon;
  const char* title;
  const char* subtitle;
  const char* asset;
};
// Each element becomes one list row in buildHelp. The rows capture a reference to their element,
// which stays valid because the array is static.
constexpr HelpPage kHelpPages[] = {
    {"about_doc_getting_started", kIconSchool, "Getting started",
     "Your passphrase, your first map, moving around", "docs/getting-started.md"},
    {"about_doc_shortcuts", kIconKeyboard, "Keyboard shortcuts",
     "Every key the canvas and the editors answer to", "docs/keyboard-shortcuts.md"},
    {"about_doc_ai_setup", kIconMemory, "AI set-up with Ollama",
     "Run the assistant on your own computer", "docs/ai-setup.md"},
    {"about_doc_privacy", kIconSecurity, "Privacy and encryption",
     "What is stored where, and how it is protected", "docs/privacy-and-encryption.md"},
    {"about_doc_importing", kIconUpload, "Importing", "Maps from Freeplane and XMind",
     "docs/importing.md"},
};

// The components the program is built on, with their licences.
constexpr const char* kComponentLicenses =
    "Peltrix is built on these open-source components:\n\n"
    "GTK, gtkmm, GLib, Cairo, Pango — LGPL 2.1 or later\n"
    "SQLCipher — BSD 3-Clause; SQLite — public domain\n"
    "OpenSSL — Apache License 2.0\n"
    "Argon2 reference implementation — CC0 1.0 or Apache License 2.0\n"
    "nlohmann/json — MIT\n"
    "pugixml — MIT\n"
    "libzip — BSD 3-Clause\n"
    "PCRE2 — BSD 3-Clause\n"
    "libcurl — curl licence (MIT-style)\n"
    "libsecret — LGPL 2.1 or later\n"
    "cmark-gfm — BSD 2-Clause\n"
    "HarfBuzz — Old MIT\n"
    "TeX Gyre math fonts — GUST Font License\n"
    "Material Icons — Apache License 2.0\n"
    "ONNX Runtime — MIT\n";

// A wrapping label with a one-character maximum width asks for almost no natural width, so a long
// text does not widen the column. With hexpand it takes the width it is allocated and wraps to
// that.
Gtk::Label* textLabel(const std::string& text, const std::string& styleClass,
                      const std::string& name = {}) {
  auto* label = Gtk::manage(new Gtk::Label(text));
  if (!name.empty()) label->set_name(name);
  label->set_xalign(0);
  label->set_line_wrap(true);
  label->set_max_width_chars(1);
  label->set_hexpand(true);
  label->get_style_context()->add_class(styleClass);
  return label;
}

}  // namespace

AboutTab::AboutTab(app::AppContext& context, AboutTabSeams seams)
    : context_(context),
      seams_(std::move(seams)),
      clamp_(kTabColumnWidth),
      list_(Gtk::ORIENTATION_VERTICAL, 8) {
  set_name("about_tab");
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // Defaults are filled in before the loader is built, because the default loader captures the
  // asset root and the package version by value.
  if (seams_.assetRoot.empty()) seams_.assetRoot = defaultAssetRoot();
  const PackageInfo package = packageInfo();
  // The display version is shown to users and put in the feedback subject; it is kept apart from
  // the package version, which only selects the release notes.
  displayVersion_ = seams_.displayVersion.value_or(package.fullVersion());
  if (!seams_.packageVersion) seams_.packageVersion = package.version;
  if (!seams_.releaseNotes) {
    // The closure holds copies, so the worker never reads seams_ while the tab may be changing or
    // gone.
    seams_.releaseNotes = [root = seams_.assetRoot, version = *seams_.packageVersion] {
      return loadBundledReleaseNotes(root, version);
    };
  }

  list_.set_name("about_tab_list");
  list_.set_margin_top(24);
  list_.set_margin_bottom(24);
  list_.set_margin_start(24);
  list_.set_margin_end(24);
  clamp_.add(list_);
  add(clamp_);

  buildHeader();
  buildUpdateSection();
  buildFeedbackSection();
  buildDonationSection();
  buildHelp();
  buildLegal();
  // show_all has to run before loadNotes, because a stack only switches to a visible child and the
  // spinner must already be shown for the "loading" page to take effect.
  show_all();
  loadNotes();
}

// Clearing the flag makes any pending notes callback return without touching the destroyed
// widgets.
AboutTab::~AboutTab() {
  *alive_ = false;
}

// Appends to the list, so a heading lands wherever the current build step has reached.
Gtk::Label* AboutTab::heading(const std::string& text, const std::string& name) {
  Gtk::Label* label = textLabel(text, "title-medium", name);
  label->set_margin_top(4);
  list_.pack_start(*label, false, false);
  return label;
}

void AboutTab::addDivider() {
  auto* divider = Gtk::manage(new Gtk::Separator());
  divider->set_margin_top(8);
  divider->set_margin_bottom(4);
  list_.pack_start(*divider, false, false);
}

Gtk::Button* AboutTab::addEntry(const std::string& name, char32_t icon, const std::string& title,
                                const std::string& subtitle, std::function<void()> action) {
  // The list holds the managed button, and the click action is moved into its signal.
  Gtk::Button* entry = ui::makeListEntry(name, icon, title, subtitle);
  entry->signal_clicked().connect(std::move(action));
  list_.pack_start(*entry, false, false);
  return entry;
}

void AboutTab::buildHeader() {
  auto* header = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 20));
  header->set_name("about_header");
  try {
    // Scaled to fit 80 by 80 while keeping its aspect ratio. A missing or unreadable file throws a
    // Glib::Error, which is caught below so the header still shows its texts.
    auto pixbuf = Gdk::Pixbuf::create_from_file(
        (seams_.assetRoot / "icons" / "AppIcon.png").string(), 80, 80, true);
    auto* icon = Gtk::manage(new Gtk::Image(pixbuf));
    icon->set_name("about_icon");
    ui::markDecorative(*icon);
    icon->set_valign(Gtk::ALIGN_CENTER);
    header->pack_start(*icon, false, false);
  } catch (const Glib::Error&) {
    // A missing icon leaves the name and the line on their own.
  }
  auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
  texts->set_valign(Gtk::ALIGN_CENTER);
  texts->pack_start(*textLabel(kProductName, "headline-small", "about_name"), false, false);
  texts->pack_start(*textLabel(kTagline, "body-medium", "about_tagline"), false, false);
  Gtk::Label* version = textLabel("Version " + displayVersion_, "body-small", "about_version");
  version->get_style_context()->add_class("dim-label");
  texts->pack_start(*version, false, false);
  header->pack_start(*texts, true, true);
  list_.pack_start(*header, false, false);
}

void AboutTab::buildUpdateSection() {
  auto* section = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
  section->set_name("update_section");
  // Each seam is optional, and an empty function leaves its control out.
  if (seams_.checkForUpdates) {
    auto* check = Gtk::manage(new Gtk::Button("Check for updates"));
    check->set_name("about_check_updates");
    check->set_halign(Gtk::ALIGN_START);
    check->get_style_context()->add_class("outlined");
    check->signal_clicked().connect([this] { seams_.checkForUpdates(); });
    section->pack_start(*check, false, false);
  }
  if (seams_.makeUpdateControls) {
    // A null result adds nothing. Otherwise ownership passes from the unique_ptr to GTK through
    // manage, so the section frees the controls.
    if (std::unique_ptr<Gtk::Widget> controls = seams_.makeUpdateControls()) {
      section->pack_start(*Gtk::manage(controls.release()), false, false);
    }
  }
  list_.pack_start(*section, false, false);

  addDivider();
  heading("What's New", "about_whats_new");
  notesSpinner_.set_name("about_notes_loading");
  notesSpinner_.set_halign(Gtk::ALIGN_START);
  notesSpinner_.set_size_request(24, 24);
  ui::setAccessibleName(notesSpinner_, "Loading release notes");
  // The stack starts with only the spinner; showNotes adds the message page or the notes page
  // later.
  notes_.add(notesSpinner_, "loading");
  list_.pack_start(notes_, false, false);
}

void AboutTab::loadNotes() {
  loadingNotes_ = true;
  notes_.set_visible_child("loading");
  notesSpinner_.start();
  std::weak_ptr<bool> alive = alive_;
  // The worker part calls only the copied loader and turns anything it throws into the failed
  // flag. Only the returned closure reads this and the widgets.
  state::runOnWorker(context_.mainThread(), [alive, load = seams_.releaseNotes, this] {
    std::optional<ReleaseNotes> notes;
    bool failed = false;
    try {
      notes = load();
    } catch (...) {
      failed = true;
    }
    return std::function<void()>([alive, notes, failed, this] {
      // Does nothing unless the flag still exists and is true, so notes that arrive after the tab
      // was destroyed are dropped.
      if (auto still = alive.lock(); !still || !*still) return;
      showNotes(notes, failed);
    });
  });
}

void AboutTab::showNotes(const std::optional<ReleaseNotes>& notes, bool failed) {
  loadingNotes_ = false;
  notesSpinner_.stop();
  // A loader that threw shows the failure text; a loader that returned none shows the no-notes
  // text.
  if (failed || !notes) {
    Gtk::Label* text = textLabel(failed ? kNotesFailed : kNoNotes, "body-medium", "about_notes");
    text->get_style_context()->add_class("dim-label");
    notes_.add(*text, "message");
    // A newly added child stays hidden until shown, and the stack will not switch to a hidden
    // child.
    text->show();
    notes_.set_visible_child("message");
    return;
  }
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
  box->pack_start(
      *textLabel("This release: " + notes->version, "label-large", "about_notes_version"), false,
      false);
  auto* scroll = Gtk::manage(new Gtk::ScrolledWindow());
  scroll->set_name("about_notes_scroll");
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->set_max_content_height(kNotesMaxHeight);
  ui::RichViewOptions options;
  options.name = "about_notes_view";
  options.accessibleName = "Release notes";
  options.styleClasses = {"body-medium"};
  auto* view = Gtk::manage(new ui::MathMarkdownView(
      notes->markdown,
      [this](const std::string& url) {
        // Only absolute http or https links with a host are opened; any other link in the notes
        // does nothing.
        if (isWebLink(url)) openUrl(url);
      },
      options));
  scroll->add(*view);
  // A viewport does not pass height-for-width on: the area follows the
  // notes' height at the width they get, up to its limit.
  view->signal_size_allocate().connect([scroll, view](Gtk::Allocation& allocation) {
    int minimum = 0;
    int natural = 0;
    view->get_preferred_height_for_width(allocation.get_width(), minimum, natural);
    const int wanted = std::min(natural, kNotesMaxHeight);
    // Only a changed value is written, so resizing does not keep queueing new allocations. Notes
    // that need 180 pixels at the given width get a 180-pixel area; notes that need 900 get 260
    // and scroll.
    if (scroll->get_min_content_height() != wanted) scroll->set_min_content_height(wanted);
  });
  box->pack_start(*scroll, false, false);
  notes_.add(*box, "notes");
  // Shown before the switch, for the same reason as the message page above.
  box->show_all();
  notes_.set_visible_child("notes");
}

void AboutTab::buildFeedbackSection() {
  addDivider();
  heading("Feedback", "about_feedback_heading");
  list_.pack_start(*textLabel(kFeedbackText, "body-medium", "about_feedback_text"), false, false);
  auto* send = Gtk::manage(new Gtk::Button("Send feedback"));
  send->set_name("about_feedback_button");
  send->set_halign(Gtk::ALIGN_START);
  send->get_style_context()->add_class("filled");
  send->signal_clicked().connect([this] { sendFeedback(); });
  list_.pack_start(*send, false, false);
}

void AboutTab::sendFeedback() {
  const std::string url = feedbackMailto(displayVersion_);
  bool opened = false;
  // A missing launcher, a launcher that says it cannot handle the address, a failed launch and a
  // thrown exception all count as not opened.
  if (auto launcher = context_.services().urlLauncher) {
    try {
      opened = launcher->canLaunch(url) && launcher->launch(url);
    } catch (const std::exception&) {
      opened = false;
    }
  }
  if (!opened) {
    // The fallback message gives the user the address to write to instead.
    context_.app().showSnackBar(
        std::string("Could not open a mail app. Write to ") + kFeedbackAddress, 6);
  }
}

void AboutTab::buildDonationSection() {
  addDivider();
  heading("Support Peltrix", "about_donate_heading");
  list_.pack_start(*textLabel("Peltrix has no ads, no tracking and no "
                              "subscription. If it saves you time, a "
                              "contribution keeps it going.",
                              "body-medium", "about_donate_text"),
                   false, false);
  // The subtitle shows the donation address itself.
  addEntry("about_donate", ui::icon::kPublic, "Contribute", kDonateUrl,
           [this] { openUrl(kDonateUrl); });
}

void AboutTab::buildHelp() {
  addDivider();
  heading("Help", "about_help_heading");
  addEntry("about_user_guide", kIconBook, "User guide",
           "Features, AI setup, your data, troubleshooting",
           [this] { openDocPage(context_, "User guide", "docs/user-guide.md", seams_.assetRoot); });
  for (const HelpPage& page : kHelpPages) {
    addEntry(page.name, page.icon, page.title, page.subtitle,
             [this, &page] { openDocPage(context_, page.title, page.asset, seams_.assetRoot); });
  }
  addEntry("about_website", kIconOpenInNew, "Website", kWebsiteUrl,
           [this] { openUrl(kWebsiteUrl); });
}

void AboutTab::buildLegal() {
  addDivider();
  // The legal block is a box of its own, so its heading and entries share this box's spacing. The
  // title is built directly here because heading() would append it to list_.
  auto* section = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
  section->set_name("license_section");
  Gtk::Label* title = textLabel("Legal", "title-medium", "about_legal_heading");
  title->set_margin_top(4);
  section->pack_start(*title, false, false);
  // Connects an entry's action and appends the entry to this section only.
  auto add = [section](Gtk::Button* entry, std::function<void()> action) {
    entry->signal_clicked().connect(std::move(action));
    section->pack_start(*entry, false, false);
  };
  add(ui::makeListEntry("about_license", ui::icon::kDescription, "License",
                        "The terms this app is distributed under"),
      [this] { openDocPage(context_, "License", "LICENSE", seams_.assetRoot); });
  add(ui::makeListEntry("about_license_online", kIconOpenInNew, "License online", kLicenseUrl),
      [this] { openUrl(kLicenseUrl); });
  add(ui::makeListEntry("about_oss_licenses", kIconCode, "Open-source licenses",
                        "Licenses of the packages this app is built on"),
      [this] { showOpenSourceLicenses(); });
  list_.pack_start(*section, false, false);
}

void AboutTab::openUrl(const std::string& url) {
  bool opened = false;
  if (auto launcher = context_.services().urlLauncher) {
    try {
      // Here only the launch result decides; a missing launcher, a false result or an exception
      // puts the address in the snack bar.
      opened = launcher->launch(url);
    } catch (const std::exception&) {
      opened = false;
    }
  }
  if (!opened) context_.app().showSnackBar("Could not open " + url);
}

void AboutTab::showOpenSourceLicenses() {
  // No container manages this dialog; the response handler below deletes it.
  auto* dialog = new Gtk::AboutDialog();
  dialog->set_name("about_oss_dialog");
  dialog->set_program_name(kProductName);
  dialog->set_version(displayVersion_);
  dialog->set_comments(kTagline);
  dialog->set_website(kWebsiteUrl);
  // The custom licence type shows the component list as plain text, wrapped to the dialog.
  dialog->set_license_type(Gtk::LICENSE_CUSTOM);
  dialog->set_license(kComponentLicenses);
  dialog->set_wrap_license(true);
  try {
    dialog->set_logo(Gdk::Pixbuf::create_from_file(
        (seams_.assetRoot / "icons" / "AppIcon.png").string(), 96, 96, true));
  } catch (const Glib::Error&) {
  }
  // The dialog is made transient only when the tab sits in a window.
  if (Gtk::Window* parent = ui::windowOf(*this)) dialog->set_transient_for(*parent);
  dialog->set_modal(true);
  dialog->signal_response().connect([dialog](int) {
    dialog->hide();
    // Deletion waits for an idle callback, so the dialog is not destroyed while its own response
    // signal is still being emitted.
    Glib::signal_idle().connect_once([dialog] { delete dialog; });
  });
  dialog->present();
}

std::unique_ptr<Gtk::Widget> makeAboutTab(app::AppContext& context, AboutTabSeams seams) {
  // Handed out as a plain widget for the settings screen to own.
  return std::make_unique<AboutTab>(context, std::move(seams));
}

}  // namespace peltrix::about
