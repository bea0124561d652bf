// The inline rich-text editor in a real window: its buffer against the
// stored fragments, typing with the Control shortcuts, the toolbar and its
// selection memory.
#include "features/editor/ui/inline_style_editor.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <memory>

#include "support/ui/ui_harness.h"
#include "tests/ui/editor/themed_window.h"

namespace peltrix::editor {
namespace {

using peltrix::testing::click;
using peltrix::testing::drainEvents;
using peltrix::testing::pressKey;

// Types the text key by key into the focused field, as a keyboard would.
void typeKeys(Gtk::Widget& field, const std::string& text) {
  for (gunichar c : Glib::ustring(text)) pressKey(field, gdk_unicode_to_keyval(c));
}

void control(Gtk::Widget& field, guint key) {
  pressKey(field, key, GDK_CONTROL_MASK);
}

class InlineEditorTest : public ::testing::Test {
 protected:
  InlineStyleEditor& open(const std::optional<std::string>& html, bool toolbar = true) {
    controller_ = std::make_shared<InlineStyleController>(html);
    editor_ = std::make_unique<InlineStyleEditor>(
        controller_, InlineStyleEditorOptions{.placeholder = "Write a note for this node...",
                                              .autofocus = true,
                                              .minHeight = 120,
                                              .maxHeight = 280,
                                              .toolbar = toolbar,
                                              .name = "note",
                                              .accessibleName = "Note"});
    window_.setContent(*editor_);
    EXPECT_TRUE(peltrix::testing::runUntil([&] { return editor_->field().is_focus(); }));
    return *editor_;
  }

  void TearDown() override {
    editor_.reset();
    drainEvents();
  }

