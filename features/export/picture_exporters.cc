/*
 * Renders a SheetPicture to PDF, SVG or PNG bytes through Cairo, every surface writing through
 * appendTo into a std::string. PDF and SVG share drawAndFinish, which places and scales the
 * picture and finishes the surface so every byte is in the string before it is returned; PNG draws
 * into an image surface and encodes it after a flush. SVG takes a second pass: the painter leaves
 * the titles out, and a text layer and a <title> element are spliced into the finished document.
 * Cairo failures and refused sizes become ExportException.
 */
#include "features/export/picture_exporters.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/util/text.h"
#include "features/export/opml_exporter.h"
#include "features/export/sheet_picture.h"

namespace peltrix::exporting {
namespace {

// PDF readers refuse pages longer than 200 inches; larger maps are drawn
// smaller on a page of that size (still vector, so nothing is lost).
constexpr double kMaxPdfSide = 14'400;

// Stream callback for every Cairo surface here; the closure is the std::string being built, and
// appending cannot fail, so it always reports success.
cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Lets unique_ptr release Cairo objects, so an exception from check still destroys the surface and
// context.
struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;

// Turns a Cairo error into an ExportException whose text names the format and carries Cairo's own
// description.
void check(cairo_status_t status, const char* what) {
  if (status != CAIRO_STATUS_SUCCESS) {
    throw ExportException(std::string("Could not draw the ") + what + ": " +
                          cairo_status_to_string(status));
  }
}

// Draws the picture into the context and finishes the surface.
void drawAndFinish(cairo_surface_t* surface, SheetPicture& picture, PictureTarget target,
                   double scale, double dx, double dy, const char* what) {
  // A surface that failed to be created reports it here, before anything is drawn on it.
  check(cairo_surface_status(surface), what);
  ContextPtr cr(cairo_create(surface));
  // Translating before scaling keeps dx and dy in page units, so the centering offsets are not
  // scaled a second time.
  cairo_translate(cr.get(), dx, dy);
  cairo_scale(cr.get(), scale, scale);
  picture.draw(cr.get(), target);
  cairo_show_page(cr.get());
  // Cairo errors are sticky on the context, so one check after drawing catches a failure at any
  // step.
  check(cairo_status(cr.get()), what);
  // The context is destroyed before the surface is finished so that it holds no reference while
  // the final bytes are written.
  cr.reset();
  cairo_surface_finish(surface);
  // Finishing is what emits the rest of the file through appendTo; a failure there leaves a
  // truncated file, so it is checked too.
  check(cairo_surface_status(surface), what);
}

// Whole pixel counts for the PNG size message, printed without a decimal point.
std::string pixelCount(std::uint64_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(value));
  return buffer;
}

// Two decimals for SVG coordinates and messages; 0.1 prints as "0.10".
std::string formatNumber(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

// A CSS font list: the family, then the generic one that fits.
std::string fontFamilies(const std::string& family) {
  // Quotes, backslashes and markup characters are removed so the name can sit inside single quotes
  // within a double-quoted attribute.
  std::string quoted;
  for (const char c : family) {
    if (c == '\'' || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') continue;
    quoted += c;
  }
  const bool generic = quoted == "sans-serif" || quoted == "serif" || quoted == "monospace";
  if (generic) return quoted;
  // The loose names Sans, Serif and Monospace become CSS generic families; any other name is
  // quoted with sans-serif as fallback, so "My Font" becomes "'My Font', sans-serif".
  if (quoted == "Sans") return "sans-serif";
  if (quoted == "Serif") return "serif";
  if (quoted == "Monospace") return "monospace";
  return "'" + quoted + "', sans-serif";
}

std::string hexColor(theme::Argb color) {
  // Eight bytes hold "#rrggbb" and its terminator; alpha is written separately as fill-opacity.
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", theme::redOf(color), theme::greenOf(color),
                theme::blueOf(color));
  return buffer;
}

// One <text> per line, where the painter puts the line's glyphs.
void appendTitle(std::string& out, const PlacedTitle& title) {
  std::string style = " font-family=\"" + fontFamilies(title.family) + "\" font-size=\"" +
                      formatNumber(title.fontSize) + "\" fill=\"" + hexColor(title.color) + "\"";
  // Opacity appears only for translucent colours; alpha 128 gives fill-opacity "0.50".
  if (theme::alphaOf(title.color) != 255) {
    style += " fill-opacity=\"" + formatNumber(theme::alphaOf(title.color) / 255.0) + "\"";
  }
  if (title.bold) style += " font-weight=\"bold\"";
  if (title.italic) style += " font-style=\"italic\"";
  for (const painting::TextLine& line : title.lines) {
    out += "<text x=\"";
    // For right-to-left lines the text starts at the line's right edge, since in rtl direction the
    // x anchor is where the first character goes.
    if (line.rightToLeft) {
      out += formatNumber(line.x + line.width) + "\" direction=\"rtl\"";
    } else {
      out += formatNumber(line.x) + "\"";
    }
    // textLength stretches or squeezes each line to the painter's measured width, so text in the
    // viewer's font still fits the drawn box.
    out += " y=\"" + formatNumber(line.baseline) + "\"" + style + " textLength=\"" +
           formatNumber(line.width) + "\">" + escapeXml(line.text) + "</text>\n";
  }
}

}  // namespace

std::string renderPdf(const models::MindMap& map, const ExportOptions& options) {
  SheetPicture picture(map, options);
  const painting::Size size = picture.size();
  painting::Size page = size;
  double scale = 1;
  double dx = 0;
  double dy = 0;
  // Map-sized pages shrink only when the longer side exceeds the cap: a 20000 × 5000 map gets
  // scale 14400 / 20000 = 0.72 and a 14400 × 3600 page.
  if (options.page == PageFormat::mapSized) {
    scale = std::min(1.0, kMaxPdfSide / std::max(size.width, size.height));
    page = {size.width * scale, size.height * scale};
  } else {
    page = options.page == PageFormat::a4Landscape
               ? painting::Size{kA4LongSide, kA4ShortSide}
               : painting::Size{kLetterLongSide, kLetterShortSide};
    // Smaller maps keep their size; larger ones shrink to the paper.
    scale = std::min({1.0, (page.width - 2 * kPaperMargin) / size.width,
                      (page.height - 2 * kPaperMargin) / size.height});
    // Centers the picture on the paper; a 1000 × 400 map on A4 gets scale (841.89 − 48) / 1000 ≈
    // 0.794, dx = 24 and dy ≈ 138.86.
    dx = (page.width - size.width * scale) / 2;
    dy = (page.height - size.height * scale) / 2;
  }
  std::string out;
  SurfacePtr surface(cairo_pdf_surface_create_for_stream(appendTo, &out, page.width, page.height));
  // The title is sanitized because the metadata is passed as a C string of UTF-8.
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE,
                                 util::sanitizeUtf8(map.title).c_str());
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "Peltrix");
  drawAndFinish(surface.get(), picture, PictureTarget::pdf, scale, dx, dy, "PDF");
  return out;
}

