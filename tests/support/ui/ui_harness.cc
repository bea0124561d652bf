/*
 * Test helpers that drive GTK 3 widgets in-process. A depth-first walk over the widget tree backs
 * every finder. The input helpers build synthetic GDK key, button, motion and scroll events,
 * deliver them through GTK's own dispatch, then drain the main loop so handlers have run before
 * they return. The wait helpers pump pending events and sleep in 5 ms steps. TestWindow shows a
 * sized top-level window and waits for new content to be realised and allocated, and the
 * screenshot helpers copy a window's GdkWindow into a PNG in the artifact directory.
 */
#include "support/ui/ui_harness.h"

#include <gdkmm/pixbuf.h>
#include <gtkmm/bin.h>
#include <gtkmm/container.h>
#include <gtkmm/label.h>
#include <gtkmm/main.h>

#include <cstdlib>
#include <thread>

namespace peltrix::testing {
namespace {

// Visits widgets depth first in container order; when visit returns false, that widget's children
// are skipped, which is how the finders stop early and leave out hidden subtrees.
void collect(Gtk::Widget& widget, const std::function<bool(Gtk::Widget&)>& visit) {
  if (!visit(widget)) return;
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    // forall also reaches internal children (e.g. a dialog's action area).
    std::vector<Gtk::Widget*> children;
    // gtk_container_forall takes a plain C callback, so a captureless lambda gathers the wrapped
    // children into a vector passed as user data, and the recursion runs afterwards, outside the
    // callback.
    gtk_container_forall(
        container->gobj(),
        [](GtkWidget* child, gpointer data) {
          static_cast<std::vector<Gtk::Widget*>*>(data)->push_back(Glib::wrap(child));
        },
        &children);
    for (Gtk::Widget* child : children) {
      if (child) collect(*child, visit);
    }
  }
}

}  // namespace

void ensureGtk() {
  // A static flag makes later calls return at once.
  static bool done = false;
  if (done) return;
  int argc = 0;
  char** argv = nullptr;
  // GTK is initialised with an empty argument list, so no command-line options reach it.
  gtk_init(&argc, &argv);
  Gtk::Main::init_gtkmm_internals();
  done = true;
}

void drainEvents() {
  while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
}

// The condition is tested after each drain and before the deadline, so one that already holds
// returns true even with a zero timeout. The deadline is only checked between polls, so a wait can
// overrun by one drain plus 5 ms.
bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    drainEvents();
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void runFor(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < deadline) {
    drainEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Once found is set, the visitor returns false for everything, cutting off the remaining subtrees;
// the match's own children are never searched.
Gtk::Widget* findByName(Gtk::Widget& root, const std::string& name) {
  Gtk::Widget* found = nullptr;
  collect(root, [&](Gtk::Widget& w) {
    if (found) return false;
    if (w.get_name() == name) {
      found = &w;
      return false;
    }
    return true;
  });
  return found;
}

// A match's descendants are searched too, so nested matches are all returned, each parent before
// its children.
std::vector<Gtk::Widget*> findAllByName(Gtk::Widget& root, const std::string& name) {
  std::vector<Gtk::Widget*> all;
  collect(root, [&](Gtk::Widget& w) {
    if (w.get_name() == name) all.push_back(&w);
    return true;
  });
  return all;
}

// Hidden widgets and everything below them are skipped. A button is visited before its inner
// label, so a button whose label property matches is returned itself rather than its child label.
Gtk::Widget* findByText(Gtk::Widget& root, const std::string& text) {
  Gtk::Widget* found = nullptr;
  collect(root, [&](Gtk::Widget& w) {
    if (found || !w.get_visible()) return false;
    if (auto* label = dynamic_cast<Gtk::Label*>(&w); label && label->get_text() == text) {
      found = &w;
      return false;
    }
    if (auto* button = dynamic_cast<Gtk::Button*>(&w); button && button->get_label() == text) {
      found = &w;
      return false;
    }
    return true;
  });
  return found;
}

std::vector<std::string> visibleTexts(Gtk::Widget& root) {
  std::vector<std::string> texts;
  collect(root, [&](Gtk::Widget& w) {
    // get_visible is only the widget's own flag; stopping at hidden widgets is what also leaves
    // out the descendants of hidden containers.
    if (!w.get_visible()) return false;
    if (auto* label = dynamic_cast<Gtk::Label*>(&w)) texts.push_back(label->get_text());
    return true;
  });
  return texts;
}

bool click(Gtk::Widget& widget) {
  // Returns false and does nothing for a hidden or insensitive widget, or for any widget that is
  // not a Gtk::Button.
  if (!widget.is_visible() || !widget.is_sensitive()) return false;
  if (auto* button = dynamic_cast<Gtk::Button*>(&widget)) {
    // The clicked signal is emitted directly, with no pointer events involved.
    button->clicked();
    drainEvents();
    return true;
  }
  return false;
}

void typeText(Gtk::Entry& entry, const std::string& text) {
  entry.grab_focus();
  // The whole text is replaced in one step rather than typed key by key.
  entry.set_text(text);
  drainEvents();
}

// Builds a press and then a release carrying the keyval, the modifiers and a hardware keycode, and
// hands each event to the toplevel, which passes key events on to the focused widget.
void pressKey(Gtk::Widget& widget, guint keyval, GdkModifierType modifiers) {
  widget.grab_focus();
  GdkWindow* window = widget.get_window() ? widget.get_window()->gobj() : nullptr;
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // gdk_event_free drops the event's reference to its window, so a reference is taken here to
    // balance it.
    event->key.window = window ? GDK_WINDOW(g_object_ref(window)) : nullptr;
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = modifiers;
    event->key.keyval = keyval;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                          keyval, &keys, &count) &&
        count > 0) {
      // The first keymap entry's keycode is used; a keyval with no entry leaves hardware_keycode
      // at 0.
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
      g_free(keys);
    }
    gdk_event_set_device(
        event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(GTK_WIDGET(widget.get_toplevel()->gobj()), event);
    gdk_event_free(event);
  }
  drainEvents();
}

