/*
 * Wraps a compiled PCRE2 pattern behind a pointer to an implementation struct, so the header needs
 * no PCRE2 types. The constructor compiles with UTF and Unicode properties on, and it throws
 * RegexError with the offset on a bad pattern. Searches go through matchFrom, which turns PCRE2's
 * offset vector into a RegexMatch. findAll repeats matchFrom from each match's end, and both
 * replaceAll forms splice its results into a copy of the subject.
 */
#include "core/util/regex.h"

// Selects PCRE2's 8-bit code unit API, so patterns and subjects are UTF-8 bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace peltrix::util {

struct Regex::Impl {
  pcre2_code* code = nullptr;
  ~Impl() { pcre2_code_free(code); }
};

Regex::Regex(std::string_view pattern, unsigned flags) : impl_(std::make_unique<Impl>()) {
  uint32_t options = PCRE2_UTF | PCRE2_UCP;
  if (flags & kCaseInsensitive) options |= PCRE2_CASELESS;
  if (flags & kMultiline) options |= PCRE2_MULTILINE;
  if (flags & kDotAll) options |= PCRE2_DOTALL;
  int error = 0;
  PCRE2_SIZE offset = 0;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                              &error, &offset, nullptr);
  if (!impl_->code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw RegexError("bad regular expression at " + std::to_string(offset) + ": " +
                     reinterpret_cast<const char*>(message));
  }
  // The result is ignored: when JIT compiling is unavailable, matching falls back to the
  // interpreter.
  pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);  // optional speed-up
}

// Defined here, where Impl is complete, because a unique_ptr member cannot destroy an incomplete
// type.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

namespace {

// One match attempt; `options` may carry PCRE2_NO_UTF_CHECK once the subject has
// been checked, so that finding every match of a long text stays linear.
std::optional<RegexMatch> matchFrom(const pcre2_code* code, std::string_view subject, size_t start,
                                    uint32_t options) {
  if (start > subject.size()) return std::nullopt;
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create_from_pattern(code, nullptr), &pcre2_match_data_free);
  // Invalid UTF-8 in outside text must not abort matching: check it once, here.
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                             start, options, data.get(), nullptr);
  if (rc < 0) {
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    // Any other negative code, such as invalid UTF-8 in the subject on a checked attempt, becomes
    // a RegexError.
    throw RegexError("regular expression match failed (" + std::to_string(rc) + ")");
  }
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
  // The match data was sized from the pattern, so there is one pair per capture group plus one for
  // the whole match.
  const uint32_t count = pcre2_get_ovector_count(data.get());
  RegexMatch match;
  match.begin = ov[0];
  match.end = ov[1];
  for (uint32_t i = 0; i < count; ++i) {
    // Pairs at or beyond rc took no part in the match.
    if (ov[2 * i] == PCRE2_UNSET || i >= static_cast<uint32_t>(rc)) {
      match.groups.emplace_back(std::nullopt);
    } else {
      match.groups.emplace_back(std::string(subject.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i])));
    }
  }
  return match;
}

}  // namespace

std::optional<RegexMatch> Regex::search(std::string_view subject, size_t start) const {
  return matchFrom(impl_->code, subject, start, 0);
}

bool Regex::matches(std::string_view subject) const {
  auto m = search(subject);
  if (!m) return false;
  // Example: pattern "a|ab" on "ab" first finds "a" at 0..1, and the retry anchored at both ends
  // then finds "ab".
  if (m->begin == 0 && m->end == subject.size()) return true;
  // A leftmost match may be shorter than a whole-subject match; retry anchored.
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create_from_pattern(impl_->code, nullptr), &pcre2_match_data_free);
  return pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                     PCRE2_ANCHORED | PCRE2_ENDANCHORED, data.get(), nullptr) >= 0;
}

std::vector<RegexMatch> Regex::findAll(std::string_view subject) const {
  std::vector<RegexMatch> out;
  size_t pos = 0;
  uint32_t options = 0;
  while (pos <= subject.size()) {
    auto m = matchFrom(impl_->code, subject, pos, options);
    options = PCRE2_NO_UTF_CHECK;  // checked by the first attempt
    if (!m) break;
    pos = m->end;
    // Without this step an empty match would be found again at the same offset forever. For "x*"
    // on "é" (two bytes), the empty match at 0 moves pos to 2, past the continuation byte. The
    // empty match at 2 then moves it to 3, and the loop ends.
    if (m->end == m->begin) {
      // Step over one whole UTF-8 character after an empty match.
      ++pos;
      while (pos < subject.size() && (static_cast<unsigned char>(subject[pos]) & 0xC0) == 0x80) {
        ++pos;
      }
    }
    out.push_back(std::move(*m));
  }
  return out;
}

std::string Regex::replaceAll(std::string_view subject,
                              const std::function<std::string(const RegexMatch&)>& replacer) const {
  std::string out;
  size_t last = 0;
  for (const RegexMatch& m : findAll(subject)) {
    // findAll returns matches in ascending, non-overlapping order, so m.begin is never before
    // last.
    out.append(subject.substr(last, m.begin - last));
    out.append(replacer(m));
    last = m.end;
  }
  out.append(subject.substr(last));
  return out;
}

std::string Regex::replaceAll(std::string_view subject, std::string_view replacement) const {
  // The lambda captures replacement by reference and is used only during this call.
  return replaceAll(subject, [&](const RegexMatch&) { return std::string(replacement); });
}

}  // namespace peltrix::util
