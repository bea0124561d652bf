// A small, strict JSON reader for model replies. Replies are read in several
// tries per reply (fences, objects around a key, single array elements), so
// reading must be cheap: the document is one flat list of nodes, and strings
// without escapes are views into the text. It accepts exactly RFC 8259 JSON
// as nlohmann::json does (UTF-8 checked, numbers that overflow a double
// refused, a leading byte-order mark skipped), limits nesting to
// kMaxJsonDepth, never recurses, and keeps the last of duplicate keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace peltrix::ai {

class ReplyJson {
 public:
  // Deeper JSON than this is not an edit list; reading refuses it.
  static constexpr std::size_t kMaxJsonDepth = 64;

  enum class Type : std::uint8_t { null, boolean, number, string, array, object };

  // One value of a document; valid while the document and its text live.
  class Value {
   public:
    Type type() const;
    bool isNull() const { return type() == Type::null; }
    bool isString() const { return type() == Type::string; }
    bool isArray() const { return type() == Type::array; }
    bool isObject() const { return type() == Type::object; }
    // "null", "boolean", "number", "string", "array" or "object".
    const char* typeName() const;

    // A string's decoded text (empty for other types).
    std::string_view text() const;
    // The value as written in the source text.
    std::string_view source() const;
    // The decoded name of an object member (empty for other values).
    std::string_view key() const;

    // An object's member of that name (the last one when repeated); none
    // for another type or a missing member.
    std::optional<Value> find(std::string_view key) const;
    // The elements of an array or the member values of an object, in order.
    std::vector<Value> children() const;

   private:
    friend class ReplyJson;
    Value(const ReplyJson* document, std::uint32_t index) : document_(document), index_(index) {}
    const ReplyJson* document_;
    std::uint32_t index_;
  };

  // The document of the whole text, or none when it is not valid JSON, holds
  // invalid UTF-8 or nests deeper than kMaxJsonDepth. `text` must outlive the
  // document.
  static std::optional<ReplyJson> parse(std::string_view text);

  Value root() const { return Value(this, 0); }

 private:
  struct Node {
    Type type;
    bool textInSource;  // strings: the text is a slice of the source
    bool keyInSource;   // object members: the key is a slice of the source
    std::uint32_t end;  // index after this node's last descendant
    std::uint32_t keyOffset, keyLength;
    std::uint32_t textOffset, textLength;
    std::uint32_t sourceOffset, sourceLength;
  };
  class Parser;

  std::string_view slice(bool inSource, std::uint32_t offset, std::uint32_t length) const;

  std::string_view source_;
  std::vector<Node> nodes_;
  std::string decoded_;  // strings with escapes, decoded
};

}  // namespace peltrix::ai
