/*
 * Builds the Security settings tab and keeps it in step with the session. The constructor lays out
 * the encryption card, the remember switch, the change and lock entries and a hidden backup card
 * in a stack whose other page is a spinner, then calls reload. reload asks the session for the
 * status and, on reply, shows the content page and sets the switch and the backup card.
 * setRemember and deleteBackup call reload again after their own requests. Every asynchronous
 * callback except the lock one checks alive_, which the destructor clears, before touching the
 * tab.
 */
#include "features/security/ui/security_tab.h"

#include "core/app.h"
#include "core/ui/app_context.h"
#include "core/util/errors.h"
#include "features/security/ui/change_passphrase_dialog.h"

namespace peltrix::security {

namespace {

constexpr int kTabColumnWidth = 640;

// As in wrappedLabel, a maximum width of one character lets the box, not the text, set the width;
// an empty name leaves the widget name unset.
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

SecurityTab::SecurityTab(app::AppContext& context)
    : context_(context),
      clamp_(kTabColumnWidth),
      column_(Gtk::ORIENTATION_VERTICAL, 16),
      content_(Gtk::ORIENTATION_VERTICAL, 12),
      backupCard_(Gtk::ORIENTATION_VERTICAL, 8),
      deleteBackup_(kDeleteBackup) {
  set_name("security_tab");
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  column_.set_margin_top(24);
  column_.set_margin_bottom(24);
  column_.set_margin_start(24);
  column_.set_margin_end(24);
  clamp_.add(column_);
  add(clamp_);

  spinner_.set_name("security_loading");
  spinner_.set_size_request(32, 32);
  spinner_.set_halign(Gtk::ALIGN_CENTER);
  spinner_.set_margin_top(32);
  ui::setAccessibleName(spinner_, "Loading security settings");
  // These are the stack's two pages: reload switches to "loading", and its callback switches back
  // to "content".
  body_.add(spinner_, "loading");
  body_.add(content_, "content");
  column_.pack_start(body_, false, false);

  // 1. What protects the library.
  auto* card = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 16));
  card->set_name("security_encryption_card");
  card->get_style_context()->add_class("tonal-box");
  card->get_style_context()->add_class("info-box");
  Gtk::Label* lock = ui::makeIcon(ui::icon::kLock, 28);
  lock->set_valign(Gtk::ALIGN_START);
  ui::markDecorative(*lock);
  card->pack_start(*lock, false, false);
  auto* cardTexts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
  cardTexts->pack_start(*textLabel(kEncryptionHeading, "title-medium", "security_encryption_title"),
                        false, false);
  cardTexts->pack_start(*textLabel(kEncryptionText, "body-medium", "security_encryption_text"),
                        false, false);
  card->pack_start(*cardTexts, true, true);
  content_.pack_start(*card, false, false);

  // 2. Remember on this device.
  remember_.set_name("security_remember_switch");
  remember_.set_valign(Gtk::ALIGN_CENTER);
  ui::setAccessibleName(remember_, kRememberTitle, kRememberSubtitle);
  // The connection is kept so reload can block it while setting the switch from the stored status.
  rememberChanged_ = remember_.property_active().signal_changed().connect(
      [this] { setRemember(remember_.get_active()); });
  content_.pack_start(
      *makeRow("security_remember", ui::icon::kKey, kRememberTitle, kRememberSubtitle, &remember_),
      false, false);

  // 3 and 4. Change the credentials; lock.
  Gtk::Button* change = ui::makeListEntry("security_change_passphrase", ui::icon::kEdit,
                                          kChangeTitle, kChangeSubtitle);
  change->signal_clicked().connect([this] { changePassphrase(); });
  content_.pack_start(*change, false, false);
  Gtk::Button* lockNow =
      ui::makeListEntry("security_lock_now", ui::icon::kLock, kLockTitle, kLockSubtitle);
  // The this-> is needed because the local Button pointer named lockNow hides the member function
  // in this scope.
  lockNow->signal_clicked().connect([this] { this->lockNow(); });
  content_.pack_start(*lockNow, false, false);

  // 5. The plain backup, while it exists.
  backupCard_.set_name("security_backup_card");
  backupCard_.get_style_context()->add_class("tonal-box");
  backupCard_.get_style_context()->add_class("warning-box");
  auto* backupHead = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
  Gtk::Label* warning = ui::makeIcon(ui::icon::kWarning, 24);
  ui::markDecorative(*warning);
  backupHead->pack_start(*warning, false, false);
  backupHead->pack_start(*textLabel(kBackupHeading, "title-medium", "security_backup_title"), true,
                         true);
  backupCard_.pack_start(*backupHead, false, false);
  backupCard_.pack_start(*textLabel(kBackupText, "body-medium", "security_backup_text"), false,
                         false);
  deleteBackup_.set_name("security_delete_backup");
  deleteBackup_.set_halign(Gtk::ALIGN_START);
  deleteBackup_.get_style_context()->add_class("destructive-action");
  deleteBackup_.signal_clicked().connect([this] { deleteBackup(); });
  backupCard_.pack_start(deleteBackup_, false, false);
  content_.pack_start(backupCard_, false, false);

  // show_all runs before the backup card is hidden and marked no-show-all, so neither this call
  // nor later show_all calls reveal it until reload finds a backup.
  show_all();
  backupCard_.set_no_show_all(true);
  backupCard_.hide();
  reload();
}

