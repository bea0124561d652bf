/*
 * Owns one instance of each exporter, created once in the constructor, and finds them by id or by
 * file extension. Both lookups scan in vector order and return the first match, so the order of
 * the push_backs decides the listing order and which exporter answers if two share an id or
 * extension.
 */
#include "features/export/exporter_registry.h"

#include "core/util/text.h"
#include "features/export/freeplane_exporter.h"
#include "features/export/html_exporter.h"
#include "features/export/markdown_exporter.h"
#include "features/export/opml_exporter.h"
#include "features/export/picture_exporters.h"

namespace peltrix::exporting {

ExporterRegistry::ExporterRegistry() {
  exporters_.push_back(std::make_unique<HtmlExporter>());
  exporters_.push_back(std::make_unique<MarkdownExporter>());
  exporters_.push_back(std::make_unique<OpmlExporter>());
  exporters_.push_back(std::make_unique<FreeplaneExporter>());
  exporters_.push_back(std::make_unique<PdfExporter>());
  exporters_.push_back(std::make_unique<SvgExporter>());
  exporters_.push_back(std::make_unique<PngExporter>());
}

const MindMapExporter* ExporterRegistry::byId(std::string_view id) const {
  for (const auto& exporter : exporters_) {
    if (exporter->id() == id) return exporter.get();
  }
  return nullptr;
}

const MindMapExporter* ExporterRegistry::byExtension(std::string_view extension) const {
  // Only the requested text is lower-cased, so "MM" becomes "mm" and matches an exporter whose
  // extension() already returns lower case.
  const std::string wanted = util::toLowerUnicode(extension);
  for (const auto& exporter : exporters_) {
    if (exporter->extension() == wanted) return exporter.get();
  }
  return nullptr;
}

}  // namespace peltrix::exporting
