// Pictures of a sheet read back by other programs: pdftotext and pdfinfo for
// the PDF, pugixml for the SVG, Cairo's PNG reader for the PNG.
#include "features/export/picture_exporters.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/util/text.h"
#include "features/export/exporter_registry.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace peltrix::exporting {
namespace {

namespace fs = std::filesystem;

// Builds a node in map "m" and then replaces the id that create gave it with a fixed one, so that
// parent references and sheet roots can name nodes by short literal ids.
models::MindMapNode node(const std::string& id, const std::string& sheet,
                         std::optional<std::string> parent, const std::string& text) {
  models::MindMapNode n = models::MindMapNode::create("m", sheet, std::move(parent), text);
  n.id = id;
  return n;
}

// A sheet whose titles are in several scripts, with a collapsed branch whose
// children the canvas does not show, and a second sheet.
models::MindMap sampleMap() {
  models::MindMap map;
  map.id = "m";
  map.title = "旅行計画 Travel plan";
  // Each sheet names its root node by id ("root" and "o"), and these match the nodes built below;
  // s2's root is therefore the only node that appears on the second sheet.
  map.sheets = {{"s1", "m", "Main", "root", 0}, {"s2", "m", "Other", "o", 1}};
  auto root = node("root", "s1", std::nullopt, "旅行計画 Travel plan");
  auto left = node("a", "s1", "root", "Packing list");
  left.positionSide = models::PositionSide::topOrLeft;
  auto folded = node("b", "s1", "root", "Budget & <costs>");
  folded.collapsed = true;
  auto hidden = node("b1", "s1", "b", "Hidden under the fold");
  auto arabic = node("c", "s1", "root", "Itinéraire Ελλάδα");
  auto kids = node("c1", "s1", "c", "Día uno");
  kids.noteHtml = "<p>note</p>";
  auto other = node("o", "s2", std::nullopt, "Other sheet root");
  map.nodes = {root, left, folded, hidden, arabic, kids, other};
  return map;
}

// The root's title is listed as its two halves, so each script is found on its own whatever
// spacing or order the extracted PDF text gives them; the hidden child and the second sheet's root
// are left out on purpose.
const std::vector<std::string> kVisibleTitles{
    "Travel plan", "旅行計画", "Packing list", "Budget & <costs>", "Itinéraire Ελλάδα", "Día uno"};

std::string findTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  // Splits PATH on ':' and returns the first directory that holds the tool; an unset PATH gives no
  // directories, so the result is an empty string, which runTool reports as a missing tool.
  for (const std::string& dir : util::split(path ? path : "", ':')) {
    const fs::path candidate = fs::path(dir) / name;
    if (!dir.empty() && fs::exists(candidate)) return candidate.string();
  }
  return {};
}

// Runs a poppler tool on a file and returns its standard output.
std::string runTool(const std::string& tool, const std::vector<std::string>& args,
                    const fs::path& workDir) {
  const std::string path = findTool(tool);
  if (path.empty()) {
    // ADD_FAILURE records the failure but lets the test go on; the empty output it returns then
    // makes every later find() check fail too.
    ADD_FAILURE() << tool << " is missing: scripts/setup installs poppler-utils";
    return {};
  }
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), args.begin(), args.end());
  testing::ChildProcess child(argv, {}, workDir);
  // Waits at most 60 seconds; the status is empty on a timeout, and the tool must both end
  // normally and exit with 0. Its output is returned even when this check fails.
  const auto status = child.waitForEnd(std::chrono::seconds(60));
  EXPECT_TRUE(status.has_value() && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
      << tool << ": " << child.standardError();
  return child.standardOutput();
}

// The fields stay at zero when the bytes are not a readable PNG, so the size assertions in the
// tests catch a bad picture.
struct PngInfo {
  int width = 0;
  int height = 0;
  // Red, green, blue of the top-left pixel (the margin's background).
  double corner[3] = {0, 0, 0};
};

PngInfo readPng(const std::string& bytes) {
  // Cairo pulls the PNG through the callback below, passing this struct back as its closure: a
  // pointer to the bytes and the offset reached so far.
  struct Reader {
    const std::string* bytes;
    std::size_t at = 0;
  } reader{&bytes};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        // A read past the end reports an error, so truncated bytes leave the surface in an error
        // status and the info at zeros.
        if (r->at + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
        std::copy_n(r->bytes->data() + r->at, length, data);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  PngInfo info;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    info.width = cairo_image_surface_get_width(surface);
    info.height = cairo_image_surface_get_height(surface);
    // Reads the first pixel as one 32-bit word, with red in bits 16–23, green in 8–15 and blue in
    // 0–7; for example 0xFFFFFFFF gives 1, 1, 1, which is white.
    const auto* pixel =
        reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface));
    info.corner[0] = ((*pixel >> 16) & 0xFF) / 255.0;
    info.corner[1] = ((*pixel >> 8) & 0xFF) / 255.0;
    info.corner[2] = (*pixel & 0xFF) / 255.0;
  }
  // Cairo hands back a surface even when the read fails, so the surface is destroyed on both
  // paths.
  cairo_surface_destroy(surface);
  return info;
}

