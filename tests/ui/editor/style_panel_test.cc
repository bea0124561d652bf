// The style panel and the colour picker in real windows: what they show for a
// style, and the style or colour they answer.
#include "features/editor/ui/style_panel.h"

#include <gtest/gtest.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/togglebutton.h>

#include <deque>

#include "support/ui/ui_harness.h"
#include "tests/ui/editor/themed_window.h"
#include "widgets/color_picker_dialog.h"

namespace peltrix::editor {
namespace {

using peltrix::testing::click;
using peltrix::testing::drainEvents;
using peltrix::testing::findAs;
using peltrix::testing::findByName;
using peltrix::testing::runUntil;

// Finds a visible top-level window by widget name, or nullptr when none is open; the colour picker
// tests use it to locate the dialog.
Gtk::Window* toplevel(const std::string& name) {
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    if (window->get_visible() && window->get_name() == name) return window;
  }
  return nullptr;
}

class StylePanelTest : public ::testing::Test {
 protected:
  // Opens the panel on a node with the style; the colour picker is a script
  // of answers, recording what it was opened with.
  StylePanel& open(const models::NodeStyle& style) {
    models::MindMapNode node;
    node.id = "n";
    node.text = "Node";
    node.style = style;
    auto picker = [this](Gtk::Window*, const std::string& current, const std::string& label,
                         std::function<void(const ColorPickerDialogResult&)> done) {
      opened_.push_back(label + "=" + current);
      ColorPickerDialogResult result = answers_.front();
      answers_.pop_front();
      done(result);
    };
    // The panel's answer is stored in answer_, whose outer optional tells whether any answer came.
    panel_ = StylePanel::show(
        &window_.window(), node, [this](std::optional<models::NodeStyle> s) { answer_ = s; },
        picker);
    EXPECT_TRUE(runUntil([&] { return panel_->get_mapped(); }));
    return *panel_;
  }

  void TearDown() override {
    // A panel that never answered is cancelled so that it closes before the next test.
    if (!answer_) click(*findByName(*panel_, "style_panel_cancel"));
    drainEvents();
  }

  template <typename T>
  T& part(const std::string& name) {
    T* found = findAs<T>(*panel_, name);
    EXPECT_NE(found, nullptr) << name;
    return *found;
  }
  std::string text(const std::string& name) { return part<Gtk::Label>(name).get_text(); }

