/*
 * Keeps a Gtk text buffer, with one tag per inline style, in step with a rich document:
 * setDocument loads runs as tagged text, and document() reads the tags back into runs, from which
 * toHtml comes. A pending set of flags, one per style, decides how typed text is formatted; it is
 * re-read from the character before the cursor whenever the insert mark moves, and onInsert
 * applies it after each insertion. The quiet_ counter, raised by Quiet scopes, silences tag
 * signals, pending refresh and onInsert while the controller edits the buffer itself, so each such
 * edit emits changed_ only once.
 */
#include "features/editor/ui/inline_style_controller.h"

#include <gtkmm/texttagtable.h>

#include <algorithm>
#include <vector>

#include "core/util/text.h"

namespace peltrix::editor {

namespace {

// The enumerator's value is the index into tags_ and pending_.
std::size_t indexOf(InlineStyle style) {
  return static_cast<std::size_t>(style);
}

// Blocks one kind of reaction for as long as it lives.
class Quiet {
 public:
  // A counter rather than a flag, so nested scopes keep reactions blocked until the outermost one
  // ends.
  explicit Quiet(int& counter) : counter_(counter) { ++counter_; }
  ~Quiet() { --counter_; }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  int& counter_;
};

}  // namespace

InlineStyleController::InlineStyleController(const std::optional<std::string>& html) {
  auto table = Gtk::TextTagTable::create();
  // Every tag goes into this buffer's own table and into tags_; the lambda returns it so its look
  // can be set on the same line.
  auto make = [&](InlineStyle style, const char* name) {
    auto tag = Gtk::TextTag::create(name);
    table->add(tag);
    tags_[indexOf(style)] = tag;
    return tag;
  };
  make(InlineStyle::bold, "bold")->property_weight() = Pango::WEIGHT_BOLD;
  make(InlineStyle::italic, "italic")->property_style() = Pango::STYLE_ITALIC;
  make(InlineStyle::underline, "underline")->property_underline() = Pango::UNDERLINE_SINGLE;
  make(InlineStyle::strike, "strikethrough")->property_strikethrough() = true;
  auto highlight = make(InlineStyle::highlight, "highlight");
  highlight->property_background() = std::string(util::kHighlightBackground);
  // Light text on the pale yellow (a dark theme) would not be readable.
  highlight->property_foreground() = "#202124";
  buffer_ = Gtk::TextBuffer::create(table);

  // Connected to run after the default handler, so onInsert sees the inserted text already in the
  // buffer.
  connections_.push_back(buffer_->signal_insert().connect(
      sigc::mem_fun(*this, &InlineStyleController::onInsert), true));
  // Fires for every text change, including loads and inserts made under Quiet.
  connections_.push_back(buffer_->signal_changed().connect([this] {
    textChanged_.emit();
    changed_.emit();
  }));
  auto tagChanged = [this](const Glib::RefPtr<Gtk::TextTag>&, const Gtk::TextIter&,
                           const Gtk::TextIter&) {
    // Skipped under Quiet, so tag edits made by the controller itself do not emit once per tag.
    if (!quiet_) changed_.emit();
  };
  connections_.push_back(buffer_->signal_apply_tag().connect(tagChanged, true));
  connections_.push_back(buffer_->signal_remove_tag().connect(tagChanged, true));
  connections_.push_back(buffer_->signal_mark_set().connect(
      [this](const Gtk::TextIter&, const Glib::RefPtr<Gtk::TextMark>& mark) {
        // Moving the cursor re-reads the pending styles; moving either end of the selection emits
        // changed_ so listeners can re-check isActive.
        if (mark == buffer_->get_insert()) resetPendingFromCursor();
        if (mark == buffer_->get_insert() || mark == buffer_->get_selection_bound()) {
          changed_.emit();
        }
      }));
  // Called after the handlers are connected, so the initial load already emits loaded_ and
  // changed_.
  setHtml(html);
}

InlineStyleController::~InlineStyleController() {
  // The text view may keep the buffer after the controller has gone.
  for (auto& connection : connections_) connection.disconnect();
}

Glib::RefPtr<Gtk::TextTag> InlineStyleController::tag(InlineStyle style) const {
  return tags_[indexOf(style)];
}

void InlineStyleController::setHtml(const std::optional<std::string>& html) {
  setDocument(util::documentFromHtml(html));
}

void InlineStyleController::setDocument(const util::RichDocument& document) {
  {
    // Under Quiet, onInsert leaves the explicit tags alone and the pending styles are not re-read
    // in the middle of the load.
    Quiet quiet(quiet_);
    loading_ = true;
    buffer_->set_text("");
    const auto& runs = document.runs();
    // One past the last run that holds text; trailing line breaks may span
    // runs of different formatting, so later runs of breaks only are
    // dropped whole.
    std::size_t lastText = 0;
    // Example: runs "a", "\n" (bold) and "\n" give lastText 1, so both runs of breaks are dropped.
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (!runs[i].embed && runs[i].text.find_first_not_of('\n') != std::string::npos) {
        lastText = i + 1;
      }
    }
    for (std::size_t i = 0; i < lastText; ++i) {
      const util::RichRun& run = runs[i];
      if (run.embed) continue;
      // The buffer takes only valid UTF-8, so broken text is sanitised first.
      std::string text = util::isValidUtf8(run.text) ? run.text : util::sanitizeUtf8(run.text);
      // Neither the document's closing line break nor empty lines before it
      // are kept: the stored form never holds trailing empty lines.
      if (i + 1 == lastText) {
        while (!text.empty() && text.back() == '\n') text.pop_back();
      }
      if (text.empty()) continue;
      std::vector<Glib::RefPtr<Gtk::TextTag>> tags;
      const util::InlineAttributes& a = run.attributes;
      if (a.bold) tags.push_back(tag(InlineStyle::bold));
      if (a.italic) tags.push_back(tag(InlineStyle::italic));
      if (a.underline) tags.push_back(tag(InlineStyle::underline));
      if (a.strike) tags.push_back(tag(InlineStyle::strike));
      if (!a.background.empty()) tags.push_back(tag(InlineStyle::highlight));
      if (tags.empty()) {
        buffer_->insert(buffer_->end(), text);
      } else {
        buffer_->insert_with_tags(buffer_->end(), text, tags);
      }
    }
    buffer_->place_cursor(buffer_->end());
    // Cleared here, then re-read from the last character once Quiet has ended, so typing at the
    // end continues its formatting.
    pending_.fill(false);
    buffer_->set_modified(false);
    loading_ = false;
  }
  resetPendingFromCursor();
  loaded_.emit();
  changed_.emit();
}

