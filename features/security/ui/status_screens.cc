/*
 * Builds the three session screens that report state and offer recovery, each on a ScreenFrame.
 * LoadingScreen shows a spinner; once a one-shot timer fires, it adds the slow-loading text and
 * recovery actions with retry. OrphanedDatabaseScreen confirms first, then asks the session to
 * discard the database, swapping its button face for a spinner. It restores the button and shows
 * an error only when the discard fails. Because ScreenFrame has already called show_all, each
 * screen must show whatever it packs afterwards.
 */
#include "features/security/ui/status_screens.h"

#include <glibmm/main.h>

#include "core/logging/app_log.h"
#include "core/ui/app_context.h"
#include "core/ui/widgets.h"
#include "features/security/ui/recovery_actions.h"

namespace peltrix::security {

namespace {

// A heading differs from body text only by its style class and its widget name.
Gtk::Label* heading(const std::string& text, const std::string& name) {
  Gtk::Label* label = wrappedLabel(text, "headline-small");
  label->set_name(name);
  return label;
}

// A large icon in a tinted circle, at the top of a screen.
Gtk::Widget* badge(char32_t codePoint, const std::string& tone) {
  // The tone is a style class, such as "error-badge", that tints the circle.
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  box->get_style_context()->add_class("icon-badge");
  box->get_style_context()->add_class(tone);
  box->set_halign(Gtk::ALIGN_START);
  Gtk::Label* icon = ui::makeIcon(codePoint, 32);
  box->pack_start(*icon, true, true);
  return box;
}

}  // namespace

// ---------------------------------------------------------------------------

LoadingScreen::LoadingScreen(app::AppContext& context, std::chrono::milliseconds hintDelay)
    : ScreenFrame("loading_screen", kSessionColumnWidth),
      context_(context),
      hint_(Gtk::ORIENTATION_VERTICAL, 16) {
  spinner_.set_name("loading_spinner");
  spinner_.set_size_request(40, 40);
  spinner_.set_halign(Gtk::ALIGN_CENTER);
  spinner_.start();
  column().pack_start(spinner_, false, false);
  hint_.set_name("slow_loading_hint");
  // no_show_all keeps the empty hint hidden until showHint turns it off.
  hint_.set_no_show_all(true);
  column().pack_start(hint_, false, false);
  // The frame's show_all ran before the spinner was packed, so the spinner has to be shown here.
  spinner_.show();
  // The handler returns false, so the timeout fires at most once. A negative delay is clamped to
  // zero; for example, -5 ms becomes 0.
  timer_ = Glib::signal_timeout().connect(
      [this] {
        showHint();
        return false;
      },
      static_cast<unsigned>(std::max<std::chrono::milliseconds::rep>(0, hintDelay.count())));
}

LoadingScreen::~LoadingScreen() {
  // Disconnecting keeps a pending timer from calling showHint on a destroyed screen.
  timer_.disconnect();
}

// The hint's contents are built only when the timer fires. This text is centred, whereas
// wrappedLabel starts text at the left.
void LoadingScreen::showHint() {
  Gtk::Label* text = wrappedLabel(kSlowText, "body-medium");
  text->set_name("slow_loading_text");
  text->set_justify(Gtk::JUSTIFY_CENTER);
  text->set_xalign(0.5);
  hint_.pack_start(*text, false, false);
  hint_.pack_start(*Gtk::manage(new DataDirRecoveryActions(context_, true)), false, false);
  // no_show_all is cleared first so that show_all reaches the hint box and its new children.
  hint_.set_no_show_all(false);
  hint_.show_all();
}

// ---------------------------------------------------------------------------

OrphanedDatabaseScreen::OrphanedDatabaseScreen(app::AppContext& context)
    : ScreenFrame("orphaned_screen", kSessionColumnWidth), context_(context) {
  Gtk::Box& c = column();
  c.pack_start(*badge(ui::icon::kLock, "error-badge"), false, false);
  c.pack_start(*heading("Database credentials missing", "orphaned_heading"), false, false);
  Gtk::Label* text = wrappedLabel(
      "An encrypted database was found, but the credentials file (crypto_header.json) needed to "
      "open it is missing. Without it the data cannot be decrypted.",
      "body-medium");
  text->get_style_context()->add_class("dim-label");
  c.pack_start(*text, false, false);

  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
  box->set_name("orphaned_recover_box");
  box->get_style_context()->add_class("tonal-box");
  box->get_style_context()->add_class("error-box");
  box->pack_start(*wrappedLabel("To recover: restore crypto_header.json next to the database, or "
                                "point the app at the data directory that still has it, then "
                                "restart.\n\nIf you don't need this data, you can delete it and "
                                "set up a fresh database below.",
                                "body-medium"),
                  false, false);
  c.pack_start(*box, false, false);

  button_.set_name("orphaned_delete");
  button_.get_style_context()->add_class("destructive-action");
  auto* label = Gtk::manage(new Gtk::Label("Delete database and start fresh"));
  // The button's face is a stack, so the label can be swapped for a spinner inside the same
  // button.
  buttonFace_.add(*label, "label");
  buttonSpinner_.set_size_request(18, 18);
  buttonFace_.add(buttonSpinner_, "busy");
  buttonFace_.set_visible_child("label");
  button_.add(buttonFace_);
  ui::setAccessibleName(button_, "Delete database and start fresh");
  button_.signal_clicked().connect([this] { askToDelete(); });
  c.pack_start(button_, false, false);

  // The label is created empty and no-show-all, so the final show_all leaves it hidden until a
  // delete fails.
  error_ = wrappedLabel("", "body-medium");
  error_->set_name("orphaned_error");
  error_->get_style_context()->add_class("error");
  error_->set_no_show_all(true);
  c.pack_start(*error_, false, false);
  show_all();
}

// Clearing the flag stops pending confirm or delete callbacks from using this screen.
OrphanedDatabaseScreen::~OrphanedDatabaseScreen() {
  *alive_ = false;
}

void OrphanedDatabaseScreen::askToDelete() {
  std::weak_ptr<bool> alive = alive_;
  ui::confirm(ui::windowOf(*this),
              {.name = "orphaned_confirm_dialog",
               .icon = ui::icon::kDelete,
               .heading = "Delete the database?",
               .text = "This permanently deletes the encrypted database in your data directory "
                       "and starts over with a new passphrase. The existing data cannot be "
                       "recovered without its original credentials. This cannot be undone.",
               .cancelLabel = "Cancel",
               .confirmLabel = "Delete and start fresh",
               .confirmName = "orphaned_confirm_delete",
               .destructive = true},
              [this, alive](bool confirmed) {
                // The delete starts only when the answer is a confirmation and the screen still
                // exists; cancelling does nothing.
                if (auto still = alive.lock(); confirmed && still && *still) deleteDatabase();
              });
}

void OrphanedDatabaseScreen::deleteDatabase() {
  // Any message from an earlier failure is hidden before a new attempt.
  error_->hide();
  button_.set_sensitive(false);
  buttonFace_.set_visible_child("busy");
  buttonSpinner_.start();
  std::weak_ptr<bool> alive = alive_;
  context_.session().discardOrphanedDatabase([this, alive](std::exception_ptr error) {
    if (auto still = alive.lock(); !still || !*still) return;
    if (!error) return;  // the session moves on to setup
    buttonSpinner_.stop();
    buttonFace_.set_visible_child("label");
    button_.set_sensitive(true);
    // The text stays "unknown error" when the exception is not derived from std::exception.
    std::string text = "unknown error";
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      text = e.what();
    } catch (...) {
    }
    // The same reason goes to the log and, with a prefix, into the label under the button.
    logging::log("orphaned database: delete failed (" + text + ")");
    error_->set_text("Could not delete the database: " + text);
    error_->show();
  });
}

