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
  touched_.reset();
  grown_ = 0;
}

InlineStyleHistory::Formatted InlineStyleHistory::snapshot(int start, int end) const {
  Formatted formatted;
  Gtk::TextIter at = buffer_->get_iter_at_offset(start);
  const Gtk::TextIter stop = end < 0 ? buffer_->end() : buffer_->get_iter_at_offset(end);
  formatted.text.reserve(static_cast<std::size_t>(stop.get_offset() - at.get_offset()));
  // Between two toggles of any tag every character is formatted alike.
  while (at < stop) {
    Gtk::TextIter next = at;
    if (!next.forward_to_tag_toggle(Glib::RefPtr<Gtk::TextTag>()) || next > stop) next = stop;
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
  // A change that starts a new step closes the last one first, so it is
  // tracked only after that.
  startStep(change);
  track(change);
}

void InlineStyleHistory::track(const Change& change) {
  const int length = change.end - change.start;
  if (change.what == Change::insert) {
    // Offsets after the insertion: it spans [start, end).
    if (!touched_) {
      touched_ = Touched{change.start, change.end};
    } else {
      touched_->end = change.start <= touched_->end ? touched_->end + length : change.end;
      touched_->start = std::min(touched_->start, change.start);
    }
    grown_ += length;
  } else if (change.what == Change::erase) {
    // Offsets after the deletion: it leaves a point at start.
    if (!touched_) {
      touched_ = Touched{change.start, change.start};
    } else {
      touched_->end = change.end <= touched_->end ? touched_->end - length : change.start;
      touched_->start = std::min(touched_->start, change.start);
    }
    grown_ -= length;
  } else if (!touched_) {
    touched_ = Touched{change.start, change.end};
  } else {
    touched_->start = std::min(touched_->start, change.start);
    touched_->end = std::max(touched_->end, change.end);
  }
}

void InlineStyleHistory::startStep(const Change& change) {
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
  const std::optional<Touched> touched = std::exchange(touched_, std::nullopt);
  const int grown = std::exchange(grown_, 0);
  if (!touched) {
    open_.reset();
    return;
  }
  Formatted& was = baseline_;
  // The stretch the step touched, as the buffer holds it now and as it was.
  // Should the record of it not add up with the buffer, the whole text is
  // compared instead.
  const long long length = buffer_->get_char_count();
  const bool addsUp = 0 <= touched->start && touched->start <= touched->end &&
                      touched->end <= length &&
                      static_cast<long long>(was.text.size()) + grown == length &&
                      touched->end - grown <= static_cast<long long>(was.text.size()) &&
                      touched->start <= touched->end - grown;
  const std::size_t start = addsUp ? static_cast<std::size_t>(touched->start) : 0;
  const Formatted now = addsUp ? snapshot(touched->start, touched->end) : snapshot();
  const std::size_t wasEnd =
      addsUp ? static_cast<std::size_t>(touched->end - grown) : was.text.size();
  auto same = [&](std::size_t i, std::size_t j) {
    return was.text[start + i] == now.text[j] && was.styles[start + i] == now.styles[j];
  };
  // Only the stretch between what is alike at both ends is kept.
  const std::size_t wasSize = wasEnd - start;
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
  auto slice = [](const Formatted& from, std::size_t begin, std::size_t end) {
    Formatted part;
    part.text = from.text.substr(begin, end - begin);
    part.styles.assign(from.styles.begin() + static_cast<std::ptrdiff_t>(begin),
                       from.styles.begin() + static_cast<std::ptrdiff_t>(end));
    return part;
  };
  Step step{.offset = static_cast<int>(start + prefix),
            .before = slice(was, start + prefix, wasEnd - suffix),
            .after = slice(now, prefix, nowSize - suffix),
            .selectionBefore = open_->selectionBefore,
            .selectionAfter = open_->selectionAfter};
  // The baseline becomes the buffer as it is now, by swapping in the stretch.
  was.text.replace(start, wasSize, now.text);
  was.styles.erase(was.styles.begin() + static_cast<std::ptrdiff_t>(start),
                   was.styles.begin() + static_cast<std::ptrdiff_t>(wasEnd));
  was.styles.insert(was.styles.begin() + static_cast<std::ptrdiff_t>(start), now.styles.begin(),
                    now.styles.end());
  push(undo_, std::move(step));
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
  return replay(undo_, redo_, true);
}

bool InlineStyleHistory::redo() {
  return replay(redo_, undo_, false);
}

bool InlineStyleHistory::replay(std::deque<Step>& from, std::deque<Step>& to, bool back) {
  if (replaying_ || inEdit_) return false;
  closeOpen();
  if (from.empty()) return false;
  Step step = std::move(from.back());
  from.pop_back();
  {
    Raised replaying(replaying_);
    const Formatted& gone = back ? step.after : step.before;
    replace(step.offset, static_cast<int>(gone.text.size()), back ? step.before : step.after);
    controller_.select(back ? step.selectionBefore : step.selectionAfter);
  }
  cursorMoved_ = false;
  baseline_ = snapshot();
  push(to, std::move(step));
  return true;
}

}  // namespace peltrix::editor