std::string renderSvg(const models::MindMap& map, const ExportOptions& options) {
  SheetPicture picture(map, options);
  const painting::Size size = picture.size();
  std::string out;
  SurfacePtr surface(cairo_svg_surface_create_for_stream(appendTo, &out, size.width, size.height));
  cairo_svg_surface_restrict_to_version(surface.get(), CAIRO_SVG_VERSION_1_1);
  drawAndFinish(surface.get(), picture, PictureTarget::svg, 1, 0, 0, "SVG");
  // The surface is destroyed before the text is edited, so no further bytes can be appended after
  // the splicing below.
  surface.reset();

  // The titles are text the reader's programs can search, select and read
  // aloud, in the painter's lines; the fonts are named, so a viewer draws
  // every script with the fonts it has.
  std::string layer = "<g id=\"titles\">\n";
  for (const PlacedTitle& title : picture.titles()) appendTitle(layer, title);
  layer += "</g>\n";
  // The layer goes just before the last </svg> so it is drawn above everything the painter drew.
  const std::size_t end = out.rfind("</svg>");
  if (end == std::string::npos) throw ExportException("Could not draw the SVG: no document");
  out.insert(end, layer);
  const std::size_t open = out.find("<svg");
  // The <title> is inserted right after the opening tag's closing '>', as the first child of the
  // root element; if no tag is found it is left out.
  const std::size_t openEnd = open == std::string::npos ? open : out.find('>', open);
  if (openEnd != std::string::npos) {
    out.insert(openEnd + 1, "\n<title>" + escapeXml(map.title) + "</title>");
  }
  return out;
}

