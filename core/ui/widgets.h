// Small pieces the application's screens share: Material icons drawn from the
// icon font, a centred column of limited width, dialogs that answer through a
// callback instead of a nested main loop, and freeing a widget once the
// handler that asked for it has returned.
#pragma once

#include <gtkmm/bin.h>
#include <gtkmm/button.h>
#include <gtkmm/dialog.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <string>

namespace peltrix::ui {

// Code points of the Material Icons font used by the screens.
namespace icon {
inline constexpr char32_t kAdd = 0xE145;
inline constexpr char32_t kAccountTree = 0xE97A;
inline constexpr char32_t kAutoAwesome = 0xE65F;
inline constexpr char32_t kChat = 0xE0B7;
inline constexpr char32_t kSettings = 0xE8B8;
inline constexpr char32_t kUploadFile = 0xE9FC;
inline constexpr char32_t kMoreVert = 0xE5D4;
inline constexpr char32_t kEdit = 0xE3C9;
inline constexpr char32_t kDelete = 0xE872;
inline constexpr char32_t kIosShare = 0xE6B8;
inline constexpr char32_t kLock = 0xE897;
inline constexpr char32_t kLockOpen = 0xE898;
inline constexpr char32_t kInfo = 0xE88E;
inline constexpr char32_t kWarning = 0xE002;
inline constexpr char32_t kError = 0xE000;
inline constexpr char32_t kVisibility = 0xE8F4;
inline constexpr char32_t kVisibilityOff = 0xE8F5;
inline constexpr char32_t kKey = 0xE73C;
inline constexpr char32_t kFolderOpen = 0xE2C8;
inline constexpr char32_t kPublic = 0xE80B;
inline constexpr char32_t kDescription = 0xE873;
inline constexpr char32_t kArrowBack = 0xE5C4;
inline constexpr char32_t kShield = 0xE9E0;
}  // namespace icon

// The code point of a Material icon name from the small set the screens use
// ("school", "explore", "menu_book", "alt_route", ...); a circle otherwise.
char32_t iconCodePoint(const std::string& name);

// A label showing one icon glyph at `pixelSize` (scaled with the text). The
// glyph is a private-use character that means nothing read aloud, so the
// icon has an empty accessible name: it decorates; the control it sits in
// carries the name.
Gtk::Label* makeIcon(char32_t codePoint, int pixelSize = 24);

// What assistive technologies (screen readers) call `widget`, and optionally
// what they add about it. Controls whose only content is an icon, or whose
// first label is one, need this: their default name is the icon's glyph.
void setAccessibleName(Gtk::Widget& widget, const std::string& name,
                       const std::string& description = {});

// An icon beside a text that says the same: announced as nothing.
void markDecorative(Gtk::Widget& widget);

// A flat list row to pick from: an icon on a tonal badge, a title and a
// wrapped, dimmed description. Its accessible name is the title, and the
// description is its accessible description.
Gtk::Button* makeListEntry(const std::string& name, char32_t icon, const std::string& title,
                           const std::string& description);

// Lays its child out at its natural height and at most `maxWidth` wide,
// centred horizontally; narrower windows give it their whole width.
class CenteredColumn : public Gtk::Bin {
 public:
  explicit CenteredColumn(int maxWidth);

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  int maxWidth_;
};

// The window that shows `widget`, or null before it is placed in one.
Gtk::Window* windowOf(Gtk::Widget& widget);

// Keeps `widget` alive until the main loop is idle again, then frees it: for
// screens replaced from inside one of their own signal handlers.
void destroyLater(std::unique_ptr<Gtk::Widget> widget);

// A Material dialog: heading, supporting text, actions at the bottom right.
// It is modal over `parent`, answers through `onResponse`, and frees itself
// after answering.
class MaterialDialog : public Gtk::Dialog {
 public:
  MaterialDialog(Gtk::Window* parent, const std::string& name, const std::string& heading);
  // Adds an action button (rightmost last); returns it for naming and styling.
  Gtk::Button* addAction(const std::string& label, int responseId, const std::string& name);
  // The box under the heading, for the dialog's own content.
  Gtk::Box& body() { return *body_; }
  Gtk::Label& heading() { return *heading_; }
  // Called once with the response; the dialog is freed afterwards unless the
  // handler returns false (keep it open, e.g. while busy or for a retry).
  void onResponse(std::function<bool(int)> handler) { handler_ = std::move(handler); }
  // Shows the dialog.
  void present();

 protected:
  void on_response(int responseId) override;

 private:
  Gtk::Box* content_ = nullptr;
  Gtk::Box* body_ = nullptr;
  Gtk::Label* heading_ = nullptr;
  std::function<bool(int)> handler_;
  bool closed_ = false;
};

struct ConfirmRequest {
  std::string name;   // widget name of the dialog
  char32_t icon = 0;  // shown above the heading in the error colour; 0 for none
  std::string heading;
  std::string text;
  std::string cancelLabel = "Cancel";
  std::string confirmLabel;
  std::string confirmName;  // widget name of the confirm button
  bool destructive = true;
};

// Asks a yes/no question; `answer` is told true only for the confirm button.
void confirm(Gtk::Window* parent, const ConfirmRequest& request, std::function<void(bool)> answer);

// Adds a feature's style sheet above the application's rules (which are
// installed again on every change of theme). Returns false, adding nothing,
// while there is no screen yet.
bool addScreenCss(const char* css);

}  // namespace peltrix::ui
