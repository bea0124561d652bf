// Driving real GTK windows in tests (under Xvfb): show a screen, find widgets by name,
// click and type, run the main loop until a condition holds, and save screenshots.
#pragma once

#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace peltrix::testing {

// Initialises GTK once per process.
void ensureGtk();

// Runs pending main-loop work; then keeps iterating until `condition` holds or the
// timeout passes. Returns whether the condition held.
bool runUntil(const std::function<bool()>& condition,
              std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
// Lets the main loop run for a while (animations, timers).
void runFor(std::chrono::milliseconds duration);
void drainEvents();

// The first widget (depth first) below `root` whose name is `name`; null if none.
Gtk::Widget* findByName(Gtk::Widget& root, const std::string& name);
std::vector<Gtk::Widget*> findAllByName(Gtk::Widget& root, const std::string& name);
// A visible label or button below `root` showing exactly `text`.
Gtk::Widget* findByText(Gtk::Widget& root, const std::string& text);
// The texts of every visible label below `root`, in tree order.
std::vector<std::string> visibleTexts(Gtk::Widget& root);

template <typename T>
T* findAs(Gtk::Widget& root, const std::string& name) {
  return dynamic_cast<T*>(findByName(root, name));
}

// Presses a button as a user would (it must be visible and sensitive).
bool click(Gtk::Widget& button);
// Replaces the text of an entry and fires its changed signal.
void typeText(Gtk::Entry& entry, const std::string& text);
// Sends a key press and release to the widget's window with the widget focused.
void pressKey(Gtk::Widget& widget, guint keyval, GdkModifierType modifiers = GdkModifierType(0));
// Sends pointer events at widget-relative coordinates.
void mouseClick(Gtk::Widget& widget, double x, double y, guint button = 1, int clicks = 1);

// Pointer gestures in pieces, at widget-relative coordinates: a press, moves
// with the button held (`state` names the held buttons, e.g. GDK_BUTTON1_MASK),
// a release; a drag in `steps` even moves; a smooth scroll with the given
// deltas (1.0 is one wheel step) and modifiers.
void mousePress(Gtk::Widget& widget, double x, double y, guint button = 1,
                GdkModifierType state = GdkModifierType(0));
void mouseMove(Gtk::Widget& widget, double x, double y, GdkModifierType state = GdkModifierType(0));
void mouseRelease(Gtk::Widget& widget, double x, double y, guint button = 1,
                  GdkModifierType state = GdkModifierType(0));
void mouseDrag(Gtk::Widget& widget, double fromX, double fromY, double toX, double toY,
               int steps = 8, guint button = 1);
void scrollAt(Gtk::Widget& widget, double x, double y, double dx, double dy,
              GdkModifierType modifiers = GdkModifierType(0));

// What a window shows, saved as `name`.png in the artifact directory.
std::filesystem::path screenshotWindow(Gtk::Window& window, const std::string& name);

// A top-level window for one test, shown at the given size.
class TestWindow {
 public:
  explicit TestWindow(int width = 1280, int height = 720);
  ~TestWindow();
  Gtk::Window& window() { return window_; }
  void setContent(Gtk::Widget& content);
  // Saves what the window shows as a PNG in the test artifact folder (PELTRIX_ARTIFACTS
  // or build/test-artifacts); returns the path.
  std::filesystem::path screenshot(const std::string& name);

 private:
  // Initialises GTK before the window member is built, so a TestWindow may be the
  // first thing a test process makes.
  struct GtkReady {
    GtkReady() { ensureGtk(); }
  };
  GtkReady gtkReady_;
  Gtk::Window window_;
};

std::filesystem::path artifactDirectory();

}  // namespace peltrix::testing