  bool gtkReady_ = (peltrix::testing::ensureGtk(), true);
  testing::AppTheme theme_;
  peltrix::testing::TestWindow window_{600, 400};
  std::shared_ptr<InlineStyleController> controller_;
  std::unique_ptr<InlineStyleEditor> editor_;
};

TEST_F(InlineEditorTest, StoredFragmentsComeBackAsTheyWent) {
  const char* fragments[] = {
      "<p>a</p><p>b</p>",
      "<p><b>bold</b> <i>italic</i> <u>under</u> <s>struck</s> <mark>marked</mark></p>",
      "<p><mark><i><b>all</b></i></mark> and &lt;tags&gt; &amp; &quot;quotes&quot;</p>",
      "<p>caf\xC3\xA9 \xF0\x9F\x98\x80 <b>\xE6\x97\xA5\xE6\x9C\xAC</b></p>",
  };
  for (const char* html : fragments) {
    InlineStyleController controller(std::string{html});
    EXPECT_EQ(controller.toHtml(), std::optional<std::string>(html)) << html;
  }
  // What others write comes back in the stored form; emptiness is none.
  EXPECT_EQ(InlineStyleController(std::string("<h1>T</h1><strong>x</strong>")).toHtml(),
            std::optional<std::string>("<p>T<b>x</b></p>"));
  EXPECT_EQ(InlineStyleController(std::string("<p></p><p></p>")).toHtml(), std::nullopt);
  // The field holds the lines without the document's closing line break.
  InlineStyleController lines(std::string("<p>a</p><p>b</p>"));
  EXPECT_EQ(lines.buffer()->get_text(), "a\nb");
  EXPECT_EQ(lines.length(), 3);
  EXPECT_EQ(InlineStyleController(std::nullopt).toHtml(), std::nullopt);
  InlineStyleController spaced(std::string("<p>  padded  </p>"));
  EXPECT_EQ(spaced.plainText(), "padded");
  spaced.clear();
  EXPECT_EQ(spaced.toHtml(), std::nullopt);
  EXPECT_EQ(spaced.length(), 0);
}

TEST_F(InlineEditorTest, ShortcutsStyleWhatIsTypedNext) {
  InlineStyleEditor& editor = open(std::nullopt);
  Gtk::TextView& field = editor.field();
  EXPECT_TRUE(editor.placeholder().get_visible());
  control(field, GDK_KEY_b);
  EXPECT_TRUE(editor.button(InlineStyle::bold).get_active());
  typeKeys(field, "Bold");
  EXPECT_FALSE(editor.placeholder().get_visible());
  control(field, GDK_KEY_b);
  typeKeys(field, " and ");
  control(field, GDK_KEY_i);
  typeKeys(field, "slanted");
  control(field, GDK_KEY_u);
  typeKeys(field, "!");
  EXPECT_TRUE(editor.button(InlineStyle::italic).get_active());
  EXPECT_TRUE(editor.button(InlineStyle::underline).get_active());
  EXPECT_FALSE(editor.button(InlineStyle::bold).get_active());
  EXPECT_EQ(controller_->toHtml(),
            std::optional<std::string>("<p><b>Bold</b> and <i>slanted</i><u><i>!</i></u></p>"));

  // A shortcut over a selection formats it, and again removes it.
  controller_->select({0, 4});
  control(field, GDK_KEY_u);
  EXPECT_EQ(
      controller_->toHtml(),
      std::optional<std::string>("<p><u><b>Bold</b></u> and <i>slanted</i><u><i>!</i></u></p>"));
  control(field, GDK_KEY_b);
  control(field, GDK_KEY_u);
  EXPECT_EQ(controller_->toHtml(),
            std::optional<std::string>("<p>Bold and <i>slanted</i><u><i>!</i></u></p>"));
}

TEST_F(InlineEditorTest, TypingContinuesTheFormattingBeforeTheCursor) {
  InlineStyleEditor& editor = open(std::string("<p><b>bold</b> plain</p>"));
  Gtk::TextView& field = editor.field();
  // Right after the bold word: bold again, even though the tag ends there.
  controller_->select({4, 4});
  EXPECT_TRUE(editor.button(InlineStyle::bold).get_active());
  typeKeys(field, "er");
  // Inside the plain word: plain.
  controller_->select({8, 8});
  EXPECT_FALSE(editor.button(InlineStyle::bold).get_active());
  typeKeys(field, "X");
  EXPECT_EQ(controller_->toHtml(), std::optional<std::string>("<p><b>bolder</b> pXlain</p>"));
  // Enter starts a new line, stored as a new paragraph.
  controller_->select({controller_->length(), controller_->length()});
  pressKey(field, GDK_KEY_Return);
  typeKeys(field, "next");
  EXPECT_EQ(controller_->toHtml(),
            std::optional<std::string>("<p><b>bolder</b> pXlain</p><p>next</p>"));
}

TEST_F(InlineEditorTest, ToolbarShowsTheSelectionAndFormatsIt) {
  InlineStyleEditor& editor = open(std::string("<p><b>bold</b> half<b>way</b></p>"));
  struct Case {
    TextRange range;
    bool bold;
  };
  // Active only when the style covers all of the selection.
  for (const Case& c : {Case{{0, 4}, true}, Case{{1, 3}, true}, Case{{0, 6}, false},
                        Case{{9, 12}, true}, Case{{4, 9}, false}}) {
    controller_->select(c.range);
    drainEvents();
    EXPECT_EQ(editor.button(InlineStyle::bold).get_active(), c.bold) << c.range.start;
  }
  // Bold across a partly bold range bolds all of it; a second press clears it.
  controller_->select({0, 12});
  ASSERT_TRUE(click(editor.button(InlineStyle::bold)));
  EXPECT_EQ(controller_->toHtml(), std::optional<std::string>("<p><b>bold halfway</b></p>"));
  EXPECT_TRUE(editor.button(InlineStyle::bold).get_active());
  EXPECT_TRUE(editor.field().is_focus());
  ASSERT_TRUE(click(editor.button(InlineStyle::highlight)));
  ASSERT_TRUE(click(editor.button(InlineStyle::strike)));
  EXPECT_EQ(controller_->toHtml(),
            std::optional<std::string>("<p><mark><s><b>bold halfway</b></s></mark></p>"));
  ASSERT_TRUE(click(editor.button(InlineStyle::bold)));
  EXPECT_EQ(controller_->toHtml(),
            std::optional<std::string>("<p><mark><s>bold halfway</s></mark></p>"));
  EXPECT_FALSE(editor.button(InlineStyle::bold).get_active());
  window_.screenshot("inline-editor-toolbar");
}

TEST_F(InlineEditorTest, ToolbarFallsBackToTheLastSelectionUntilTheTextChanges) {
  InlineStyleEditor& editor = open(std::string("<p>alpha beta gamma</p>"));
  controller_->select({6, 10});
  drainEvents();
  // The selection collapses (a click in the text), then Italic is pressed:
  // the range selected last is the one formatted, and selected again.
  controller_->select({2, 2});
  drainEvents();
  ASSERT_TRUE(click(editor.button(InlineStyle::italic)));
  EXPECT_EQ(controller_->toHtml(), std::optional<std::string>("<p>alpha <i>beta</i> gamma</p>"));
  EXPECT_EQ(controller_->selection(), (TextRange{6, 10}));

  // After an edit that range would name other text: a toolbar press at a
  // cursor only sets the style for what is typed next.
  controller_->select({16, 16});
  typeKeys(editor.field(), "s");
  ASSERT_TRUE(click(editor.button(InlineStyle::underline)));
  EXPECT_EQ(controller_->selection(), (TextRange{17, 17}));
  typeKeys(editor.field(), "!");
  EXPECT_EQ(controller_->toHtml(),
            std::optional<std::string>("<p>alpha <i>beta</i> gammas<u>!</u></p>"));
}

TEST_F(InlineEditorTest, EveryStyleShowsInTheDarkTheme) {
  testing::AppTheme dark(theme::Brightness::dark);
  InlineStyleEditor& editor =
      open(std::string("<p><b>Bold</b>, <i>italic</i>, <u>underlined</u>, <s>struck</s> and "
                       "<mark>highlighted</mark> text.</p><p>A second line.</p>"));
  controller_->select({0, 4});
  drainEvents();
  EXPECT_TRUE(editor.button(InlineStyle::bold).get_active());
  window_.screenshot("inline-editor-dark");
}

TEST_F(InlineEditorTest, NamesItsControlsAndKeepsTheToolbarOutOfTheFocusChain) {
  InlineStyleEditor& editor = open(std::nullopt);
  EXPECT_EQ(editor.field().get_accessible()->get_name(), "Note");
  const std::pair<InlineStyle, const char*> names[] = {{InlineStyle::bold, "Bold"},
                                                       {InlineStyle::italic, "Italic"},
                                                       {InlineStyle::underline, "Underline"},
                                                       {InlineStyle::strike, "Strikethrough"},
                                                       {InlineStyle::highlight, "Highlight"}};
  for (const auto& [style, name] : names) {
    EXPECT_EQ(editor.button(style).get_accessible()->get_name(), name);
    EXPECT_FALSE(editor.button(style).get_can_focus()) << name;
  }
  EXPECT_EQ(editor.button(InlineStyle::bold).get_tooltip_text(), "Bold (Ctrl+B)");
  EXPECT_EQ(editor.placeholder().get_text(), "Write a note for this node...");
  // Without a toolbar, the shortcuts still work.
  InlineStyleEditor& bare = open(std::nullopt, false);
  EXPECT_FALSE(bare.button(InlineStyle::bold).get_mapped());
  control(bare.field(), GDK_KEY_b);
  typeKeys(bare.field(), "x");
  EXPECT_EQ(controller_->toHtml(), std::optional<std::string>("<p><b>x</b></p>"));
}

}  // namespace
}  // namespace peltrix::editor
