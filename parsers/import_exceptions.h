// Errors raised by the importers. The text of each is what the library shows
// after "Import failed: ", so it must read well on its own.
#pragma once

#include <stdexcept>
#include <string>

namespace peltrix::parsers {

// Base of every import failure.
class ImportException : public std::runtime_error {
 public:
  explicit ImportException(const std::string& message) : std::runtime_error(message) {}
};

// The file is well-formed but lacks what the format requires (no root node,
// no content document, the XMind warning placeholder, a tree nested too deep).
class ImportFormatException : public ImportException {
 public:
  using ImportException::ImportException;
};

// The bytes are not valid UTF-8.
class ImportDecodingException : public ImportException {
 public:
  using ImportException::ImportException;
};

// The text is not well-formed XML.
class XmlParseException : public ImportException {
 public:
  using ImportException::ImportException;
};

// The text is not valid JSON.
class JsonParseException : public ImportException {
 public:
  using ImportException::ImportException;
};

// The bytes are not a readable ZIP archive, or an entry cannot be read.
class ArchiveException : public ImportException {
 public:
  using ImportException::ImportException;
};

// A timestamp lies outside the range of representable dates.
class ImportDateException : public ImportException {
 public:
  using ImportException::ImportException;
};

}  // namespace peltrix::parsers