void mouseClick(Gtk::Widget& widget, double x, double y, guint button, int clicks) {
  GdkWindow* window = widget.get_window()->gobj();
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  auto send = [&](GdkEventType type) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    // Event coordinates are relative to the widget's GdkWindow.
    int wx = 0, wy = 0;
    // A widget without its own GdkWindow draws in its parent's window, so its allocation origin is
    // added; a widget allocated at (40,10) clicked at (5,5) gets event coordinates (45,15).
    if (!widget.get_has_window()) {
      Gtk::Allocation a = widget.get_allocation();
      wx = a.get_x();
      wy = a.get_y();
    }
    event->button.x = x + wx;
    event->button.y = y + wy;
    event->button.button = button;
    gdk_event_set_device(event, pointer);
    // gtk_main_do_event dispatches as if the event came from the queue, finding the target widget
    // from the event's window.
    gtk_main_do_event(event);
    gdk_event_free(event);
  };
  // Each click is a press and a release; the second click also adds a GDK_2BUTTON_PRESS after its
  // press. So clicks 2 gives press, release, press, double-press, release, and no triple-press
  // event is ever sent.
  for (int i = 0; i < clicks; ++i) {
    send(GDK_BUTTON_PRESS);
    if (i == 1) send(GDK_2BUTTON_PRESS);
    send(GDK_BUTTON_RELEASE);
  }
  drainEvents();
}

