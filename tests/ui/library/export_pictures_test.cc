// The export dialog's picture formats and options, and printing a sheet to a
// PDF through GTK's print operation, on a real library in a real window.
#include <gtest/gtest.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/spinbutton.h>

#include <cstdlib>

#include "core/util/text.h"
#include "features/export/picture_exporters.h"
#include "features/export/ui/sheet_print.h"
#include "parsers/parser_registry.h"
#include "support/child_process.h"
#include "ui/library/library_fixture.h"

namespace peltrix::uitest {
namespace {

using namespace std::chrono_literals;

// Builds a node of map "trip" and then overwrites its id, so nodes can name each other as parents
// by the fixed ids r1, c0, c1 and so on.
models::MindMapNode node(const std::string& id, const std::string& sheet,
                         std::optional<std::string> parent, const std::string& text) {
  models::MindMapNode n = models::MindMapNode::create("trip", sheet, std::move(parent), text);
  n.id = id;
  return n;
}

// Two sheets; the first has `children` children under its root.
models::MindMap tripMap(int children) {
  models::MindMap map;
  map.id = "trip";
  map.title = "Trip: Lisbon";
  map.createdAt = map.modifiedAt = util::DateTime::now();
  // Each sheet lists its id, map, title, root node and position: sheet s1 "Plan" is rooted at r1
  // and sheet s2 "Second" at r2, so exports of the first sheet must not contain r2's nodes.
  map.sheets = {{"s1", "trip", "Plan", "r1", 0}, {"s2", "trip", "Second", "r2", 1}};
  // The root's title mixes Latin and CJK text, so the PDF checks below also cover non-ASCII text
  // going through export and pdftotext.
  map.nodes.push_back(node("r1", "s1", std::nullopt, "Lisboa 旅行"));
  for (int i = 0; i < children; ++i) {
    map.nodes.push_back(node("c" + std::to_string(i), "s1", "r1", "Stop " + std::to_string(i)));
  }
  map.nodes.push_back(node("r2", "s2", std::nullopt, "Second sheet root"));
  map.nodes.push_back(node("r2a", "s2", "r2", "Tram 28"));
  return map;
}

// Finds `tool` by trying each PATH directory in turn, runs it with `dir` as its working directory,
// waits up to sixty seconds and returns its standard output.
std::string runTool(const std::string& tool, const std::vector<std::string>& args,
                    const fs::path& dir) {
  std::string found;
  const char* path = std::getenv("PATH");
  for (const std::string& d : util::split(path ? path : "", ':')) {
    if (!d.empty() && fs::exists(fs::path(d) / tool)) {
      found = (fs::path(d) / tool).string();
      break;
    }
  }
  // A missing tool fails the test but returns an empty string, so the callers' text searches fail
  // too instead of the test crashing.
  if (found.empty()) {
    ADD_FAILURE() << tool << " is missing: scripts/setup installs poppler-utils";
    return {};
  }
  std::vector<std::string> argv{found};
  argv.insert(argv.end(), args.begin(), args.end());
  peltrix::testing::ChildProcess child(argv, {}, dir);
  EXPECT_TRUE(child.waitForEnd(60s).has_value());
  return child.standardOutput();
}

// Reads the image width from a PNG: after the 8-byte signature come the IHDR chunk's 4-byte length
// and 4-byte type, so bytes 16 to 19 hold the width as a big-endian 32-bit number; the string must
// be at least 20 bytes long.
int pngWidth(const std::string& png) {
  return (static_cast<unsigned char>(png[16]) << 24) | (static_cast<unsigned char>(png[17]) << 16) |
         (static_cast<unsigned char>(png[18]) << 8) | static_cast<unsigned char>(png[19]);
}

class ExportPicturesTest : public LibraryScreenTest {
 protected:
  // Writes the map straight through the shared database and refreshes the library, then waits
  // until its single card is shown, so the tests start from exactly one card.
  void store(const models::MindMap& map) {
    app_.context().databaseProvider().get()->saveMindMap(map);
    app_.context().library().refresh();
    ASSERT_TRUE(waitForCards(1));
  }

  Gtk::Window& openDialog() {
    chooseFromMenu("Trip: Lisbon", "export");
    return waitForDialog("export_dialog");
  }

