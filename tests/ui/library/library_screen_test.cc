/*
 * Drives the library screen through the LibraryScreenTest fixture. Maps are created either
 * straight through the library service or through the screen's buttons, card menus and dialogs.
 * Each test then runs the event loop until the cards, dialogs, snack messages or map screen it
 * expects appear, and only then checks them. The app_ harness stands in for the file pickers:
 * paths queued in openAnswers or saveAnswers are what the next picker returns, and each request is
 * recorded in openRequests or saveRequests for later checks. The last test builds its own
 * AppHarness with a file argument to cover start-up import and persistence across a restart.
 */
#include "features/library/ui/library_screen.h"

#include <gtest/gtest.h>
#include <gtkmm/entry.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/spinner.h>

#include "features/library/library_test_support.h"
#include "features/library/medium_date.h"
#include "features/library/ui/platform_import_file_picker.h"
#include "ui/library/library_fixture.h"

namespace peltrix::uitest {
namespace {

using security::EncryptionPhase;
using namespace std::chrono_literals;

// The title's right edge and the chip's left edge, in card coordinates.
struct TitleRoom {
  // X of the label's right edge, found by translating the point at its allocated width into card
  // coordinates.
  int labelEnd = 0;
  // X of the chip's origin in the same card coordinates, so the two values can be subtracted
  // directly.
  int chipStart = 0;
};

// Runs every title at normal text size and again at 1.6× scale, checking that the label fills the
// space beside the chip and is ellipsized only when it must be.
TEST_F(LibraryScreenTest, TitlesTakeTheRoomUpToTheFormatChip) {
  struct Case {
    // Whether the title is expected to be ellipsized at normal text size.
    std::string title;
    bool cut;  // longer than any card
  };
  const std::vector<Case> cases = {
      {"Short", false},
      {"Quarterly plan", false},
      {"A very long map title that cannot fit on one card at all", true},
  };
  // Created through the library service rather than the dialog, so only the card layout is under
  // test.
  for (const Case& c : cases) app_.context().library().createEmptyMap(c.title);
  ASSERT_TRUE(waitForCards(cases.size()));
  // checkCut false skips the ellipsis expectation for a case whose cut state is not fixed at the
  // current scale.
  auto check = [&](const Case& c, bool checkCut) {
    SCOPED_TRACE(c.title);
    Gtk::Widget& card = cardTitled(c.title);
    auto* label = dynamic_cast<Gtk::Label*>(testing::findByName(card, "map_card_title"));
    Gtk::Widget* chip = testing::findByName(card, "map_card_format");
    // A width of 1 or less means the label has not been laid out yet, and its coordinates would be
    // meaningless.
    ASSERT_TRUE(testing::runUntil([&] { return label->get_allocated_width() > 1; }));
    TitleRoom room;
    // Receives the translated y of both calls; only x is used.
    int y = 0;
    ASSERT_TRUE(
        label->translate_coordinates(card, label->get_allocated_width(), 0, room.labelEnd, y));
    ASSERT_TRUE(chip->translate_coordinates(card, 0, 0, room.chipStart, y));
    // The title stops short of the chip, but only just: the room beside it
    // is its own.
    EXPECT_LT(room.labelEnd, room.chipStart);
    // Keeps the label stretching to fill the card: a label ending at 180 beside a chip at 190
    // leaves 10 and passes, while one ending at 170 leaves 20 and fails.
    EXPECT_LE(room.chipStart - room.labelEnd, 12);
    EXPECT_EQ(label->get_ellipsize(), Pango::ELLIPSIZE_END);
    if (checkCut) {
      // Asks Pango whether the text was actually cut, not merely whether cutting is allowed.
      EXPECT_EQ(label->get_layout()->is_ellipsized(), c.cut);
    }
  };
  for (const Case& c : cases) check(c, true);
  // Larger text makes the chip wider; the title gives way to it (and a
  // middling title may now be cut).
  app_.root().setTextScaleMultiplier(1.6);
  // Gives the restyle and relayout after the scale change time to finish before measuring.
  testing::runFor(200ms);
  // "Quarterly plan" may or may not be cut at the larger size, so only its spacing is checked;
  // "Short" must still fit and the long title must still be cut.
  for (const Case& c : cases) check(c, c.title != "Quarterly plan");
  app_.window().screenshot("library-cards-large-text-light");
}

// Deletes a card standing alone on its row and requires the area it and its shadow covered to
// match the background pixel for pixel.
TEST_F(LibraryScreenTest, DeletingTheLastCardLeavesNoShadowBehind) {
  for (const char* title : {"One", "Two", "Three", "Four"}) {
    app_.context().library().createEmptyMap(title);
  }
  ASSERT_TRUE(waitForCards(4));
  // Alone on the second row, so nothing else is drawn where it was.
  Gtk::Widget& last = cardTitled("Four");
  ASSERT_TRUE(
      testing::runUntil([&] { return last.get_mapped() && last.get_allocated_width() > 1; }));
  Gtk::Window& window = app_.window().window();
  int left = 0, top = 0;
  // Window coordinates, so they index straight into a capture of the whole window taken from its
  // origin.
  ASSERT_TRUE(last.translate_coordinates(window, 0, 0, left, top));
  const int width = last.get_allocated_width();
  const int height = last.get_allocated_height();
  testing::runFor(100ms);
  // The shadow reaches a few pixels past the card on every side; look from
  // the card's top edge down (above it lies the gap to the first row, where
  // that row's shadows fall).
  constexpr int kShadowReach = 12;
  // Example: a 200×100 card at (400, 300) gives x 388–612 and y 300–412; the region starts at the
  // card's top edge, not above it.
  const Gdk::Rectangle region(left - kShadowReach, top, width + 2 * kShadowReach,
                              height + kShadowReach);
  // Counts pixels in the region whose RGB differs from the reference pixel; alpha is ignored.
  // Before deletion this must exceed half the card's area, or the later zero would prove nothing.
  auto differing = [&](const Glib::RefPtr<Gdk::Pixbuf>& shot) {
    // The plain background, taken beside the second row far to the right.
    const guint8* base = shot->get_pixels();
    const int stride = shot->get_rowstride();
    const int channels = shot->get_n_channels();
    // Reference pixel 20 px in from the window's right edge, at the vertical middle of the card,
    // where nothing but background is drawn.
    const guint8* plain = base + (top + height / 2) * stride + (shot->get_width() - 20) * channels;
    int count = 0;
    for (int y = region.get_y(); y < region.get_y() + region.get_height(); ++y) {
      for (int x = region.get_x(); x < region.get_x() + region.get_width(); ++x) {
        const guint8* pixel = base + y * stride + x * channels;
        if (!std::equal(pixel, pixel + 3, plain)) ++count;
      }
    }
    return count;
  };
  auto shoot = [&] {
    // Lets animations and redraws settle before capturing.
    testing::runFor(250ms);
    auto gdkWindow = window.get_window();
    return Gdk::Pixbuf::create(gdkWindow, 0, 0, gdkWindow->get_width(), gdkWindow->get_height());
  };
  // The card and its shadow are there to begin with.
  ASSERT_GT(differing(shoot()), width * height / 2);

  // Opens the card's options menu and picks its delete entry.
  chooseFromMenu("Four", "delete");
  Gtk::Window& confirm = waitForDialog("delete_map_dialog");
  ASSERT_TRUE(testing::click(*testing::findByName(confirm, "delete_map_confirm")));
  ASSERT_TRUE(waitForDialogGone("delete_map_dialog"));
  ASSERT_TRUE(waitForCards(3));
  // Zero differing pixels: any shadow or card remnant left in the region fails the test.
  EXPECT_EQ(differing(shoot()), 0);
  app_.window().screenshot("library-card-deleted-light");
}

// Covers the empty state, the new-map dialog's validation and confirm paths, the created card's
// details, and cancelling.
TEST_F(LibraryScreenTest, EmptyLibraryCreatesANamedMapAndOpensIt) {
  ASSERT_TRUE(testing::runUntil([&] { return app_.shows("library_empty"); }));
  const auto texts = testing::visibleTexts(app_.require("library_screen"));
  for (const char* text :
       {"Peltrix", "No mind maps yet", "Start from a template, or import a .mm / .xmind file"}) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
  }
  EXPECT_EQ(app_.find("library_new_map")->get_tooltip_text(), "New map");
  EXPECT_EQ(app_.find("library_templates")->get_tooltip_text(), "Start from a template");
  EXPECT_EQ(app_.find("library_import")->get_tooltip_text(), "Import .mm or .xmind file");
  // Loaded: the loading spinner stops (a spinning one keeps the window busy
  // restyling every frame, shown or not).
  EXPECT_FALSE(dynamic_cast<Gtk::Spinner*>(app_.find("library_loading"))->property_active());
  app_.screenshots("library-empty");

