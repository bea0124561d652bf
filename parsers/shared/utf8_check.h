// Strict UTF-8 validation of imported documents, so that malformed bytes fail
// the import with a position instead of reaching the map as garbage.
#pragma once

#include <optional>
#include <string_view>

namespace peltrix::parsers {

// Offset of the first byte that is not part of a well-formed UTF-8 sequence
// (overlong forms, surrogates and code points above U+10FFFF included), or
// none when the whole text is valid.
std::optional<size_t> firstInvalidUtf8(std::string_view bytes);

// Throws ImportDecodingException naming `documentName` and the offset when
// `bytes` is not valid UTF-8.
void requireUtf8(std::string_view bytes, std::string_view documentName);

}  // namespace peltrix::parsers