  // Chooses the format with `path` as the save dialog's answer and waits for
  // the notice.
  void exportTo(Gtk::Window& dialog, const std::string& format, const fs::path& path,
                const std::string& notice) {
    // The harness's save dialog answers from this queue, so the path must be queued before the
    // format button opens the save dialog.
    app_.dialogs().saveAnswers.push_back(path);
    ASSERT_TRUE(testing::click(*testing::findByName(dialog, "export_format_" + format)));
    // The notice is awaited before the dialog's disappearance; on a timeout the current notice
    // text is printed.
    ASSERT_TRUE(app_.waitForSnack(notice)) << app_.snackText();
    ASSERT_TRUE(waitForDialogGone("export_dialog"));
  }
};

TEST_F(ExportPicturesTest, DialogExportsPicturesWithTheChosenOptions) {
  const models::MindMap map = tripMap(3);
  store(map);
  Gtk::Window& dialog = openDialog();
  // Each format and option label must appear somewhere in the dialog; the label text is printed
  // for any that is missing.
  for (const char* text : {"PDF", "SVG", "PNG", "Freeplane", "Theme (PDF, SVG, PNG)", "Page (PDF)",
                           "Scale (PNG)", "Sheets (Freeplane)"}) {
    EXPECT_NE(testing::findByText(dialog, text), nullptr) << text;
  }
  auto* theme = dynamic_cast<Gtk::ComboBoxText*>(testing::findByName(dialog, "export_theme"));
  auto* page = dynamic_cast<Gtk::ComboBoxText*>(testing::findByName(dialog, "export_page"));
  ASSERT_NE(theme, nullptr);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(theme->get_active_text(), "Light");
  EXPECT_EQ(page->get_active_text(), "One page, map size");
  // Index 1 moves both combo boxes off their defaults ("Light" and "One page, map size"); the PDF
  // checks below show what these choices produce.
  theme->set_active(1);
  page->set_active(1);
  testing::runFor(100ms);
  screenshotWindow(dialog, "export-dialog-pictures-light");

  const fs::path pdf = app_.tempDir() / "trip.pdf";
  exportTo(dialog, "pdf", pdf, "Exported to " + pdf.string());
  // The map title "Trip: Lisbon" is expected as the suggested file name "Trip- Lisbon.pdf", the
  // colon turned into a hyphen.
  EXPECT_EQ(app_.dialogs().saveRequests.back().suggestedName, "Trip- Lisbon.pdf");
  const std::string info = runTool("pdfinfo", {pdf.string()}, app_.tempDir());
  // pdfinfo reports width by height, so 841.89 x 595.28 points is an A4 page lying on its long
  // side, which is what the second page choice is expected to give.
  EXPECT_NE(info.find("841.89 x 595.28 pts (A4)"), std::string::npos) << info;
  const std::string text =
      runTool("pdftotext", {"-enc", "UTF-8", pdf.string(), "-"}, app_.tempDir());
  for (const char* title : {"Lisboa 旅行", "Stop 0", "Stop 2"}) {
    EXPECT_NE(text.find(title), std::string::npos) << title << "\n" << text;
  }
  // "Tram 28" lives only on the second sheet, so its absence shows the PDF holds the first sheet
  // alone.
  EXPECT_EQ(text.find("Tram 28"), std::string::npos);

  // The scale reaches the PNG.
  Gtk::Window& again = openDialog();
  auto* scale = dynamic_cast<Gtk::SpinButton*>(testing::findByName(again, "export_scale"));
  ASSERT_NE(scale, nullptr);
  scale->set_value(2);
  const fs::path png = app_.tempDir() / "trip.png";
  exportTo(again, "png", png, "Exported to " + png.string());
  // The reference width comes from rendering the same map with default options; the exported file
  // at scale 2 must be about twice as wide, with 3 pixels allowed for rounding (for example 2 x
  // 400 = 800, so 797 to 803 passes).
  const int oneX = pngWidth(exporting::renderPng(map, {}));
  EXPECT_NEAR(pngWidth(testing::readTextFile(png)), 2 * oneX, 3);
}

TEST_F(ExportPicturesTest, EverySheetGoesToAFreeplaneFileOfItsOwn) {
  store(tripMap(2));
  Gtk::Window& dialog = openDialog();
  auto* sheets = dynamic_cast<Gtk::ComboBoxText*>(testing::findByName(dialog, "export_sheets"));
  ASSERT_NE(sheets, nullptr);
  // Index 1 of the sheets option is the one the test expects to write one Freeplane file per
  // sheet, named from the map title and the sheet title.
  sheets->set_active(1);
  const fs::path folder = app_.tempDir() / "out";
  fs::create_directories(folder);
  // The save answer names the first sheet's file, yet the notice is expected to name the folder,
  // because both sheet files go there.
  exportTo(dialog, "mm", folder / "Trip- Lisbon - Plan.mm", "Exported to " + folder.string());
  const parsers::ParserRegistry parsers;
  // Both files are parsed back as Freeplane, the "a.mm" name only choosing the parser; the first
  // sheet has its root and two stops, so three nodes, and the second's node 1 is its child "Tram
  // 28".
  const auto first = parsers.parserFor("a.mm")->parse(
      testing::readTextFile(folder / "Trip- Lisbon - Plan.mm"), "a.mm");
  const auto second = parsers.parserFor("a.mm")->parse(
      testing::readTextFile(folder / "Trip- Lisbon - Second.mm"), "a.mm");
  EXPECT_EQ(first.nodes.size(), 3u);
  EXPECT_EQ(first.title, "Lisboa 旅行");
  EXPECT_EQ(second.title, "Second sheet root");
  EXPECT_EQ(second.nodes.at(1).text, "Tram 28");
}

// The print operation run to a PDF file (GTK's export action), fitted and
// tiled: what a printer would get.
TEST_F(ExportPicturesTest, PrintingFitsTheSheetOnAPageOrTilesIt) {
  // Sixty stops stand far taller than a page.
  const auto map = std::make_shared<const models::MindMap>(tripMap(60));
  struct Case {
    exporting::PrintLayout layout;
    const char* file;
  };
  // Page counts are kept outside the loop so that, once both layouts have run, fitted and tiled
  // can be compared.
  int fittedPages = 0, tiledPages = 0;
  for (const Case& c : {Case{exporting::PrintLayout::fitToPage, "fit.pdf"},
                        Case{exporting::PrintLayout::tile, "tile.pdf"}}) {
    const fs::path out = app_.tempDir() / c.file;
    const auto operation = exporting::SheetPrint::create(map, std::string("s1"));
    operation->setLayout(c.layout);
    operation->set_export_filename(out.string());
    // The export action writes the PDF to the given file name without a print dialog; RESULT_APPLY
    // means the operation finished.
    EXPECT_EQ(operation->run(Gtk::PRINT_OPERATION_ACTION_EXPORT),
              Gtk::PRINT_OPERATION_RESULT_APPLY);
    ASSERT_TRUE(fs::exists(out)) << c.file;
    const std::string info = runTool("pdfinfo", {out.string()}, app_.tempDir());
    const auto at = info.find("Pages:");
    ASSERT_NE(at, std::string::npos) << info;
    // Skips the six characters of "Pages:" and lets atoi skip the spaces after it, so "Pages:
    // 1" gives 1.
    const int pages = std::atoi(info.c_str() + at + 6);
    (c.layout == exporting::PrintLayout::fitToPage ? fittedPages : tiledPages) = pages;
    const std::string text =
        runTool("pdftotext", {"-enc", "UTF-8", out.string(), "-"}, app_.tempDir());
    for (const char* title : {"Lisboa 旅行", "Stop 0", "Stop 59"}) {
      EXPECT_NE(text.find(title), std::string::npos) << c.file << ": " << title;
    }
    if (c.layout == exporting::PrintLayout::fitToPage) {
      // With -singlefile pdftoppm writes one image named from the prefix, here fit.png in the
      // temporary folder, at 40 dots per inch.
      runTool("pdftoppm",
              {"-png", "-r", "40", "-singlefile", out.string(), (app_.tempDir() / "fit").string()},
              app_.tempDir());
      // The image is copied out only when PELTRIX_ARTIFACTS is set and not empty; otherwise it
      // stays in the temporary folder.
      if (const char* dir = std::getenv("PELTRIX_ARTIFACTS"); dir && *dir) {
        fs::create_directories(dir);
        fs::copy_file(app_.tempDir() / "fit.png", fs::path(dir) / "print-fit-page.png",
                      fs::copy_options::overwrite_existing);
      }
    }
  }
  // Sixty stops are far taller than a page: fitting must shrink them onto one page, while tiling
  // must spread them over two or more.
  EXPECT_EQ(fittedPages, 1);
  EXPECT_GE(tiledPages, 2);
}

TEST_F(ExportPicturesTest, TheMapScreenOffersPrinting) {
  store(tripMap(2));
  ASSERT_TRUE(testing::click(*testing::findByName(cardTitled("Trip: Lisbon"), "map_card_open")));
  ASSERT_TRUE(waitForMapScreen("Trip: Lisbon"));
  Gtk::Widget* print = app_.find("map_print");
  ASSERT_NE(print, nullptr);
  // The print button is checked by its tooltip text and its visibility on the opened map screen.
  EXPECT_EQ(print->get_tooltip_text(), "Print map");
  EXPECT_TRUE(print->get_visible());
  app_.window().screenshot("map-screen-print-button-light");
}

}  // namespace
}  // namespace peltrix::uitest
