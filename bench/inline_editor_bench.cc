// A keystroke in the inline rich-text editor holding a 10,000-character note
// with formatting, in an offscreen GTK window (run under Xvfb when
// there is no display): the key event, the insert with the pending style applied, the
// toolbar brought up to date, the text view's re-layout and a repaint of the
// window into an image. Alternates typing a letter and deleting it, so the
// note keeps its size. The goal is under 8 ms a keystroke. Saving the note
// (the buffer to the stored fragment) is measured beside it.
#include <benchmark/benchmark.h>
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <gtkmm/offscreenwindow.h>

#include <cstdint>
#include <memory>
#include <string>

#include "features/editor/ui/inline_style_editor.h"

namespace {

using peltrix::editor::InlineStyle;
using peltrix::editor::InlineStyleController;
using peltrix::editor::InlineStyleEditor;
using peltrix::editor::InlineStyleEditorOptions;

// About 10,000 characters in paragraphs of a few sentences, a third of the
// runs formatted.
std::string note() {
  const char* words[] = {"launch", "customer", "pricing", "review", "supplier", "design",
                         "budget", "market",   "release", "plan",   "team",     "risk"};
  const char* open[] = {"", "<b>", "", "<i>", "", "<mark>", "", "<u>", "", "<s>", "", ""};
  const char* close[] = {"", "</b>", "", "</i>", "", "</mark>", "", "</u>", "", "</s>", "", ""};
  std::string html;
  std::size_t characters = 0;
  unsigned n = 0;
  while (characters < 10'000) {
    html += "<p>";
    for (int sentence = 0; sentence < 4; ++sentence) {
      for (int w = 0; w < 9; ++w, ++n) {
        const std::string word = words[(n * 7) % 12];
        const unsigned style = (n * 5) % 12;
        html += open[style] + word + close[style] + (w == 8 ? ". " : " ");
        characters += word.size() + (w == 8 ? 2 : 1);
      }
    }
    html += "</p>";
    ++characters;
  }
  return html;
}

void key(Gtk::Widget& field, guint keyval) {
  GdkWindow* window = field.get_window()->gobj();
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    // Input methods look the key up by its hardware code.
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                          keyval, &keys, &count) &&
        count > 0) {
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    }
    g_free(keys);
    gdk_event_set_device(
        event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(GTK_WIDGET(field.get_toplevel()->gobj()), event);
    gdk_event_free(event);
  }
}

void drain() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

struct Editor {
  Editor() {
    controller = std::make_shared<InlineStyleController>(note());
    editor = std::make_unique<InlineStyleEditor>(
        controller, InlineStyleEditorOptions{.placeholder = "Write a note for this node...",
                                             .autofocus = true,
                                             .minHeight = 120,
                                             .maxHeight = 280,
                                             .toolbar = true,
                                             .name = "note",
                                             .accessibleName = "Note"});
    window.set_size_request(520, 360);
    window.add(*editor);
    window.show_all();
    // Mapped and laid out at its size (the window manager answers first).
    for (int i = 0;
         i < 2000 && !(window.get_mapped() && editor->field().get_allocated_height() > 1); ++i) {
      drain();
      g_usleep(1000);
    }
    editor->field().grab_focus();
    // The cursor in the middle of the note, where edits move the most text.
    const int middle = controller->length() / 2;
    controller->select({middle, middle});
    drain();
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 520, 360);
  }
  ~Editor() {
    cairo_surface_destroy(surface);
    window.remove();
    editor.reset();
  }
  // Lays the window out and paints it, as the next frame would.
  void paint() {
    gtk_container_check_resize(GTK_CONTAINER(window.gobj()));
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(GTK_WIDGET(window.gobj()), cr);
    cairo_destroy(cr);
  }

  // Laid out and drawn as a window is, without waiting on a window manager.
  Gtk::OffscreenWindow window;
  std::shared_ptr<InlineStyleController> controller;
  std::unique_ptr<InlineStyleEditor> editor;
  cairo_surface_t* surface = nullptr;
};

bool gtkReady(benchmark::State& state) {
  static const bool ready = [] {
    if (!gtk_init_check(nullptr, nullptr)) return false;
    Gtk::Main::init_gtkmm_internals();
    return true;
  }();
  if (!ready) state.SkipWithError("no display: run under xvfb-run");
  return ready;
}

void keystrokes(benchmark::State& state, bool bold) {
  if (!gtkReady(state)) return;
  Editor e;
  if (bold) e.controller->toggle(InlineStyle::bold);
  // The first frame is not a keystroke's.
  e.paint();
  drain();
  // Every keystroke must reach the text: counted, and checked below.
  std::int64_t edits = 0;
  sigc::connection counting = e.controller->signalTextChanged().connect([&] { ++edits; });
  bool typed = false;
  for (auto _ : state) {
    key(e.editor->field(), typed ? GDK_KEY_BackSpace : GDK_KEY_a);
    typed = !typed;
    drain();
    e.paint();
  }
  counting.disconnect();
  state.counters["characters"] = e.controller->length();
  if (edits != static_cast<std::int64_t>(state.iterations())) {
    state.SkipWithError(("keystrokes did not reach the editor: " + std::to_string(edits) +
                         " edits for " + std::to_string(state.iterations()))
                            .c_str());
  }
}

void BM_KeystrokeIn10kNote(benchmark::State& state) {
  keystrokes(state, false);
}
BENCHMARK(BM_KeystrokeIn10kNote)->Unit(benchmark::kMillisecond);

void BM_BoldKeystrokeIn10kNote(benchmark::State& state) {
  keystrokes(state, true);
}
BENCHMARK(BM_BoldKeystrokeIn10kNote)->Unit(benchmark::kMillisecond);

void BM_Save10kNote(benchmark::State& state) {
  if (!gtkReady(state)) return;
  Editor e;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto html = e.controller->toHtml();
    bytes = html ? html->size() : 0;
    benchmark::DoNotOptimize(html);
  }
  state.counters["html_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Save10kNote)->Unit(benchmark::kMillisecond);

}  // namespace