  // Initialised first so GTK is ready before the theme and window members are built.
  bool gtkReady_ = (peltrix::testing::ensureGtk(), true);
  testing::AppTheme theme_;
  peltrix::testing::TestWindow window_{900, 700};
  StylePanel* panel_ = nullptr;
  // Empty means the panel has not answered yet; an inner nullopt means it was cancelled or closed.
  std::optional<std::optional<models::NodeStyle>> answer_;
  std::deque<ColorPickerDialogResult> answers_;
  std::vector<std::string> opened_;
};

TEST_F(StylePanelTest, ShowsTheStyleAndKeepsAShapeItDoesNotOffer) {
  models::NodeStyle style;
  style.shape = models::NodeShape::callout;
  style.fontSize = 15;  // not offered: the drop-down shows 13
  style.borderDash = models::DashPattern::closeDots;
  style.backgroundColor = "#FFEEDD";
  style.italic = true;
  StylePanel& panel = open(style);
  // Callout has no chip in the panel, so none of the offered shapes is active.
  for (const char* shape : {"fork", "roundRect", "oval", "diamond", "hexagon"}) {
    EXPECT_FALSE(part<Gtk::ToggleButton>(std::string("style_shape_") + shape).get_active())
        << shape;
  }
  EXPECT_EQ(part<Gtk::ComboBoxText>("style_font_size").get_active_text(), "13");
  EXPECT_EQ(part<Gtk::ComboBoxText>("style_border_dash").get_active_text(), "closeDots");
  // No border width was set, and the drop-down shows 1.0px.
  EXPECT_EQ(part<Gtk::ComboBoxText>("style_border_width").get_active_text(), "1.0px");
  EXPECT_TRUE(part<Gtk::ToggleButton>("style_font_italic").get_active());
  EXPECT_FALSE(part<Gtk::ToggleButton>("style_font_bold").get_active());
  EXPECT_EQ(text("style_color_background_value"), "#FFEEDD");
  // The reset button shows only for a colour that is set: background has one, text does not.
  EXPECT_TRUE(part<Gtk::Button>("style_color_background_reset").get_visible());
  EXPECT_EQ(text("style_color_text_value"), "default");
  EXPECT_FALSE(part<Gtk::Button>("style_color_text_reset").get_visible());
  EXPECT_EQ(panel.get_title(), "Node style");

  ASSERT_TRUE(click(part<Gtk::Button>("style_panel_apply")));
  ASSERT_TRUE(answer_.has_value());
  // Showing a value is not choosing it: the style comes back as it was.
  EXPECT_EQ(*answer_, std::optional<models::NodeStyle>(style));
}

TEST_F(StylePanelTest, EveryControlChangesOnlyItsField) {
  models::NodeStyle style;
  style.fontFamily = "Serif";
  style.maxWidth = 240;
  style.borderColor = "#123456";
  style.underline = true;
  open(style);
  ASSERT_TRUE(click(part<Gtk::ToggleButton>("style_shape_hexagon")));
  // Tapping the chosen chip again keeps it chosen.
  ASSERT_TRUE(click(part<Gtk::ToggleButton>("style_shape_hexagon")));
  // Clicking the active chip must not turn it off, or no shape would be chosen.
  EXPECT_TRUE(part<Gtk::ToggleButton>("style_shape_hexagon").get_active());
  ASSERT_TRUE(click(part<Gtk::ToggleButton>("style_font_bold")));
  part<Gtk::ComboBoxText>("style_font_size").set_active_text("24");
  part<Gtk::ComboBoxText>("style_border_dash").set_active_text("dashed");
  part<Gtk::ComboBoxText>("style_border_width").set_active_text("3.0px");

  // Answers go in click order: background applies a colour, text is cancelled and stays default,
  // and border is reset to default.
  answers_ = {{ColorPickerDialogAction::apply, "#F44336"},
              {ColorPickerDialogAction::cancel, ""},
              {ColorPickerDialogAction::reset, ""}};
  ASSERT_TRUE(click(part<Gtk::Button>("style_color_background_swatch")));
  EXPECT_EQ(text("style_color_background_value"), "#F44336");
  EXPECT_TRUE(part<Gtk::Button>("style_color_background_reset").get_visible());
  ASSERT_TRUE(click(part<Gtk::Button>("style_color_text_swatch")));
  EXPECT_EQ(text("style_color_text_value"), "default");
  ASSERT_TRUE(click(part<Gtk::Button>("style_color_border_swatch")));
  EXPECT_EQ(text("style_color_border_value"), "default");
  // Unset colours open the picker with an empty current value, while the border opens with its
  // stored colour.
  EXPECT_EQ(opened_, (std::vector<std::string>{"Background=", "Text=", "Border=#123456"}));
  peltrix::testing::screenshotWindow(*panel_, "style-panel");
  // The font and border sections, further down the sheet.
  auto scroll = part<Gtk::ScrolledWindow>("style_panel_scroller").get_vadjustment();
  // Scrolling to the upper bound brings the lower sections into view for the second screenshot.
  scroll->set_value(scroll->get_upper());
  peltrix::testing::screenshotWindow(*panel_, "style-panel-font-border");

  ASSERT_TRUE(click(part<Gtk::Button>("style_panel_apply")));
  ASSERT_TRUE(answer_ && *answer_);
  // Fields no control touched (font family, max width, underline) must come back as they were; the
  // reset border colour becomes nullopt.
  models::NodeStyle expected = style;
  expected.shape = models::NodeShape::hexagon;
  expected.bold = true;
  expected.fontSize = 24;
  expected.borderDash = models::DashPattern::dashed;
  expected.borderWidth = 3.0;
  expected.backgroundColor = "#F44336";
  expected.borderColor = std::nullopt;
  EXPECT_EQ(**answer_, expected);
}

TEST_F(StylePanelTest, CancelAndClosingAnswerNone) {
  models::NodeStyle style;
  style.bold = true;
  open(style);
  ASSERT_TRUE(click(part<Gtk::ToggleButton>("style_font_bold")));
  ASSERT_TRUE(click(part<Gtk::Button>("style_panel_cancel")));
  ASSERT_TRUE(answer_.has_value());
  EXPECT_EQ(*answer_, std::nullopt);

  // Cleared so the second panel's answer can be told apart from the first.
  answer_.reset();
  open(style);
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  // A delete event is sent to the panel's window as a window manager close would send it; the
  // window is referenced because freeing the event releases it.
  event->any.window = GDK_WINDOW(g_object_ref(panel_->get_window()->gobj()));
  gtk_main_do_event(event);
  gdk_event_free(event);
  ASSERT_TRUE(runUntil([&] { return answer_.has_value(); }));
  EXPECT_EQ(*answer_, std::nullopt);
}

class ColorPickerTest : public ::testing::Test {
 protected:
  // Clears the last result, opens the dialog and waits until a visible top-level with the dialog's
  // name appears.
  Gtk::Window& open(const std::string& current, const std::string& label = "Background") {
    result_.reset();
    ui::showColorPickerDialog(&window_.window(), current, label,
                              [this](const ColorPickerDialogResult& r) {
                                ++answers_;
                                result_ = r;
                              });
    Gtk::Window* dialog = nullptr;
    EXPECT_TRUE(runUntil([&] { return (dialog = toplevel("color_picker_dialog")) != nullptr; }));
    return *dialog;
  }
  void press(Gtk::Window& dialog, const std::string& name) {
    ASSERT_TRUE(click(*findByName(dialog, name))) << name;
    // Waits for the callback, which can arrive after the click returns.
    ASSERT_TRUE(runUntil([&] { return result_.has_value(); }));
  }

