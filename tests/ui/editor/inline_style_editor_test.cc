// The inline rich-text editor in a real window: its buffer against the
// stored fragments, typing with the Control shortcuts, the toolbar and its
// selection memory, undo and redo.
#include "features/editor/ui/inline_style_editor.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm/clipboard.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "support/ui/ui_harness.h"
#include "tests/ui/editor/themed_window.h"

namespace peltrix::editor {
namespace {

using peltrix::testing::click;
using peltrix::testing::drainEvents;
using peltrix::testing::pressKey;

// Types the text key by key into the focused field, as a keyboard would.
void typeKeys(Gtk::Widget& field, const std::string& text) {
  // Iterating a Glib::ustring yields code points, not bytes, so a multi-byte character becomes one
  // keyval and one key press.
  for (gunichar c : Glib::ustring(text)) pressKey(field, gdk_unicode_to_keyval(c));
}

// Sends the key with Control held, for the formatting, clipboard and undo shortcuts.
void control(Gtk::Widget& field, guint key) {
  pressKey(field, key, GDK_CONTROL_MASK);
}

void undoKey(Gtk::Widget& field) {
  control(field, GDK_KEY_z);
}

// Both redo keys, taking turns.
void redoKey(Gtk::Widget& field, int turn) {
  // Even turns send Control+Shift+Z, using the uppercase keyval with Shift held, and odd turns
  // send Control+Y; loops that pass a counter therefore exercise both redo bindings, e.g. turn 0
  // is Control+Shift+Z and turn 1 is Control+Y.
  if (turn % 2 == 0) {
    pressKey(field, GDK_KEY_Z, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  } else {
    control(field, GDK_KEY_y);
  }
}

using Html = std::optional<std::string>;

// Each test gets a window that holds one editor at a time, built around a controller the test can
// also drive directly.
class InlineEditorTest : public ::testing::Test {
 protected:
  // Each call builds a new controller and editor and puts the editor into the window, so a second
  // call in one test replaces the first editor. It waits until the field has focus, because the
  // key presses that follow are sent to the focused field.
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

  // The editor is destroyed and pending events are processed before the fixture's window and theme
  // go away.
  void TearDown() override {
    editor_.reset();
    drainEvents();
  }

  // Members are initialised in declaration order, so this comma expression sets up GTK before the
  // theme and the window below are constructed.
  bool gtkReady_ = (peltrix::testing::ensureGtk(), true);
  testing::AppTheme theme_;
  peltrix::testing::TestWindow window_{600, 400};
  // Shared because the editor is given the same controller that the tests select in and read from.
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
  // Each fragment is already in the stored form, so it must come back byte for byte, entities and
  // multi-byte text included.
  for (const char* html : fragments) {
    InlineStyleController controller(std::string{html});
    EXPECT_EQ(controller.toHtml(), std::optional<std::string>(html)) << html;
  }
  // What others write comes back in the stored form; emptiness is none.
  EXPECT_EQ(InlineStyleController(std::string("<h1>T</h1><strong>x</strong>")).toHtml(),
            std::optional<std::string>("<p>T<b>x</b></p>"));
  // A document of only empty paragraphs stores as no value at all.
  EXPECT_EQ(InlineStyleController(std::string("<p></p><p></p>")).toHtml(), std::nullopt);
  // The field holds the lines without the document's closing line break.
  InlineStyleController lines(std::string("<p>a</p><p>b</p>"));
  EXPECT_EQ(lines.buffer()->get_text(), "a\nb");
  // Length counts characters in the field: "a\nb" is two letters plus one line break, which makes
  // 3.
  EXPECT_EQ(lines.length(), 3);
  EXPECT_EQ(InlineStyleController(std::nullopt).toHtml(), std::nullopt);
  InlineStyleController spaced(std::string("<p>  padded  </p>"));
  // Surrounding spaces are dropped from the plain text: "  padded  " gives "padded".
  EXPECT_EQ(spaced.plainText(), "padded");
  // Clearing leaves no stored fragment and a length of 0.
  spaced.clear();
  EXPECT_EQ(spaced.toHtml(), std::nullopt);
  EXPECT_EQ(spaced.length(), 0);
}

TEST_F(InlineEditorTest, ShortcutsStyleWhatIsTypedNext) {
  InlineStyleEditor& editor = open(std::nullopt);
  Gtk::TextView& field = editor.field();
  EXPECT_TRUE(editor.placeholder().get_visible());
  // Control+B with only a cursor sets bold for what is typed next, and the toolbar button shows it
  // before any text exists.
  control(field, GDK_KEY_b);
  EXPECT_TRUE(editor.button(InlineStyle::bold).get_active());
  typeKeys(field, "Bold");
  EXPECT_FALSE(editor.placeholder().get_visible());
  // The second Control+B turns the pending bold off, so " and " is typed plain.
  control(field, GDK_KEY_b);
  typeKeys(field, " and ");
  control(field, GDK_KEY_i);
  typeKeys(field, "slanted");
  // Underline is added while italic is still pending, so "!" carries both and is written as u
  // around i.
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
  // Control+B over an all-bold selection removes bold, and Control+U removes the underline just
  // added, leaving the word plain.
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
    // Events are drained so the toolbar can update to the new selection before its state is read.
    drainEvents();
    EXPECT_EQ(editor.button(InlineStyle::bold).get_active(), c.bold) << c.range.start;
  }
  // Bold across a partly bold range bolds all of it; a second press clears it.
  controller_->select({0, 12});
  // A failed click stops the test, because every expectation after it depends on the press.
  ASSERT_TRUE(click(editor.button(InlineStyle::bold)));
  EXPECT_EQ(controller_->toHtml(), std::optional<std::string>("<p><b>bold halfway</b></p>"));
  EXPECT_TRUE(editor.button(InlineStyle::bold).get_active());
  // The field keeps focus after a toolbar press, so typing can go on without clicking back.
  EXPECT_TRUE(editor.field().is_focus());
  // Highlight and then strike each wrap the range further out, giving mark around s around b.
  ASSERT_TRUE(click(editor.button(InlineStyle::highlight)));
  ASSERT_TRUE(click(editor.button(InlineStyle::strike)));
  EXPECT_EQ(controller_->toHtml(),
            std::optional<std::string>("<p><mark><s><b>bold halfway</b></s></mark></p>"));
  // Pressing bold again clears only bold and leaves the other two styles in place.
  ASSERT_TRUE(click(editor.button(InlineStyle::bold)));
  EXPECT_EQ(controller_->toHtml(),
            std::optional<std::string>("<p><mark><s>bold halfway</s></mark></p>"));
  EXPECT_FALSE(editor.button(InlineStyle::bold).get_active());
  window_.screenshot("inline-editor-toolbar");
}

TEST_F(InlineEditorTest, ToolbarFallsBackToTheLastSelectionUntilTheTextChanges) {
  InlineStyleEditor& editor = open(std::string("<p>alpha beta gamma</p>"));
  // The range {6, 10} is "beta" in "alpha beta gamma".
  controller_->select({6, 10});
  drainEvents();
  // The selection collapses (a click in the text), then Italic is pressed:
  // the range selected last is the one formatted, and selected again.
  controller_->select({2, 2});
  drainEvents();
  ASSERT_TRUE(click(editor.button(InlineStyle::italic)));
  EXPECT_EQ(controller_->toHtml(), std::optional<std::string>("<p>alpha <i>beta</i> gamma</p>"));
  // The remembered range is selected again after it is formatted.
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
  // A second theme object with dark brightness lives for the test body, so the screenshot shows
  // every style on the dark background.
  testing::AppTheme dark(theme::Brightness::dark);
  InlineStyleEditor& editor =
      open(std::string("<p><b>Bold</b>, <i>italic</i>, <u>underlined</u>, <s>struck</s> and "
                       "<mark>highlighted</mark> text.</p><p>A second line.</p>"));
  // Selecting the bold word shows the bold button active in the dark screenshot too.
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
    // Toolbar buttons cannot take focus, so Tab moves past them and a click leaves focus in the
    // field.
    EXPECT_FALSE(editor.button(style).get_can_focus()) << name;
  }
  EXPECT_EQ(editor.button(InlineStyle::bold).get_tooltip_text(), "Bold (Ctrl+B)");
  EXPECT_EQ(editor.placeholder().get_text(), "Write a note for this node...");
  // Without a toolbar, the shortcuts still work.
  InlineStyleEditor& bare = open(std::nullopt, false);
  EXPECT_FALSE(bare.button(InlineStyle::bold).get_mapped());
  // Control+B still sets bold here, so the shortcut does not depend on the toolbar.
  control(bare.field(), GDK_KEY_b);
  typeKeys(bare.field(), "x");
  EXPECT_EQ(controller_->toHtml(), std::optional<std::string>("<p><b>x</b></p>"));
}

// Undo steps as a user expects them: each case edits a fragment with real
// keys and toolbar presses, then Control+Z walks back step by step to the
// fragment it was opened with (and no further: opening is not a step), with
// the selection of the first step restored; the redo keys then bring back
// exactly what the edit ended with.
TEST_F(InlineEditorTest, UndoWalksBackStepByStepAndRedoComesBackTheSame) {
  struct Case {
    const char* name;
    Html initial;
    // The edit also gets the controller, for selecting ranges, and the test clock, which it can
    // move forward to separate undo steps by time.
    std::function<void(InlineStyleEditor&, InlineStyleController&, std::int64_t& clock)> edit;
    // What each undo leaves, the last being the opened fragment.
    std::vector<Html> undone;
    TextRange selection;
  };
  // Builds an edit that only types the given text into the field.
  auto type = [](const std::string& text) {
    return [text](InlineStyleEditor& editor, InlineStyleController&, std::int64_t&) {
      typeKeys(editor.field(), text);
    };
  };
  const Case cases[] = {
      {"two words", std::nullopt, type("hello world"), {"<p>hello</p>", std::nullopt}, {0, 0}},
      {"a line break after a word",
       std::nullopt,
       [](InlineStyleEditor& editor, InlineStyleController&, std::int64_t&) {
         typeKeys(editor.field(), "one");
         pressKey(editor.field(), GDK_KEY_Return);
         typeKeys(editor.field(), "two  more");
       },
       {"<p>one</p><p>two</p>", "<p>one</p>", std::nullopt},
       {0, 0}},
      {"typing continues the bold before it",
       "<p>plain <b>bold</b></p>",
       type("er"),
       {"<p>plain <b>bold</b></p>"},
       {10, 10}},
      {"Control+B over a selection",
       "<p>plain words</p>",
       [](InlineStyleEditor& editor, InlineStyleController& controller, std::int64_t&) {
         controller.select({0, 5});
         control(editor.field(), GDK_KEY_b);
       },
       {"<p>plain words</p>"},
       {0, 5}},
      {"toolbar highlight, then italic",
       "<p>plain words</p>",
       [](InlineStyleEditor& editor, InlineStyleController& controller, std::int64_t&) {
         controller.select({6, 11});
         // Each toolbar press is its own step, so the first undo takes off italic and leaves the
         // highlight.
         ASSERT_TRUE(click(editor.button(InlineStyle::highlight)));
         ASSERT_TRUE(click(editor.button(InlineStyle::italic)));
       },
       {"<p>plain <mark>words</mark></p>", "<p>plain words</p>"},
       {6, 11}},
      {"toolbar removes bold from part of a run",
       "<p><b>all bold here</b></p>",
       [](InlineStyleEditor& editor, InlineStyleController& controller, std::int64_t&) {
         // The range {4, 8} is the middle word "bold" of the single bold run.
         controller.select({4, 8});
         ASSERT_TRUE(click(editor.button(InlineStyle::bold)));
       },
       {"<p><b>all bold here</b></p>"},
       {4, 8}},
      {"deleting a selection across a bold run",
       "<p>keep <b>bold run</b> end</p>",
       [](InlineStyleEditor& editor, InlineStyleController& controller, std::int64_t&) {
         // In "keep bold run end" the range {3, 11} is "p bold ru", starting before the bold run
         // and ending inside it.
         controller.select({3, 11});
         pressKey(editor.field(), GDK_KEY_Delete);
       },
       {"<p>keep <b>bold run</b> end</p>"},
       {3, 11}},
      {"backspaces after typing",
       "<p>ab</p>",
       [](InlineStyleEditor& editor, InlineStyleController&, std::int64_t&) {
         typeKeys(editor.field(), "cde");
         pressKey(editor.field(), GDK_KEY_BackSpace);
         // The two backspaces form one step and the typed "cde" another, so the first undo brings
         // back "abcde".
         pressKey(editor.field(), GDK_KEY_BackSpace);
       },
       {"<p>abcde</p>", "<p>ab</p>"},
       {2, 2}},
      {"the cursor moved by an arrow key",
       std::nullopt,
       [](InlineStyleEditor& editor, InlineStyleController&, std::int64_t&) {
         typeKeys(editor.field(), "abc");
         // Moving the cursor ends the running step, so "X" typed at the new position is undone on
         // its own.
         pressKey(editor.field(), GDK_KEY_Left);
         typeKeys(editor.field(), "X");
       },
       {"<p>abc</p>", std::nullopt},
       {0, 0}},
      {"a paste between typing",
       "<p>ab</p>",
       [](InlineStyleEditor& editor, InlineStyleController&, std::int64_t&) {
         typeKeys(editor.field(), "xy");
         // The paste is a step between the two typed runs. It completes through the main loop, so
         // the test waits for the text before typing on.
         Gtk::Clipboard::get()->set_text("P");
         control(editor.field(), GDK_KEY_v);
         ASSERT_TRUE(peltrix::testing::runUntil(
             [&] { return editor.controller().plainText() == "abxyP"; }));
         typeKeys(editor.field(), "z");
       },
       {"<p>abxyP</p>", "<p>abxy</p>", "<p>ab</p>"},
       {2, 2}},
      {"a cut",
       "<p>one <i>two</i> three</p>",
       [](InlineStyleEditor& editor, InlineStyleController& controller, std::int64_t&) {
         // The range {4, 7} is the italic "two"; the cut is undone in one step that restores the
         // text with its italic.
         controller.select({4, 7});
         control(editor.field(), GDK_KEY_x);
       },
       {"<p>one <i>two</i> three</p>"},
       {4, 7}},
      {"typing over a selection",
       "<p>alpha <u>beta</u></p>",
       [](InlineStyleEditor& editor, InlineStyleController& controller, std::int64_t&) {
         // Replacing a selection by typing is one step, and undoing it selects "beta" again.
         controller.select({6, 10});
         typeKeys(editor.field(), "gamma");
       },
       {"<p>alpha <u>beta</u></p>"},
       {6, 10}},
      {"a pause of a second",
       std::nullopt,
       [](InlineStyleEditor& editor, InlineStyleController&, std::int64_t& clock) {
         typeKeys(editor.field(), "ab");
         // A gap of 999'000 on the clock keeps "c" in the step with "ab"; adding another 1'000'000
         // before "de" starts a new step.
         clock += 999'000;
         typeKeys(editor.field(), "c");
         clock += 1'000'000;
         typeKeys(editor.field(), "de");
       },
       {"<p>abc</p>", std::nullopt},
       {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new editor, so history from one case cannot leak into the next.
    InlineStyleEditor& editor = open(c.initial);
    Gtk::TextView& field = editor.field();
    // Time stands still unless a case moves it.
    auto clock = std::make_shared<std::int64_t>(0);
    editor.history().setClock([clock] { return *clock; });
    c.edit(editor, *controller_, *clock);
    const Html edited = controller_->toHtml();
    // Checks that the edit really changed the fragment; otherwise undo and redo would prove
    // nothing.
    ASSERT_NE(edited, c.initial);
    for (std::size_t i = 0; i < c.undone.size(); ++i) {
      undoKey(field);
      EXPECT_EQ(controller_->toHtml(), c.undone[i]) << "undo " << i + 1;
    }
    // After the last undo the selection is the one from before the first step.
    EXPECT_EQ(controller_->selection(), c.selection);
    EXPECT_FALSE(editor.history().canUndo());
    // One more undo past the first step changes nothing: opening is not a step.
    undoKey(field);
    EXPECT_EQ(controller_->toHtml(), c.initial);

    // Walks the undone list back up: with three entries, i = 2 expects undone[1] and i = 1 expects
    // undone[0], and the redo after the loop brings back the edited fragment; the parity of i
    // decides which redo key is pressed.
    for (std::size_t i = c.undone.size(); i-- > 1;) {
      redoKey(field, static_cast<int>(i));
      EXPECT_EQ(controller_->toHtml(), c.undone[i - 1]) << "redo to " << i;
    }
    redoKey(field, 0);
    EXPECT_EQ(controller_->toHtml(), edited);
    EXPECT_FALSE(editor.history().canRedo());
    // A redo with nothing left to redo, using the other key, leaves the fragment unchanged.
    redoKey(field, 1);
    EXPECT_EQ(controller_->toHtml(), edited);
    // The field holds the formatting itself, not only the fragment it writes.
    EXPECT_EQ(InlineStyleController(edited).document(), controller_->document());
  }
}

TEST_F(InlineEditorTest, AnEditAfterUndoDropsWhatCouldBeRedone) {
  InlineStyleEditor& editor = open(std::nullopt);
  Gtk::TextView& field = editor.field();
  auto clock = std::make_shared<std::int64_t>(0);
  editor.history().setClock([clock] { return *clock; });
  typeKeys(field, "one two");
  // The undo removes " two" and leaves the cursor at 3, the end of "one".
  undoKey(field);
  ASSERT_EQ(controller_->toHtml(), Html("<p>one</p>"));
  EXPECT_EQ(controller_->selection(), (TextRange{3, 3}));
  ASSERT_TRUE(editor.history().canRedo());
  // Typing after an undo discards the step that could have been redone.
  typeKeys(field, " three");
  EXPECT_FALSE(editor.history().canRedo());
  // Neither redo key brings " two" back now.
  redoKey(field, 0);
  redoKey(field, 1);
  EXPECT_EQ(controller_->toHtml(), Html("<p>one three</p>"));
  // " three" was one step, so a single undo removes it.
  undoKey(field);
  EXPECT_EQ(controller_->toHtml(), Html("<p>one</p>"));

  // A formatting change after an undo drops the redo steps too.
  controller_->select({0, 3});
  control(field, GDK_KEY_i);
  EXPECT_FALSE(editor.history().canRedo());
  EXPECT_EQ(controller_->toHtml(), Html("<p><i>one</i></p>"));
  // The first undo removes the italic and the second removes "one", leaving no fragment.
  undoKey(field);
  undoKey(field);
  EXPECT_EQ(controller_->toHtml(), std::nullopt);
}

// A document put into the controller (opening, setHtml, clear after a chat
// message went) is where undo stops, and forgets what came before.
TEST_F(InlineEditorTest, LoadingADocumentIsNotAStep) {
  InlineStyleEditor& editor = open(std::string("<p>first</p>"));
  Gtk::TextView& field = editor.field();
  // Typing gives the history a step to lose when a document is loaded.
  typeKeys(field, " words");
  using Load = std::function<void(InlineStyleController&)>;
  const std::pair<Load, Html> loads[] = {
      {[](InlineStyleController& c) { c.setHtml(std::string("<p><b>other</b></p>")); },
       "<p><b>other</b></p>"},
      {[](InlineStyleController& c) { c.clear(); }, std::nullopt},
  };
  // Each load must wipe the step typed before it (" words" first, then the "x" from the previous
  // pass), and an undo right after the load changes nothing.
  for (const auto& [load, html] : loads) {
    SCOPED_TRACE(html.value_or("none"));
    ASSERT_TRUE(editor.history().canUndo());
    load(*controller_);
    EXPECT_FALSE(editor.history().canUndo());
    undoKey(field);
    EXPECT_EQ(controller_->toHtml(), html);
    typeKeys(field, "x");
  }
  // The only step left is the "x" typed after the clear, so undoing it returns to the cleared,
  // empty field.
  undoKey(field);
  EXPECT_EQ(controller_->toHtml(), std::nullopt);
}

// However long the editing, the history keeps the newest steps only.
TEST_F(InlineEditorTest, HistoryKeepsTheNewestStepsOnly) {
  // No toolbar is needed here; only keys are used.
  InlineStyleEditor& editor = open(std::nullopt, false);
  Gtk::TextView& field = editor.field();
  auto clock = std::make_shared<std::int64_t>(0);
  editor.history().setClock([clock] { return *clock; });
  // One word per step: kUndoLimit + 3 of them.
  std::string text = "w0";
  typeKeys(field, text);
  for (std::size_t i = 1; i < kUndoLimit + 3; ++i) {
    const std::string word = " w" + std::to_string(i);
    typeKeys(field, word);
    text += word;
  }
  ASSERT_EQ(controller_->plainText(), text);
  // Two undos more than the limit, to show the extra presses do nothing once the kept steps are
  // used up.
  for (std::size_t i = 0; i < kUndoLimit + 5; ++i) undoKey(field);
  // The three oldest words stay: their steps were dropped.
  EXPECT_EQ(controller_->plainText(), "w0 w1 w2");
  EXPECT_FALSE(editor.history().canUndo());
  // Exactly kUndoLimit redos are needed to bring the whole text back.
  for (std::size_t i = 0; i < kUndoLimit; ++i) redoKey(field, static_cast<int>(i));
  EXPECT_EQ(controller_->plainText(), text);
}

}  // namespace
}  // namespace peltrix::editor
