// Regular expressions with UTF-8 semantics (PCRE2): look-behind and \p{L} work, which
// std::regex cannot do.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace peltrix::util {

class RegexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RegexMatch {
  size_t begin = 0;  // byte offsets into the subject
  size_t end = 0;
  // Group texts; an unset group is nullopt. groups[0] is the whole match.
  std::vector<std::optional<std::string>> groups;

  const std::string& text() const { return *groups[0]; }
  std::string group(size_t i) const { return i < groups.size() && groups[i] ? *groups[i] : ""; }
};

class Regex {
 public:
  enum Flags : unsigned { kNone = 0, kCaseInsensitive = 1, kMultiline = 2, kDotAll = 4 };

  explicit Regex(std::string_view pattern, unsigned flags = kNone);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  // First match at or after byte offset `start`.
  std::optional<RegexMatch> search(std::string_view subject, size_t start = 0) const;
  // True when the whole subject matches.
  bool matches(std::string_view subject) const;
  bool contains(std::string_view subject) const { return search(subject).has_value(); }
  std::vector<RegexMatch> findAll(std::string_view subject) const;
  // Replaces every match with what `replacer` returns for it.
  std::string replaceAll(std::string_view subject,
                         const std::function<std::string(const RegexMatch&)>& replacer) const;
  // Replaces every match with a fixed text (no group references).
  std::string replaceAll(std::string_view subject, std::string_view replacement) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace peltrix::util