// ---------------------------------------------------------------------------

LoadErrorScreen::LoadErrorScreen(app::AppContext& context,
                                 const std::optional<std::string>& errorMessage,
                                 const std::optional<std::string>& dataDirPath)
    : ScreenFrame("load_error_screen", kLoadErrorColumnWidth) {
  // This screen keeps no context; it only passes it on to the recovery actions.
  Gtk::Box& c = column();
  c.pack_start(*badge(ui::icon::kError, "error-badge"), false, false);
  c.pack_start(*heading("Couldn't open the database", "load_error_heading"), false, false);
  // The path box appears only when a data directory is known, and it is selectable so the path can
  // be copied.
  if (dataDirPath) {
    auto* frame = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    frame->get_style_context()->add_class("path-box");
    Gtk::Label* path = wrappedLabel(*dataDirPath, "body-medium");
    path->set_name("load_error_path");
    path->set_selectable(true);
    path->get_style_context()->add_class("monospace");
    frame->pack_start(*path, false, false);
    c.pack_start(*frame, false, false);
  }
  Gtk::Label* message =
      wrappedLabel(errorMessage.value_or("The database could not be opened."), "body-medium");
  message->set_name("load_error_message");
  message->set_selectable(true);
  c.pack_start(*message, false, false);
  c.pack_start(*Gtk::manage(new DataDirRecoveryActions(context, true)), false, false);
  show_all();
}

}  // namespace peltrix::security