// Writes the picture where PELTRIX_ARTIFACTS asks, for looking at it.
void keepArtifact(const std::string& name, const std::string& bytes) {
  const char* dir = std::getenv("PELTRIX_ARTIFACTS");
  // An unset or empty variable writes nothing, so an ordinary run leaves no files behind.
  if (dir == nullptr || *dir == '\0') return;
  fs::create_directories(dir);
  testing::writeTextFile(fs::path(dir) / name, bytes);
}

TEST(PictureExport, PdfHoldsEveryShownTitleAsTextWithEmbeddedFonts) {
  testing::TempDir temp;
  const models::MindMap map = sampleMap();
  for (const PageFormat page :
       {PageFormat::mapSized, PageFormat::a4Landscape, PageFormat::letterLandscape}) {
    ExportOptions options;
    options.page = page;
    const std::string pdf = renderPdf(map, options);
    // The page format's integer value goes into the file name, so the three PDFs do not overwrite
    // each other in the temporary directory.
    const fs::path file = temp.path() / ("map" + std::to_string(static_cast<int>(page)) + ".pdf");
    testing::writeTextFile(file, pdf);
    if (page == PageFormat::mapSized) keepArtifact("export-map.pdf", pdf);

    // "-" sends the extracted text to standard output, which runTool returns; UTF-8 output is
    // needed to compare it with the Japanese, Greek and accented literals.
    const std::string text =
        runTool("pdftotext", {"-enc", "UTF-8", file.string(), "-"}, temp.path());
    for (const std::string& title : kVisibleTitles) {
      EXPECT_NE(text.find(title), std::string::npos) << title << " missing in:\n" << text;
    }
    // Folded away and on another sheet: not in the picture.
    EXPECT_EQ(text.find("Hidden under the fold"), std::string::npos);
    EXPECT_EQ(text.find("Other sheet root"), std::string::npos);

    const std::string info = runTool("pdfinfo", {file.string()}, temp.path());
    // pdfinfo pads its labels into a column, so the spaces are part of the match; each page format
    // must give exactly one page.
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
    if (page == PageFormat::a4Landscape) {
      // These are landscape sizes in points, width first; the map-sized page has no fixed size to
      // check.
      EXPECT_NE(info.find("841.89 x 595.28 pts (A4)"), std::string::npos) << info;
    } else if (page == PageFormat::letterLandscape) {
      EXPECT_NE(info.find("792 x 612 pts (letter)"), std::string::npos) << info;
    }
    // Every font is embedded (as a subset), CJK included.
    const std::string fonts = runTool("pdffonts", {file.string()}, temp.path());
    std::istringstream lines(fonts);
    std::string line;
    int fontLines = 0;
    bool cjk = false;
    // The first two lines of pdffonts output are headers and are skipped; each remaining line is
    // one font and must contain a " yes " field.
    for (int n = 0; std::getline(lines, line); ++n) {
      if (n < 2 || line.empty()) continue;
      ++fontLines;
      EXPECT_NE(line.find(" yes "), std::string::npos) << "not embedded: " << line;
      if (line.find("CJK") != std::string::npos) cjk = true;
    }
    // This guards against passing with no fonts listed at all, where the loop above would check
    // nothing.
    EXPECT_GT(fontLines, 0) << fonts;
    EXPECT_TRUE(cjk) << "no CJK font for the Japanese title:\n" << fonts;
  }
}

TEST(PictureExport, SvgParsesAndHoldsEveryShownTitle) {
  const std::string svg = renderSvg(sampleMap(), {});
  keepArtifact("export-map.svg", svg);
  pugi::xml_document document;
  ASSERT_TRUE(document.load_buffer(svg.data(), svg.size())) << svg.substr(0, 300);
  const pugi::xml_node root = document.child("svg");
  ASSERT_TRUE(root);
  EXPECT_STREQ(root.child("title").text().get(), "旅行計画 Travel plan");
  std::vector<std::string> texts;
  // Collects every text element in document order, at any depth.
  for (const auto& found : document.select_nodes("//text"))
    texts.push_back(found.node().text().get());
  const std::vector<std::string> expected{"旅行計画 Travel plan", "Packing list",
                                          "Budget & <costs>", "Itinéraire Ελλάδα", "Día uno"};
  // An exact list, so the folded child and the other sheet's root must be absent and the order
  // must be kept; here the root title is one string, unlike in the PDF check.
  EXPECT_EQ(texts, expected);
  // The glyphs themselves are drawn: the painter's outlines are there.
  EXPECT_GT(document.select_nodes("//*[local-name()='use' or local-name()='path']").size(), 5u);
}