util::RichDocument InlineStyleController::document() const {
  util::RichDocument document;
  Gtk::TextIter at = buffer_->begin();
  const Gtk::TextIter end = buffer_->end();
  // Between two toggles of any tag the formatting is the same: one run each.
  while (at != end) {
    Gtk::TextIter next = at;
    // A null tag makes this stop at the next toggle of any tag; when none is left, the run reaches
    // the end.
    if (!next.forward_to_tag_toggle(Glib::RefPtr<Gtk::TextTag>())) next = end;
    util::InlineAttributes attributes;
    attributes.bold = at.has_tag(tag(InlineStyle::bold));
    attributes.italic = at.has_tag(tag(InlineStyle::italic));
    attributes.underline = at.has_tag(tag(InlineStyle::underline));
    attributes.strike = at.has_tag(tag(InlineStyle::strike));
    if (at.has_tag(tag(InlineStyle::highlight))) {
      attributes.background = std::string(util::kHighlightBackground);
    }
    document.insert(buffer_->get_text(at, next, true).raw(), attributes);
    at = next;
  }
  // A final line break is appended to match the closing break that setDocument strips; an empty
  // buffer gives a document holding only that break.
  document.insert("\n");
  return document;
}

std::optional<std::string> InlineStyleController::toHtml() const {
  return util::htmlOrNone(document());
}

std::string InlineStyleController::plainText() const {
  return util::trim(buffer_->get_text(true).raw());
}

void InlineStyleController::clear() {
  setDocument(util::RichDocument());
}

int InlineStyleController::length() const {
  return buffer_->get_char_count();
}

TextRange InlineStyleController::selection() const {
  Gtk::TextIter start, end;
  // Offsets are in characters; with no selection, both ends are the cursor.
  if (buffer_->get_selection_bounds(start, end)) return {start.get_offset(), end.get_offset()};
  const int cursor = buffer_->get_insert()->get_iter().get_offset();
  return {cursor, cursor};
}

void InlineStyleController::select(TextRange range) {
  const int length = this->length();
  // Reversed and out-of-range input is normalised: {9, 2} in a 5-character buffer selects 2 to 5,
  // with the insert mark at the end.
  const int start = std::clamp(std::min(range.start, range.end), 0, length);
  const int end = std::clamp(std::max(range.start, range.end), 0, length);
  buffer_->select_range(buffer_->get_iter_at_offset(end), buffer_->get_iter_at_offset(start));
}

