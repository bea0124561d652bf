// Pictures of one sheet drawn by the canvas's painter: PDF (vector, text
// selectable and searchable, fonts embedded as subsets), SVG (vector, the
// titles as text in named fonts, the rest as outlines) and PNG (a scale
// factor, capped so that no export allocates more than a bounded raster).
#pragma once

#include <cstdint>
#include <string>

#include "features/export/mind_map_exporter.h"

namespace peltrix::exporting {

// Landscape paper in points.
inline constexpr double kA4LongSide = 841.89;
inline constexpr double kA4ShortSide = 595.28;
inline constexpr double kLetterLongSide = 792;
inline constexpr double kLetterShortSide = 612;
// Space kept free on paper around a fitted picture, points.
inline constexpr double kPaperMargin = 24;

// The largest raster a PNG export makes: 40 million pixels (160 MB while it
// is drawn) and 32,767 pixels a side (Cairo's own limit).
inline constexpr std::uint64_t kMaxPngPixels = 40'000'000;
inline constexpr int kMaxPngSide = 32'767;
inline constexpr double kMinPngScale = 0.1;
inline constexpr double kMaxPngScale = 8;

class PdfExporter : public MindMapExporter {
 public:
  std::string id() const override { return "pdf"; }
  std::string displayName() const override { return "PDF"; }
  std::string description() const override {
    return "Vector picture of the sheet — prints sharp, text searchable";
  }
  std::string extension() const override { return "pdf"; }
  std::string exportMap(const models::MindMap& map) const override;
  ExportChoices choices() const override { return {.theme = true, .page = true}; }
  std::vector<ExportPart> exportParts(const models::MindMap& map,
                                      const ExportOptions& options) const override;
};

class SvgExporter : public MindMapExporter {
 public:
  std::string id() const override { return "svg"; }
  std::string displayName() const override { return "SVG"; }
  std::string description() const override {
    return "Vector picture of the sheet — for web pages and drawing programs";
  }
  std::string extension() const override { return "svg"; }
  std::string exportMap(const models::MindMap& map) const override;
  ExportChoices choices() const override { return {.theme = true}; }
  std::vector<ExportPart> exportParts(const models::MindMap& map,
                                      const ExportOptions& options) const override;
};

class PngExporter : public MindMapExporter {
 public:
  std::string id() const override { return "png"; }
  std::string displayName() const override { return "PNG"; }
  std::string description() const override { return "Image of the sheet — pastes anywhere"; }
  std::string extension() const override { return "png"; }
  std::string exportMap(const models::MindMap& map) const override;
  ExportChoices choices() const override { return {.theme = true, .scale = true}; }
  std::vector<ExportPart> exportParts(const models::MindMap& map,
                                      const ExportOptions& options) const override;
};

// The picture files themselves, for callers that need no exporter object.
std::string renderPdf(const models::MindMap& map, const ExportOptions& options);
std::string renderSvg(const models::MindMap& map, const ExportOptions& options);
// Throws ExportException when the scale is out of range or the image would
// exceed the cap.
std::string renderPng(const models::MindMap& map, const ExportOptions& options);

}  // namespace peltrix::exporting
