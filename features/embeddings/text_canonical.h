// Text canonicalisation applied before embedding: markup removed, white space folded.
#pragma once

#include <string>
#include <string_view>

namespace peltrix::embeddings {

// Replaces line-break and block-end tags, then any tag, by a blank; decodes the five
// entities &nbsp; &amp; &lt; &gt; &quot; one after another (so "&amp;lt;" ends as "<");
// then folds white space.
std::string stripHtml(std::string_view text);

// Every run of white space becomes one blank; both ends are trimmed.
std::string normalizeWhitespace(std::string_view text);

// The text every engine's caller embeds: normalizeWhitespace(stripHtml(text)).
std::string canonicalQueryText(std::string_view text);

}  // namespace peltrix::embeddings