TEST(PictureExport, SvgTitlesAreVisibleTextInThePaintersLines) {
  const std::string wrapped =
      "A long title that the node box wraps over several lines because it does not fit";
  const std::string cut = wrapped +
                          " and then goes on and on, well beyond the four lines a "
                          "child's title may take before it is cut short";
  models::MindMap map = sampleMap();
  map.nodes.push_back(node("w", "s1", "root", wrapped));
  map.nodes.push_back(node("x", "s1", "root", cut));
  map.nodes.push_back(node("r", "s1", "root", "خطة السفر"));
  const std::string svg = renderSvg(map, {});
  keepArtifact("export-lines.svg", svg);
  pugi::xml_document document;
  ASSERT_TRUE(document.load_buffer(svg.data(), svg.size()));
  const pugi::xml_node root = document.child("svg");
  const double width = root.attribute("width").as_double();
  const double height = root.attribute("height").as_double();

  std::vector<pugi::xml_node> lines;
  // Only text elements that are direct children of the g element with id "titles" count as title
  // lines.
  for (const auto& found : root.select_nodes("g[@id='titles']/text")) {
    lines.push_back(found.node());
  }
  // Lines of one title follow each other; their words make up the title.
  const auto joinedFrom = [&](const std::string& start, std::size_t count, int skip = 0) {
    for (std::size_t i = 0; i + count <= lines.size(); ++i) {
      if (std::string(lines[i].text().get()).rfind(start, 0) != 0 || skip-- > 0) continue;
      std::string joined = lines[i].text().get();
      for (std::size_t k = 1; k < count; ++k)
        joined += std::string(" ") + lines[i + k].text().get();
      return joined;
    }
    return std::string();
  };
  std::size_t wrappedLines = 0;
  // Tries 2 to 6 lines and keeps the first count whose joined text equals the wrapped title; node
  // "w" is added before "x", so the first match belongs to it.
  for (std::size_t n = 2; n <= 6 && wrappedLines == 0; ++n) {
    if (joinedFrom("A long title", n) == wrapped) wrappedLines = n;
  }
  EXPECT_GE(wrappedLines, 2u) << "the wrapped title is not in its lines";
  // The longer one in its four lines, the last cut short.
  const std::string shortened = joinedFrom("A long title", 4, 1);
  ASSERT_GT(shortened.size(), wrapped.size());
  // The ellipsis is three bytes in UTF-8, so the last three bytes must be "…" and what comes
  // before them must be a prefix of the full title.
  EXPECT_EQ(shortened.substr(shortened.size() - 3), "…");
  const std::string kept = shortened.substr(0, shortened.size() - 3);
  EXPECT_EQ(cut.compare(0, kept.size(), kept), 0) << shortened;

  bool rightToLeft = false;
  for (const pugi::xml_node& line : lines) {
    const std::string text = line.text().get();
    SCOPED_TRACE(text);
    EXPECT_FALSE(text.empty());
    // Drawn, in the theme's colours and a named font, on the picture.
    EXPECT_EQ(std::string(line.attribute("fill").value()).size(), 7u);
    EXPECT_TRUE(line.attribute("fill-opacity").empty());
    EXPECT_NE(std::string(line.attribute("font-family").value()).find("sans-serif"),
              std::string::npos);
    EXPECT_GT(line.attribute("font-size").as_double(), 8);
    const double x = line.attribute("x").as_double();
    const double y = line.attribute("y").as_double();
    // Each line's anchor point must lie strictly inside the picture's width and height.
    EXPECT_TRUE(x > 0 && x < width && y > 0 && y < height) << x << ", " << y;
    if (text == "خطة السفر") {
      // Set from its right end (where a right-to-left line starts).
      rightToLeft = std::string(line.attribute("direction").value()) == "rtl" &&
                    line.attribute("text-anchor").empty();
    }
  }
  EXPECT_TRUE(rightToLeft) << "the Arabic title is not set right to left";
  // The titles are not drawn a second time as outlines: the glyphs drawn
  // are those of the icons and badges only.
  EXPECT_LT(document.select_nodes("//*[local-name()='use']").size(), 10u);
}