  bool gtkReady_ = (peltrix::testing::ensureGtk(), true);
  testing::AppTheme theme_;
  peltrix::testing::TestWindow window_{600, 500};
  std::optional<ColorPickerDialogResult> result_;
  // Counts callbacks, so each dialog can be checked to answer exactly once.
  int answers_ = 0;
};

TEST_F(ColorPickerTest, AppliesThePickedOrTheStartingColour) {
  Gtk::Window& empty = open("");
  EXPECT_EQ(empty.get_title(), "Background color");
  // With no current colour the dialog starts on "#2196F3" and marks the blue tile as selected.
  EXPECT_EQ(findAs<Gtk::Label>(empty, "color_picker_value")->get_text(), "#2196F3");
  EXPECT_TRUE(
      findByName(empty, "color_picker_tile_blue")->get_style_context()->has_class("selected"));
  press(empty, "color_picker_apply");
  EXPECT_EQ(*result_, (ColorPickerDialogResult{ColorPickerDialogAction::apply, "#2196F3"}));

  Gtk::Window& set = open("#80a1b2c3", "Text");
  EXPECT_EQ(set.get_title(), "Text color");
  // The eight-digit "#80a1b2c3" is shown as "#A1B2C3": the first pair is not displayed and the
  // letters are in upper case.
  EXPECT_EQ(findAs<Gtk::Label>(set, "color_picker_value")->get_text(), "#A1B2C3");
  ASSERT_TRUE(click(*findByName(set, "color_picker_tile_deep_orange")));
  EXPECT_EQ(findAs<Gtk::Label>(set, "color_picker_value")->get_text(), "#FF5722");
  EXPECT_EQ(findByName(set, "color_picker_tile_deep_orange")->get_accessible()->get_name(),
            "Deep orange");
  peltrix::testing::screenshotWindow(set, "color-picker");
  press(set, "color_picker_apply");
  EXPECT_EQ(*result_, (ColorPickerDialogResult{ColorPickerDialogAction::apply, "#FF5722"}));
  // Two dialogs, two answers: neither answered twice.
  EXPECT_EQ(answers_, 2);
}

TEST_F(ColorPickerTest, DefaultResetsCancelAndClosingChangeNothing) {
  Gtk::Window& a = open("#000000");
  press(a, "color_picker_default");
  EXPECT_EQ(result_->action, ColorPickerDialogAction::reset);
  Gtk::Window& b = open("#000000");
  ASSERT_TRUE(click(*findByName(b, "color_picker_tile_red")));
  press(b, "color_picker_cancel");
  EXPECT_EQ(result_->action, ColorPickerDialogAction::cancel);
  Gtk::Window& c = open("#000000");
  // Closing the dialog through its response reports cancel, the same as the Cancel button.
  dynamic_cast<Gtk::Dialog&>(c).response(Gtk::RESPONSE_DELETE_EVENT);
  ASSERT_TRUE(runUntil([&] { return result_.has_value(); }));
  EXPECT_EQ(result_->action, ColorPickerDialogAction::cancel);
  drainEvents();
  // The default, cancel and close paths each answered once.
  EXPECT_EQ(answers_, 3);
}

}  // namespace
}  // namespace peltrix::editor