  ASSERT_TRUE(app_.clickNamed("library_new_map"));
  Gtk::Window& dialog = waitForDialog("map_name_dialog");
  EXPECT_EQ(dialog.get_title(), "New mind map");
  auto* field = dynamic_cast<Gtk::Entry*>(testing::findByName(dialog, "map_name_field"));
  EXPECT_EQ(field->get_placeholder_text(), "Map name");
  EXPECT_NE(testing::findByText(dialog, "Create"), nullptr);
  screenshotWindow(dialog, "library-name-dialog-light");
  // Blanks cannot be confirmed.
  testing::typeText(*field, "   ");
  ASSERT_TRUE(testing::click(*testing::findByName(dialog, "map_name_confirm")));
  // Short wait so that a dialog wrongly closing would already be gone.
  testing::runFor(50ms);
  EXPECT_NE(findWindow("map_name_dialog"), nullptr);

  testing::typeText(*field, "  Garden plan  ");
  // Return confirms just like the Create button; surrounding spaces are trimmed, so the map screen
  // shows "Garden plan".
  testing::pressKey(*field, GDK_KEY_Return);
  ASSERT_TRUE(waitForDialogGone("map_name_dialog"));
  ASSERT_TRUE(waitForMapScreen("Garden plan"));
  backToLibrary();