bool InlineStyleController::coversRange(const Glib::RefPtr<Gtk::TextTag>& tag,
                                        const Gtk::TextIter& start,
                                        const Gtk::TextIter& end) const {
  // Line ends between formatted lines carry no formatting of their own
  // (a fragment has none for them): they do not break the coverage.
  Gtk::TextIter at = start;
  bool sawTagged = false;
  while (at < end) {
    // From a tagged position, jump to where the tag ends; if it never ends, the rest of the buffer
    // is covered.
    if (at.has_tag(tag)) {
      sawTagged = true;
      if (!at.forward_to_tag_toggle(tag)) return true;
      continue;
    }
    Gtk::TextIter next = at;
    // The untagged stretch up to the next toggle, or up to end, may hold only line breaks.
    if (!next.forward_to_tag_toggle(tag) || next > end) next = end;
    for (; at < next; at.forward_char()) {
      if (at.get_char() != '\n') return false;
    }
  }
  // A range of line breaks alone has no tagged character and counts as not covered. Example: in
  // "ab\ncd" with ab and cd bold and the break not, the whole range counts as bold.
  return sawTagged;
}

bool InlineStyleController::isActive(InlineStyle style) const {
  Gtk::TextIter start, end;
  // Without a selection, the answer is the pending style that typing would use.
  if (!buffer_->get_selection_bounds(start, end)) return pending_[indexOf(style)];
  return coversRange(tag(style), start, end);
}

void InlineStyleController::setStyle(InlineStyle style, bool on, TextRange range) {
  // A collapsed range changes only the pending style, and emits changed_ only when the flag
  // actually flips.
  if (range.collapsed()) {
    if (pending_[indexOf(style)] == on) return;
    pending_[indexOf(style)] = on;
    changed_.emit();
    return;
  }
  const int length = this->length();
  const int startOffset = std::clamp(std::min(range.start, range.end), 0, length);
  const int endOffset = std::clamp(std::max(range.start, range.end), 0, length);
  // After clamping, a range wholly past the end is empty: {7, 9} in a 5-character buffer becomes 5
  // to 5 and changes nothing.
  if (startOffset == endOffset) return;
  {
    Quiet quiet(quiet_);
    const Gtk::TextIter start = buffer_->get_iter_at_offset(startOffset);
    const Gtk::TextIter end = buffer_->get_iter_at_offset(endOffset);
    if (on) {
      buffer_->apply_tag(tag(style), start, end);
    } else {
      buffer_->remove_tag(tag(style), start, end);
    }
  }
  // Typing at the end of the range continues as it now looks.
  resetPendingFromCursor();
  changed_.emit();
}

void InlineStyleController::toggle(InlineStyle style) {
  // A selection only partly in the style is not active, so toggling applies the style to all of
  // it.
  setStyle(style, !isActive(style), selection());
}

void InlineStyleController::resetPendingFromCursor() {
  if (quiet_) return;
  Gtk::TextIter at = buffer_->get_insert()->get_iter();
  // The style at the cursor is that of the character before it; at the start of a non-empty buffer
  // the first character is used, and an empty buffer clears every flag.
  if (!at.is_start()) {
    at.backward_char();
  } else if (at.is_end()) {
    pending_.fill(false);
    return;
  }
  for (InlineStyle style : kInlineStyles) pending_[indexOf(style)] = at.has_tag(tag(style));
}

void InlineStyleController::onInsert(const Gtk::TextIter& end, const Glib::ustring& text, int) {
  if (quiet_) return;
  // Text typed at a tag boundary would get neither side's formatting: it
  // gets the pending style instead, whatever it was inserted next to.
  const int endOffset = end.get_offset();
  // text.length() counts characters, as the offsets do: inserting "ab" so that it ends at offset 7
  // gives the range 5 to 7.
  const int startOffset = endOffset - static_cast<int>(text.length());
  Quiet quiet(quiet_);
  const Gtk::TextIter from = buffer_->get_iter_at_offset(startOffset);
  const Gtk::TextIter to = buffer_->get_iter_at_offset(endOffset);
  // Every style is forced to its pending state, adding or removing its tag; Quiet keeps these tag
  // edits from emitting changed_ or re-reading pending_ midway.
  for (InlineStyle style : kInlineStyles) {
    if (pending_[indexOf(style)]) {
      buffer_->apply_tag(tag(style), from, to);
    } else {
      buffer_->remove_tag(tag(style), from, to);
    }
  }
}

}  // namespace peltrix::editor