namespace {

// Event coordinates are relative to the widget's GdkWindow.
Gdk::Point windowOffset(Gtk::Widget& widget) {
  if (widget.get_has_window()) return {0, 0};
  const Gtk::Allocation a = widget.get_allocation();
  return {a.get_x(), a.get_y()};
}

GdkDevice* pointerDevice() {
  return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
}

void sendButton(Gtk::Widget& widget, GdkEventType type, double x, double y, guint button,
                GdkModifierType state) {
  GdkEvent* event = gdk_event_new(type);
  event->button.window = GDK_WINDOW(g_object_ref(widget.get_window()->gobj()));
  event->button.send_event = TRUE;
  event->button.time = GDK_CURRENT_TIME;
  const Gdk::Point offset = windowOffset(widget);
  event->button.x = x + offset.get_x();
  event->button.y = y + offset.get_y();
  event->button.button = button;
  event->button.state = state;
  gdk_event_set_device(event, pointerDevice());
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// Buttons above 3 map to no mask, so moves during such a drag report no held button.
GdkModifierType buttonMask(guint button) {
  switch (button) {
    case 1:
      return GDK_BUTTON1_MASK;
    case 2:
      return GDK_BUTTON2_MASK;
    case 3:
      return GDK_BUTTON3_MASK;
    default:
      return GdkModifierType(0);
  }
}

}  // namespace

void mousePress(Gtk::Widget& widget, double x, double y, guint button, GdkModifierType state) {
  sendButton(widget, GDK_BUTTON_PRESS, x, y, button, state);
  drainEvents();
}

void mouseMove(Gtk::Widget& widget, double x, double y, GdkModifierType state) {
  GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
  event->motion.window = GDK_WINDOW(g_object_ref(widget.get_window()->gobj()));
  event->motion.send_event = TRUE;
  event->motion.time = GDK_CURRENT_TIME;
  const Gdk::Point offset = windowOffset(widget);
  event->motion.x = x + offset.get_x();
  event->motion.y = y + offset.get_y();
  event->motion.state = state;
  gdk_event_set_device(event, pointerDevice());
  gtk_main_do_event(event);
  gdk_event_free(event);
  drainEvents();
}

void mouseRelease(Gtk::Widget& widget, double x, double y, guint button, GdkModifierType state) {
  // The button's own mask is added because a release event's state reflects the buttons held just
  // before it.
  sendButton(widget, GDK_BUTTON_RELEASE, x, y, button,
             GdkModifierType(state | buttonMask(button)));
  drainEvents();
}

void mouseDrag(Gtk::Widget& widget, double fromX, double fromY, double toX, double toY, int steps,
               guint button) {
  // The press carries no state, and each of the steps moves carries the button's mask. From (0,0)
  // to (100,50) in 4 steps moves to (25,12.5), (50,25), (75,37.5) and (100,50); steps 0 sends no
  // move at all.
  mousePress(widget, fromX, fromY, button);
  for (int i = 1; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    mouseMove(widget, fromX + (toX - fromX) * t, fromY + (toY - fromY) * t, buttonMask(button));
  }
  mouseRelease(widget, toX, toY, button);
}

void scrollAt(Gtk::Widget& widget, double x, double y, double dx, double dy,
              GdkModifierType modifiers) {
  GdkEvent* event = gdk_event_new(GDK_SCROLL);
  event->scroll.window = GDK_WINDOW(g_object_ref(widget.get_window()->gobj()));
  event->scroll.send_event = TRUE;
  event->scroll.time = GDK_CURRENT_TIME;
  const Gdk::Point offset = windowOffset(widget);
  event->scroll.x = x + offset.get_x();
  event->scroll.y = y + offset.get_y();
  event->scroll.direction = GDK_SCROLL_SMOOTH;
  event->scroll.delta_x = dx;
  event->scroll.delta_y = dy;
  event->scroll.state = modifiers;
  gdk_event_set_device(event, pointerDevice());
  gtk_main_do_event(event);
  gdk_event_free(event);
  drainEvents();
}

TestWindow::TestWindow(int width, int height) {
  ensureGtk();
  window_.set_default_size(width, height);
  window_.show();
  drainEvents();
}

TestWindow::~TestWindow() {
  window_.hide();
  drainEvents();
}

void TestWindow::setContent(Gtk::Widget& content) {
  // A Gtk::Window holds a single child, so any existing one is removed first.
  if (window_.get_child()) window_.remove();
  window_.add(content);
  content.show();
  window_.show_all();
  // Waits up to the default 5 s until the content has a GdkWindow and a width above 1, ruling out
  // the placeholder allocation; if that never happens it returns anyway once the time is up.
  runUntil([&] { return content.get_realized() && content.get_allocated_width() > 1; });
}

std::filesystem::path artifactDirectory() {
  // An empty variable counts as unset; the directory is created if needed on every call.
  const char* env = std::getenv("PELTRIX_ARTIFACTS");
  std::filesystem::path dir = env && *env
                                  ? std::filesystem::path(env)
                                  : std::filesystem::path(PELTRIX_BINARY_DIR) / "test-artifacts";
  std::filesystem::create_directories(dir);
  return dir;
}

std::filesystem::path screenshotWindow(Gtk::Window& window, const std::string& name) {
  runFor(std::chrono::milliseconds(250));  // let transitions settle
  auto gdkWindow = window.get_window();
  // Captures the whole GdkWindow from its origin at its current size.
  auto pixbuf =
      Gdk::Pixbuf::create(gdkWindow, 0, 0, gdkWindow->get_width(), gdkWindow->get_height());
  const auto path = artifactDirectory() / (name + ".png");
  pixbuf->save(path.string(), "png");
  return path;
}

std::filesystem::path TestWindow::screenshot(const std::string& name) {
  return screenshotWindow(window_, name);
}

}  // namespace peltrix::testing