TEST(PictureExport, PngSizeFollowsTheScaleAndTheThemeColoursIt) {
  const models::MindMap map = sampleMap();
  ExportOptions options;
  // Default options give the reference size that the scaled and dark pictures are compared with.
  const PngInfo one = readPng(renderPng(map, options));
  ASSERT_GT(one.width, 200);
  ASSERT_GT(one.height, 100);
  options.scale = 2.5;
  const std::string scaled = renderPng(map, options);
  keepArtifact("export-map-2.5x.png", scaled);
  const PngInfo two = readPng(scaled);
  // A tolerance of 3 pixels allows for rounding; for example, a width of 400 must give 997 to
  // 1003.
  EXPECT_NEAR(two.width, one.width * 2.5, 3);
  EXPECT_NEAR(two.height, one.height * 2.5, 3);

  options.scale = 1;
  options.theme = PictureTheme::dark;
  const std::string darkBytes = renderPng(map, options);
  keepArtifact("export-map-dark.png", darkBytes);
  const PngInfo dark = readPng(darkBytes);
  // The theme changes colours only, so the width at scale 1 stays the same.
  EXPECT_EQ(dark.width, one.width);
  const auto brightness = [](const PngInfo& p) {
    return (p.corner[0] + p.corner[1] + p.corner[2]) / 3;
  };
  // The corner's mean channel must be near white for the default theme and near black for the dark
  // one.
  EXPECT_GT(brightness(one), 0.8);
  EXPECT_LT(brightness(dark), 0.2);
}

TEST(PictureExport, PngRefusesScalesAndSizesBeyondTheCap) {
  models::MindMap map = sampleMap();
  // Two hundred children stand some 12,000 units tall: at scale 8 that is
  // far beyond the cap.
  for (int i = 0; i < 200; ++i) {
    map.nodes.push_back(node("n" + std::to_string(i), "s1", "root", "Child " + std::to_string(i)));
  }
  ExportOptions options;
  options.scale = 8;
  // try/catch is used instead of EXPECT_THROW so the message can be checked: scale 8 is refused by
  // the pixel cap, not as a scale.
  try {
    renderPng(map, options);
    FAIL() << "a picture beyond the cap was made";
  } catch (const ExportException& e) {
    EXPECT_NE(std::string(e.what()).find("a PNG export makes at most 40000000 pixels"),
              std::string::npos)
        << e.what();
  }
  // Zero, a negative value, 0.05, 8.5 and NaN must each be refused as scales.
  for (const double bad : {0.0, -1.0, 0.05, 8.5, std::nan("")}) {
    options.scale = bad;
    EXPECT_THROW(renderPng(map, options), ExportException) << bad;
  }
  options.scale = 0.5;
  // The same tall map fits the cap at half scale and is still over 1000 pixels tall.
  EXPECT_GT(readPng(renderPng(map, options)).height, 1000);
}

TEST(PictureExport, TheChosenSheetIsDrawnAndAnEmptyOneIsRefused) {
  models::MindMap map = sampleMap();
  ExportOptions options;
  options.sheetId = "s2";
  const std::string svg = renderSvg(map, options);
  EXPECT_NE(svg.find("Other sheet root"), std::string::npos);
  EXPECT_EQ(svg.find("Packing list"), std::string::npos);
  // The new sheet has an empty root id and no nodes, so rendering it must throw rather than draw
  // an empty page.
  map.sheets.push_back({"s3", "m", "Empty", "", 2});
  options.sheetId = "s3";
  EXPECT_THROW(renderPdf(map, options), ExportException);
}

TEST(ExporterRegistry, ListsThePicturesAfterTheTextFormats) {
  const ExporterRegistry registry;
  std::vector<std::string> ids;
  for (const auto& exporter : registry.exporters()) ids.push_back(exporter->id());
  // The text formats come first, then the three picture formats, in this exact order.
  EXPECT_EQ(ids, (std::vector<std::string>{"html", "markdown", "opml", "mm", "pdf", "svg", "png"}));
  EXPECT_TRUE(registry.byId("pdf")->choices().page);
  EXPECT_TRUE(registry.byId("png")->choices().scale);
  EXPECT_FALSE(registry.byId("svg")->choices().scale);
  // The upper-case extension "PNG" finds the same exporter object as the id "png".
  EXPECT_EQ(registry.byExtension("PNG"), registry.byId("png"));
}

}  // namespace
}  // namespace peltrix::exporting
