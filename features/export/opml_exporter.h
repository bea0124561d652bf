// Exports the first sheet as an OPML 2.0 outline, the format outliners read:
// one <outline> per node nested as the tree, the node's plain-text note as
// its "_note" attribute and a usable link as a "link" outline's url.
#pragma once

#include <string>
#include <string_view>

#include "core/util/date_time.h"
#include "features/export/mind_map_exporter.h"

namespace peltrix::exporting {

class OpmlExporter : public MindMapExporter {
 public:
  std::string id() const override { return "opml"; }
  std::string displayName() const override { return "OPML"; }
  std::string description() const override { return "Outline — opens in outliners"; }
  std::string extension() const override { return "opml"; }
  std::string exportMap(const models::MindMap& map) const override;
};

// Text made safe for an XML attribute value or element content: invalid UTF-8
// becomes U+FFFD, characters XML 1.0 cannot hold (most C0 controls, U+FFFE,
// U+FFFF) are dropped, markup characters and quotes are escaped, and tab, line
// feed and carriage return become character references so attribute values
// keep them.
std::string escapeXml(std::string_view text);

// An instant as RFC 822 wants it in OPML heads: "Tue, 15 Dec 2026 13:31:42 GMT".
std::string rfc822Date(const util::DateTime& when);

}  // namespace peltrix::exporting