// Clearing the flag makes pending session callbacks return early; their weak_ptr also fails once
// alive_ itself is destroyed.
SecurityTab::~SecurityTab() {
  *alive_ = false;
}

// Each row has an icon badge, a title over a dimmed subtitle, and an optional trailing widget
// packed at the end. The labels are named from name, so "security_remember" gives
// "security_remember_title" and "security_remember_subtitle".
Gtk::Widget* SecurityTab::makeRow(const std::string& name, char32_t icon, const std::string& title,
                                  const std::string& subtitle, Gtk::Widget* trailing) {
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 16));
  row->set_name(name);
  row->get_style_context()->add_class("settings-row");
  row->set_margin_start(12);
  row->set_margin_end(12);
  auto* badge = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  badge->get_style_context()->add_class("icon-badge");
  badge->get_style_context()->add_class("tonal-badge");
  badge->set_valign(Gtk::ALIGN_CENTER);
  Gtk::Label* glyph = ui::makeIcon(icon, 22);
  ui::markDecorative(*glyph);
  badge->pack_start(*glyph, true, true);
  row->pack_start(*badge, false, false);
  auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
  texts->set_valign(Gtk::ALIGN_CENTER);
  texts->pack_start(*textLabel(title, "title-small", name + "_title"), false, false);
  Gtk::Label* detail = textLabel(subtitle, "body-small", name + "_subtitle");
  detail->get_style_context()->add_class("dim-label");
  texts->pack_start(*detail, false, false);
  row->pack_start(*texts, true, true);
  if (trailing != nullptr) row->pack_end(*trailing, false, false);
  return row;
}

void SecurityTab::reload() {
  loading_ = true;
  body_.set_visible_child("loading");
  spinner_.start();
  // The callback holds only a weak_ptr, so it cannot keep the flag alive, and it detects both a
  // destroyed tab and a cleared flag.
  std::weak_ptr<bool> alive = alive_;
  context_.session().readSecurityStatus(
      [this, alive](SecurityStatus status, std::exception_ptr error) {
        if (auto still = alive.lock(); !still || !*still) return;
        loading_ = false;
        spinner_.stop();
        body_.set_visible_child("content");
        // On error the switch and the backup card keep whatever they showed before.
        if (error) {
          report("Could not read the security settings: ", error);
          return;
        }
        // Showing what is stored is not a request to change it.
        rememberChanged_.block();
        remember_.set_active(status.cacheEnabled);
        rememberChanged_.unblock();
        // set_visible still works under no_show_all, which only stops show_all from showing the
        // card.
        backupCard_.set_visible(status.hasPlainBackup);
      });
}

void SecurityTab::setRemember(bool enabled) {
  // The switch stays insensitive until the session answers, so another toggle cannot start a
  // second request meanwhile.
  remember_.set_sensitive(false);
  std::weak_ptr<bool> alive = alive_;
  context_.session().setCacheEnabled(enabled, [this, alive](std::exception_ptr error) {
    if (auto still = alive.lock(); !still || !*still) return;
    remember_.set_sensitive(true);
    if (error) report("Could not change this setting: ", error);
    // Reloading after either outcome puts the switch back to the stored value; for example, a
    // failed enable leaves it off again.
    reload();
  });
}

void SecurityTab::changePassphrase() {
  std::weak_ptr<bool> alive = alive_;
  // Frees itself when it closes.
  new ChangePassphraseDialog(ui::windowOf(*this), context_, [this, alive] {
    if (auto still = alive.lock(); !still || !*still) return;
    reload();
    context_.app().showSnackBar(kPassphraseChanged);
  });
}

void SecurityTab::lockNow() {
  app::App& root = context_.app();
  // The callback captures the App, not this, so it never touches the tab, which popToHome (called
  // right after) may remove before the lock reports back.
  context_.session().lock([&root](std::exception_ptr error) {
    if (error) root.showSnackBar("Could not lock: " + util::describeError(error));
  });
  // The gate at the bottom shows the unlock form now; nothing above it may
  // stay, since everything there read the library through the key just wiped.
  root.popToHome();
}

void SecurityTab::deleteBackup() {
  // The button stays disabled while the request runs, so only one delete runs at a time.
  deleteBackup_.set_sensitive(false);
  std::weak_ptr<bool> alive = alive_;
  context_.session().deletePlainBackup([this, alive](std::exception_ptr error) {
    if (auto still = alive.lock(); !still || !*still) return;
    deleteBackup_.set_sensitive(true);
    if (error) {
      report("Could not delete the backup: ", error);
    } else {
      context_.app().showSnackBar(kBackupDeleted);
    }
    // Reloading hides the card when the backup is gone and keeps it when the delete failed.
    reload();
  });
}

void SecurityTab::report(const std::string& prefix, std::exception_ptr error) {
  // Each error message is a fixed prefix followed by the text that util::describeError gives for
  // the exception.
  context_.app().showSnackBar(prefix + util::describeError(error));
}

std::unique_ptr<Gtk::Widget> makeSecurityTab(app::AppContext& context) {
  // The caller receives ownership as a plain Gtk::Widget.
  return std::make_unique<SecurityTab>(context);
}

}  // namespace peltrix::security