  ASSERT_TRUE(waitForCards(1));
  Gtk::Widget& card = cardTitled("Garden plan");
  EXPECT_EQ(dynamic_cast<Gtk::Label*>(testing::findByName(card, "map_card_date"))->get_text(),
            library::formatMediumDate(util::DateTime::now()));
  EXPECT_EQ(dynamic_cast<Gtk::Label*>(testing::findByName(card, "map_card_format"))->get_text(),
            "native");
  EXPECT_EQ(testing::findByName(card, "map_card_menu")->get_tooltip_text(), "Map options");

  // Cancelling the dialog creates nothing.
  ASSERT_TRUE(app_.clickNamed("library_new_map"));
  Gtk::Window& again = waitForDialog("map_name_dialog");
  ASSERT_TRUE(testing::click(*testing::findByName(again, "map_name_cancel")));
  ASSERT_TRUE(waitForDialogGone("map_name_dialog"));
  testing::runFor(50ms);
  // The cancelled dialog left the single existing card untouched.
  EXPECT_EQ(cards().size(), 1u);
}

// Rename is prefilled and selected, an unchanged rename does nothing, and delete needs confirming,
// with cancel as the escape route.
TEST_F(LibraryScreenTest, RenameAndDeleteThroughTheCardMenu) {
  app_.context().library().createEmptyMap("Draft");
  app_.context().library().createEmptyMap("Keep me");
  ASSERT_TRUE(waitForCards(2));

  chooseFromMenu("Draft", "rename");
  Gtk::Window& rename = waitForDialog("map_name_dialog");
  EXPECT_EQ(rename.get_title(), "Rename map");
  auto* field = dynamic_cast<Gtk::Entry*>(testing::findByName(rename, "map_name_field"));
  EXPECT_EQ(field->get_text(), "Draft");
  int start = 0, end = 0;
  EXPECT_TRUE(field->get_selection_bounds(start, end));
  // The whole current title is selected (5 characters of "Draft"), so typing replaces it.
  EXPECT_EQ(end - start, 5);
  // The same title (after trimming) writes nothing and says nothing.
  testing::typeText(*field, " Draft ");
  // " Draft " trims to the current title, so nothing is saved and no snack appears, as checked
  // below.
  testing::pressKey(*field, GDK_KEY_Return);
  ASSERT_TRUE(waitForDialogGone("map_name_dialog"));
  testing::runFor(100ms);
  EXPECT_EQ(app_.snackText(), "");

  chooseFromMenu("Draft", "rename");
  nameInDialog("Final");
  ASSERT_TRUE(app_.waitForSnack("Renamed to “Final”"));
  // The card list reflects the rename only after the event loop runs, so this polls.
  ASSERT_TRUE(testing::runUntil([&] {
    const auto titles = cardTitles();
    return std::find(titles.begin(), titles.end(), "Final") != titles.end();
  }));

  chooseFromMenu("Final", "delete");
  Gtk::Window& confirm = waitForDialog("delete_map_dialog");
  EXPECT_EQ(confirm.get_title(), "Delete “Final”?");
  EXPECT_EQ(
      dynamic_cast<Gtk::Label*>(testing::findByName(confirm, "delete_map_dialog_text"))->get_text(),
      "This permanently removes the map and all of its nodes, edges, styles, and AI "
      "research notes.\n\nThis action cannot be undone.");
  screenshotWindow(confirm, "library-delete-dialog-light");
  ASSERT_TRUE(testing::click(*testing::findByName(confirm, "delete_map_dialog_cancel")));
  ASSERT_TRUE(waitForDialogGone("delete_map_dialog"));
  // Cancelling the confirmation keeps both maps.
  EXPECT_EQ(cards().size(), 2u);

  chooseFromMenu("Final", "delete");
  Gtk::Window& again = waitForDialog("delete_map_dialog");
  ASSERT_TRUE(testing::click(*testing::findByName(again, "delete_map_confirm")));
  ASSERT_TRUE(app_.waitForSnack("“Final” deleted"));
  ASSERT_TRUE(waitForCards(1));
  // Only the untouched map remains.
  EXPECT_EQ(cardTitles(), (std::vector<std::string>{"Keep me"}));
}

// Imports a Freeplane file and a three-sheet XMind file, then checks that unsupported and broken
// files report errors without adding cards.
TEST_F(LibraryScreenTest, ImportsFreeplaneAndEveryXMindSheet) {
  // writeFile puts the sample on disk, and its path becomes the open picker's next answer.
  app_.dialogs().openAnswers.push_back(
      writeFile("plan.mm", library::testsupport::freeplaneFile("Launch plan")));
  ASSERT_TRUE(app_.clickNamed("library_import"));
  ASSERT_TRUE(app_.waitForSnack("Imported \"Launch plan\""));
  // The picker offered .mm and .xmind files.
  ASSERT_EQ(app_.dialogs().openRequests.size(), 1u);
  const auto& filters = app_.dialogs().openRequests.front();
  ASSERT_FALSE(filters.empty());
  // The first filter offers both importable patterns together.
  EXPECT_EQ(filters.front().patterns, (std::vector<std::string>{"*.mm", "*.xmind"}));
  ASSERT_TRUE(waitForCards(1));
  EXPECT_EQ(
      dynamic_cast<Gtk::Label*>(testing::findByName(cardTitled("Launch plan"), "map_card_format"))
          ->get_text(),
      "freeplane");

  app_.dialogs().openAnswers.push_back(
      writeFile("quarters.xmind", library::testsupport::xmindWithSheets({"Q1", "Q2", "Q3"})));
  ASSERT_TRUE(app_.clickNamed("library_import"));
  // Each XMind sheet becomes its own map, so 1 + 3 = 4 cards.
  ASSERT_TRUE(app_.waitForSnack("Imported 3 maps from \"quarters.xmind\""));
  ASSERT_TRUE(waitForCards(4));

  app_.dialogs().openAnswers.push_back(writeFile("notes.txt", "hello"));
  ASSERT_TRUE(app_.clickNamed("library_import"));
  ASSERT_TRUE(app_.waitForSnack("Unsupported format: notes.txt"));

  app_.dialogs().openAnswers.push_back(writeFile("broken.mm", "<map></map>"));
  ASSERT_TRUE(app_.clickNamed("library_import"));
  // The parser's message is passed through after the "Import failed: " prefix.
  ASSERT_TRUE(app_.waitForSnack("Import failed: No root node in .mm file"));
  testing::runFor(50ms);
  // Neither failed import added a card.
  EXPECT_EQ(cards().size(), 4u);
  app_.screenshots("library-cards");
}

// Exports one map as Markdown, HTML and OPML through the save dialog; the HTML export first fails
// and is then retried.
TEST_F(LibraryScreenTest, ExportsMarkdownHtmlAndOpmlThroughTheSaveDialog) {
  // The colon in the title is what makes the suggested file names differ from the title.
  app_.context().library().createEmptyMap("Trip: Lisbon");
  ASSERT_TRUE(waitForCards(1));

  chooseFromMenu("Trip: Lisbon", "export");
  Gtk::Window& dialog = waitForDialog("export_dialog");
  EXPECT_EQ(dialog.get_title(), "Export map");
  for (const char* text : {"HTML", "One self-contained file — opens anywhere, works offline",
                           "Markdown", "Nested list — opens in Obsidian, GitHub, any editor"}) {
    EXPECT_NE(testing::findByText(dialog, text), nullptr) << text;
  }
  screenshotWindow(dialog, "library-export-dialog-light");
  const fs::path markdown = app_.tempDir() / "out.md";
  app_.dialogs().saveAnswers.push_back(markdown);
  // Choosing a format opens the save picker, which returns the queued path.
  ASSERT_TRUE(testing::click(*testing::findByName(dialog, "export_format_markdown")));
  ASSERT_TRUE(app_.waitForSnack("Exported to " + markdown.string()));
  ASSERT_TRUE(waitForDialogGone("export_dialog"));
  ASSERT_EQ(app_.dialogs().saveRequests.size(), 1u);
  // The colon becomes "-" in the suggested file name, while the file's contents keep the real
  // title.
  EXPECT_EQ(app_.dialogs().saveRequests[0].suggestedName, "Trip- Lisbon.md");
  EXPECT_EQ(app_.dialogs().saveRequests[0].filters.at(0).patterns,
            (std::vector<std::string>{"*.md"}));
  // rfind(prefix, 0) == 0 is a starts-with check.
  EXPECT_EQ(testing::readTextFile(markdown).rfind("# Trip: Lisbon\n\n- Trip: Lisbon\n", 0), 0u);

  // A failed save leaves the dialog open with the reason.
  chooseFromMenu("Trip: Lisbon", "export");
  Gtk::Window& again = waitForDialog("export_dialog");
  // A path in a directory that does not exist, so writing fails.
  app_.dialogs().saveAnswers.push_back(app_.tempDir() / "no-such-dir" / "out.html");
  ASSERT_TRUE(testing::click(*testing::findByName(again, "export_format_html")));
  ASSERT_TRUE(testing::runUntil([&] { return app_.snackText().rfind("Export failed: ", 0) == 0; }));
  EXPECT_NE(findWindow("export_dialog"), nullptr);
  // The format button is enabled again so the user can retry from the same dialog.
  EXPECT_TRUE(testing::findByName(again, "export_format_html")->get_sensitive());

  const fs::path html = app_.tempDir() / "out.html";
  app_.dialogs().saveAnswers.push_back(html);
  ASSERT_TRUE(testing::click(*testing::findByName(again, "export_format_html")));
  ASSERT_TRUE(app_.waitForSnack("Exported to " + html.string()));
  EXPECT_EQ(app_.dialogs().saveRequests.back().suggestedName, "Trip- Lisbon.html");
  const std::string page = testing::readTextFile(html);
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_NE(page.find("<h1>Trip: Lisbon</h1>"), std::string::npos);

  // Cancelling the save dialog closes the export dialog without a notice.
  chooseFromMenu("Trip: Lisbon", "export");
  Gtk::Window& third = waitForDialog("export_dialog");
  // No save answer is queued, so the picker returns nothing, which acts as a cancel and closes the
  // export dialog.
  ASSERT_TRUE(testing::click(*testing::findByName(third, "export_format_markdown")));
  ASSERT_TRUE(waitForDialogGone("export_dialog"));

  // The outline format is offered beside them and saves a whole OPML file.
  chooseFromMenu("Trip: Lisbon", "export");
  Gtk::Window& fourth = waitForDialog("export_dialog");
  EXPECT_NE(testing::findByText(fourth, "OPML"), nullptr);
  const fs::path opml = app_.tempDir() / "out.opml";
  app_.dialogs().saveAnswers.push_back(opml);
  ASSERT_TRUE(testing::click(*testing::findByName(fourth, "export_format_opml")));
  ASSERT_TRUE(app_.waitForSnack("Exported to " + opml.string()));
  EXPECT_EQ(app_.dialogs().saveRequests.back().suggestedName, "Trip- Lisbon.opml");
  EXPECT_EQ(app_.dialogs().saveRequests.back().filters.at(0).patterns,
            (std::vector<std::string>{"*.opml"}));
  const std::string outline = testing::readTextFile(opml);
  EXPECT_EQ(outline.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\">", 0),
            0u);
  // The map's only node is written as a self-closing outline element.
  EXPECT_NE(outline.find("<outline text=\"Trip: Lisbon\"/>"), std::string::npos);
}