std::string renderPng(const models::MindMap& map, const ExportOptions& options) {
  const double scale = options.scale;
  // Written as a negated range test so that a NaN scale, which fails both comparisons, is rejected
  // too.
  if (!(scale >= kMinPngScale && scale <= kMaxPngScale)) {
    throw ExportException("The PNG scale must be between " + formatNumber(kMinPngScale) + " and " +
                          formatNumber(kMaxPngScale));
  }
  SheetPicture picture(map, options);
  // Sizes are rounded up so no part of the picture is cut off; the product is taken in double so a
  // huge request cannot overflow before the cap check.
  const double width = std::ceil(picture.size().width * scale);
  const double height = std::ceil(picture.size().height * scale);
  const double pixels = width * height;
  // For example a 5000 × 3000 picture at scale 2 is 10000 × 6000 = 60 million pixels and is
  // refused, though each side is within its limit.
  if (width > kMaxPngSide || height > kMaxPngSide || pixels > static_cast<double>(kMaxPngPixels)) {
    throw ExportException("The picture would be " + pixelCount(static_cast<std::uint64_t>(width)) +
                          " × " + pixelCount(static_cast<std::uint64_t>(height)) +
                          " pixels; a PNG export makes at most " + pixelCount(kMaxPngPixels) +
                          " pixels and " + pixelCount(kMaxPngSide) +
                          " pixels a side. Choose a smaller scale, or export PDF or SVG.");
  }
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                                static_cast<int>(height)));
  check(cairo_surface_status(surface.get()), "PNG");
  {
    ContextPtr cr(cairo_create(surface.get()));
    cairo_scale(cr.get(), scale, scale);
    // Drawn with the default raster target, exactly as the canvas draws.
    picture.draw(cr.get());
    check(cairo_status(cr.get()), "PNG");
  }
  // Flushing completes any pending drawing before the pixels are read for encoding.
  cairo_surface_flush(surface.get());
  std::string out;
  check(cairo_surface_write_to_png_stream(surface.get(), appendTo, &out), "PNG");
  return out;
}

// Without options the file uses the defaults of ExportOptions.
std::string PdfExporter::exportMap(const models::MindMap& map) const {
  return renderPdf(map, {});
}

// Each picture format yields a single file with no name of its own.
std::vector<ExportPart> PdfExporter::exportParts(const models::MindMap& map,
                                                 const ExportOptions& options) const {
  return {{std::nullopt, renderPdf(map, options)}};
}

std::string SvgExporter::exportMap(const models::MindMap& map) const {
  return renderSvg(map, {});
}

std::vector<ExportPart> SvgExporter::exportParts(const models::MindMap& map,
                                                 const ExportOptions& options) const {
  return {{std::nullopt, renderSvg(map, options)}};
}

std::string PngExporter::exportMap(const models::MindMap& map) const {
  return renderPng(map, {});
}

std::vector<ExportPart> PngExporter::exportParts(const models::MindMap& map,
                                                 const ExportOptions& options) const {
  return {{std::nullopt, renderPng(map, options)}};
}

}  // namespace peltrix::exporting
