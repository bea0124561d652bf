#include "features/editor/ui/inline_style_editor_history.h"

#include <glib.h>

#include <algorithm>
#include <utility>

namespace peltrix::editor {

namespace {

// Typing resumed after this long is a new step.
constexpr std::int64_t kPauseMicroseconds = 1'000'000;

std::uint8_t bitOf(InlineStyle style) {
  return static_cast<std::uint8_t>(1u << static_cast<unsigned>(style));
}

// Sets a flag for as long as it lives.
class Raised {
 public:
  explicit Raised(bool& flag) : flag_(flag) { flag_ = true; }
  ~Raised() { flag_ = false; }
  Raised(const Raised&) = delete;
  Raised& operator=(const Raised&) = delete;

 private:
  bool& flag_;
};

}  // namespace

InlineStyleHistory::InlineStyleHistory(InlineStyleController& controller)
    : controller_(controller),
      buffer_(controller.buffer()),
      clock_([] { return static_cast<std::int64_t>(g_get_monotonic_time()); }) {
  connections_.push_back(buffer_->signal_begin_user_action().connect([this] { ++actionDepth_; }));
  connections_.push_back(buffer_->signal_end_user_action().connect([this] {
    if (actionDepth_ > 0) --actionDepth_;
    if (actionDepth_ == 0 && signalDepth_ == 0) finishEdit();
  }));
  // Before the buffer changes: the step that ends here is still all there.
  connections_.push_back(buffer_->signal_insert().connect(
      [this](const Gtk::TextIter& at, const Glib::ustring& text, int) {
        ++signalDepth_;
        const int start = at.get_offset();
        onChange({Change::insert, start, start + static_cast<int>(text.length()), text});
      },
      false));
  connections_.push_back(buffer_->signal_erase().connect(
      [this](const Gtk::TextIter& start, const Gtk::TextIter& end) {
        ++signalDepth_;
        onChange({Change::erase, start.get_offset(), end.get_offset(), {}});
      },
      false));
  auto tagChange = [this](const Glib::RefPtr<Gtk::TextTag>&, const Gtk::TextIter& start,
                          const Gtk::TextIter& end) {
    ++signalDepth_;
    onChange({Change::format, start.get_offset(), end.get_offset(), {}});
  };
  connections_.push_back(buffer_->signal_apply_tag().connect(tagChange, false));
  connections_.push_back(buffer_->signal_remove_tag().connect(tagChange, false));
  // After the change (and after the controller's own fix-ups of the
  // formatting of inserted text, which belong to the same edit).
  connections_.push_back(buffer_->signal_insert().connect(
      [this](const Gtk::TextIter&, const Glib::ustring&, int) { leave(); }, true));
  connections_.push_back(buffer_->signal_erase().connect(
      [this](const Gtk::TextIter&, const Gtk::TextIter&) { leave(); }, true));
  auto tagChanged = [this](const Glib::RefPtr<Gtk::TextTag>&, const Gtk::TextIter&,
                           const Gtk::TextIter&) { leave(); };
  connections_.push_back(buffer_->signal_apply_tag().connect(tagChanged, true));
  connections_.push_back(buffer_->signal_remove_tag().connect(tagChanged, true));
  connections_.push_back(buffer_->signal_mark_set().connect(
      [this](const Gtk::TextIter&, const Glib::RefPtr<Gtk::TextMark>& mark) {
        if (replaying_ || actionDepth_ > 0 || signalDepth_ > 0) return;
        if (mark == buffer_->get_insert() || mark == buffer_->get_selection_bound()) {
          cursorMoved_ = true;
        }
      }));
  connections_.push_back(controller_.signalLoaded().connect([this] { reset(); }));
  reset();
}

InlineStyleHistory::~InlineStyleHistory() {
  // The buffer may outlive the history (the text view keeps it).
  for (auto& connection : connections_) connection.disconnect();
}

bool InlineStyleHistory::canUndo() const {
  return !undo_.empty() || open_.has_value();
}

void InlineStyleHistory::reset() {
  undo_.clear();
  redo_.clear();
  open_.reset();
  inEdit_ = false;
  cursorMoved_ = false;
  pasteExpected_ = false;
  baseline_ = snapshot();
}

InlineStyleHistory::Formatted InlineStyleHistory::snapshot() const {
  Formatted formatted;
  formatted.text.reserve(static_cast<std::size_t>(buffer_->get_char_count()));
  Gtk::TextIter at = buffer_->begin();
  const Gtk::TextIter end = buffer_->end();
  // Between two toggles of any tag every character is formatted alike.
  while (at != end) {
    Gtk::TextIter next = at;
    if (!next.forward_to_tag_toggle(Glib::RefPtr<Gtk::TextTag>())) next = end;
    std::uint8_t styles = 0;
    for (InlineStyle style : kInlineStyles) {
      if (at.has_tag(controller_.tag(style))) styles |= bitOf(style);
    }
    // A slice, not the text: embedded objects keep their place in offsets.
    const Glib::ustring piece = buffer_->get_slice(at, next, true);
    for (gunichar c : piece) formatted.text.push_back(static_cast<char32_t>(c));
    formatted.styles.resize(formatted.text.size(), styles);
    at = next;
  }
  return formatted;
}

void InlineStyleHistory::onChange(const Change& change) {
  if (replaying_ || controller_.loading()) return;
  const bool typed = change.what == Change::insert && !pasteExpected_ && actionDepth_ > 0 &&
                     change.text.length() == 1;
  const bool typedWord = typed && !g_unichar_isspace(change.text[0]);
  if (inEdit_) {
    // Typing over a selection: the deletion and what is typed next are one step.
    if (open_ && typed) {
      open_->kind = Kind::typing;
      open_->position = change.end;
      open_->lastTypedWord = typedWord;
    }
    if (change.what == Change::insert) pasteExpected_ = false;
    return;
  }
  inEdit_ = true;

  Kind kind = Kind::other;
  if (typed) {
    kind = Kind::typing;
  } else if (change.what == Change::erase && change.end - change.start == 1 &&
             controller_.selection().collapsed()) {
    kind = Kind::deleting;
  }
  if (change.what == Change::insert) pasteExpected_ = false;

  const std::int64_t now = clock_();
  bool continues = open_ && kind != Kind::other && open_->kind == kind && !cursorMoved_ &&
                   now - open_->lastTime < kPauseMicroseconds;
  if (continues && kind == Kind::typing) {
    // A space or line break after a word starts the next step.
    continues = change.start == open_->position && !(open_->lastTypedWord && !typedWord);
  }
  if (continues && kind == Kind::deleting) {
    // Backspace ends where the last deletion began; Delete starts there.
    continues = change.end == open_->position || change.start == open_->position;
  }
  if (!continues) {
    closeOpen();
    const TextRange selection = controller_.selection();
    open_ = OpenStep{.kind = kind, .selectionBefore = selection, .selectionAfter = selection};
  }
  // An edit after an undo: what was undone can no longer come back.
  redo_.clear();
  if (kind == Kind::typing) {
    open_->position = change.end;
    open_->lastTypedWord = typedWord;
  } else if (kind == Kind::deleting) {
    open_->position = change.start;
  }
}

void InlineStyleHistory::leave() {
  if (signalDepth_ > 0) --signalDepth_;
  if (signalDepth_ == 0 && actionDepth_ == 0) finishEdit();
}

void InlineStyleHistory::finishEdit() {
  if (!inEdit_) return;
  inEdit_ = false;
  cursorMoved_ = false;
  if (!open_) return;
  open_->selectionAfter = controller_.selection();
  open_->lastTime = clock_();
}

void InlineStyleHistory::closeOpen() {
  if (!open_) return;
  Formatted now = snapshot();
  const Formatted& was = baseline_;
  auto same = [&](std::size_t i, std::size_t j) {
    return was.text[i] == now.text[j] && was.styles[i] == now.styles[j];
  };
  // Only the stretch between what is alike at both ends is kept.
  const std::size_t wasSize = was.text.size();
  const std::size_t nowSize = now.text.size();
  std::size_t prefix = 0;
  while (prefix < wasSize && prefix < nowSize && same(prefix, prefix)) ++prefix;
  std::size_t suffix = 0;
  while (suffix < wasSize - prefix && suffix < nowSize - prefix &&
         same(wasSize - 1 - suffix, nowSize - 1 - suffix)) {
    ++suffix;
  }
  if (prefix == wasSize && prefix == nowSize) {
    open_.reset();
    return;
  }
  auto slice = [](const Formatted& from, std::size_t start, std::size_t end) {
    Formatted part;
    part.text = from.text.substr(start, end - start);
    part.styles.assign(from.styles.begin() + static_cast<std::ptrdiff_t>(start),
                       from.styles.begin() + static_cast<std::ptrdiff_t>(end));
    return part;
  };
  Step step{.offset = static_cast<int>(prefix),
            .before = slice(was, prefix, wasSize - suffix),
            .after = slice(now, prefix, nowSize - suffix),
            .selectionBefore = open_->selectionBefore,
            .selectionAfter = open_->selectionAfter};
  push(undo_, std::move(step));
  baseline_ = std::move(now);
  open_.reset();
}

void InlineStyleHistory::push(std::deque<Step>& stack, Step step) {
  stack.push_back(std::move(step));
  while (stack.size() > kUndoLimit) stack.pop_front();
}

void InlineStyleHistory::replace(int offset, int length, const Formatted& with) {
  if (length > 0) {
    buffer_->erase(buffer_->get_iter_at_offset(offset),
                   buffer_->get_iter_at_offset(offset + length));
  }
  if (with.text.empty()) return;
  std::string text;
  for (char32_t c : with.text) {
    char bytes[6];
    text.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(c, bytes)));
  }
  buffer_->insert(buffer_->get_iter_at_offset(offset), text);
  // The text comes back formatted exactly as it was, whatever typing at
  // that place would have given it.
  const std::size_t size = with.text.size();
  auto iter = [&](std::size_t i) {
    return buffer_->get_iter_at_offset(offset + static_cast<int>(i));
  };
  for (InlineStyle style : kInlineStyles) {
    const auto tag = controller_.tag(style);
    const std::uint8_t bit = bitOf(style);
    buffer_->remove_tag(tag, iter(0), iter(size));
    for (std::size_t i = 0; i < size;) {
      if (!(with.styles[i] & bit)) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < size && (with.styles[j] & bit)) ++j;
      buffer_->apply_tag(tag, iter(i), iter(j));
      i = j;
    }
  }
}

bool InlineStyleHistory::undo() {
  if (replaying_ || inEdit_) return false;
  closeOpen();
  if (undo_.empty()) return false;
  Step step = std::move(undo_.back());
  undo_.pop_back();
  {
    Raised replaying(replaying_);
    replace(step.offset, static_cast<int>(step.after.text.size()), step.before);
    controller_.select(step.selectionBefore);
  }
  cursorMoved_ = false;
  baseline_ = snapshot();
  push(redo_, std::move(step));
  return true;
}

bool InlineStyleHistory::redo() {
  if (replaying_ || inEdit_) return false;
  closeOpen();
  if (redo_.empty()) return false;
  Step step = std::move(redo_.back());
  redo_.pop_back();
  {
    Raised replaying(replaying_);
    replace(step.offset, static_cast<int>(step.before.text.size()), step.after);
    controller_.select(step.selectionAfter);
  }
  cursorMoved_ = false;
  baseline_ = snapshot();
  push(undo_, std::move(step));
  return true;
}

}  // namespace peltrix::editor