// Creates a map from the decision template via the empty state, checks what was stored, then
// cancels a second picker opened from the title bar.
TEST_F(LibraryScreenTest, TemplatesCreateStoreAndOpenAMap) {
  ASSERT_TRUE(testing::runUntil([&] { return app_.shows("library_empty"); }));
  ASSERT_TRUE(app_.clickNamed("library_empty_templates"));
  Gtk::Window& picker = waitForDialog("template_picker");
  EXPECT_EQ(picker.get_title(), "Start from a template");
  for (const char* text :
       {"Study / revision map", "How Peltrix works", "Book / paper notes", "Project / decision map",
        "Goal, options, trade-offs, decision, next steps"}) {
    EXPECT_NE(testing::findByText(picker, text), nullptr) << text;
  }
  screenshotWindow(picker, "library-template-picker-light");
  ASSERT_TRUE(testing::click(*testing::findByName(picker, "template_decision")));
  ASSERT_TRUE(waitForDialogGone("template_picker"));
  // Choosing a template opens the new map immediately.
  ASSERT_TRUE(waitForMapScreen("Decision"));
  backToLibrary();
  ASSERT_TRUE(waitForCards(1));
  const auto maps = app_.context().library().mapsList().value().value();
  ASSERT_EQ(maps.size(), 1u);
  auto database = app_.context().databaseProvider().get();
  // Node count the decision template stores.
  EXPECT_EQ(database->nodesForMap(maps.front().id).size(), 13u);
  // Opening recorded the map as last opened.
  EXPECT_TRUE(maps.front().lastOpened.has_value());

  // The title bar's button opens the same picker; Cancel adds nothing.
  ASSERT_TRUE(app_.clickNamed("library_templates"));
  Gtk::Window& again = waitForDialog("template_picker");
  ASSERT_TRUE(testing::click(*testing::findByName(again, "template_picker_cancel")));
  ASSERT_TRUE(waitForDialogGone("template_picker"));
  EXPECT_EQ(cards().size(), 1u);
}

// Runs without the fixture: the app is started with a file path argument, and the path contains a
// space.
TEST(LibraryStartTest, FileOnTheCommandLineOpensAfterUnlockingAndStaysStored) {
  testing::TempDir files;
  const fs::path mm = files.path() / "big plan.mm";
  testing::writeTextFile(mm, library::testsupport::freeplaneFile("From the file manager"));
  AppHarness app({mm.string()});
  // First run creates the passphrase; the file is imported and opened only after that.
  app.createPassphrase();
  // The current screen may be null during transitions, hence the guard.
  ASSERT_TRUE(testing::runUntil([&] {
    Gtk::Widget* top = app.root().currentScreen();
    auto* label = top ? dynamic_cast<Gtk::Label*>(testing::findByName(*top, "map_title")) : nullptr;
    return label && label->get_text() == "From the file manager";
  }));
  EXPECT_EQ(app.snackText(), "Imported \"From the file manager\"");

  // Quit, start again without the file, unlock: the map is still there.
  app.start();
  // Second start without the file argument, so the card below can only come from storage.
  app.unlock();
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::unlocked));
  ASSERT_TRUE(testing::runUntil([&] { return app.find("library_cards") != nullptr; }));
  // Exactly one card: the start-up import was stored once, not lost or duplicated.
  ASSERT_TRUE(testing::runUntil([&] {
    return testing::findAllByName(app.require("library_cards"), "map_card").size() == 1;
  }));
}

}  // namespace
}  // namespace peltrix::uitest
