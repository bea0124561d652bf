// Undo and redo for the inline rich-text editor. GTK 3's text buffer keeps
// no history, so this one watches the buffer of an InlineStyleController and
// records what each step changed: the changed stretch of text with the
// formatting of every character, before and after, and the selection on
// either side. Undo puts the stretch back exactly as it was.
//
// Steps group as a user expects of a text editor:
// - characters typed one after another at the cursor form one step; a space
//   or line break typed after a word starts the next one, so a sentence is
//   undone word by word;
// - single-character deletions (Backspace, Delete) in a row form one step;
// - a paste, a cut, the deletion of a selection and every formatting change
//   are a step each; typing over a selection is one step with what follows;
// - a cursor moved by click or key, or a pause of a second or more, ends the
//   step being typed: what was typed after stopping to think is undone apart
//   from what came before, even in the middle of a word.
// A new edit after an undo drops what could be redone. The history keeps at
// most kUndoLimit steps, the oldest go first. Loading a document into the
// controller (construction, setHtml, clear) is not a step: it forgets the
// history.
#pragma once

#include <gtkmm/textbuffer.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/editor/ui/inline_style_controller.h"

namespace peltrix::editor {

inline constexpr std::size_t kUndoLimit = 200;

class InlineStyleHistory {
 public:
  // The controller must outlive the history.
  explicit InlineStyleHistory(InlineStyleController& controller);
  ~InlineStyleHistory();
  InlineStyleHistory(const InlineStyleHistory&) = delete;
  InlineStyleHistory& operator=(const InlineStyleHistory&) = delete;

  bool canUndo() const;
  bool canRedo() const { return !redo_.empty(); }
  // Whether a step was taken.
  bool undo();
  bool redo();
  // Forgets every step; what the buffer holds now is where undo stops.
  void reset();

  // The next insertion is a paste (the clipboard may answer later).
  void expectPaste() { pasteExpected_ = true; }
  // A key went down: a paste still expected did not come.
  void keyPressed() { pasteExpected_ = false; }

  // Microseconds of a monotonic clock; tests move time on their own.
  void setClock(std::function<std::int64_t()> clock) { clock_ = std::move(clock); }

 private:
  // Text with the formatting of each character (one bit per InlineStyle).
  struct Formatted {
    std::u32string text;
    std::vector<std::uint8_t> styles;
  };
  struct Step {
    int offset = 0;
    Formatted before;
    Formatted after;
    TextRange selectionBefore;
    TextRange selectionAfter;
  };
  enum class Kind { typing, deleting, other };
  // The step still growing: its start was recorded in baseline_.
  struct OpenStep {
    Kind kind = Kind::other;
    TextRange selectionBefore;
    TextRange selectionAfter;
    // Typing: where the next character must go; deleting: where the last
    // deletion started.
    int position = 0;
    bool lastTypedWord = false;
    std::int64_t lastTime = 0;
  };
  struct Change {
    enum { insert, erase, format } what = format;
    int start = 0;
    int end = 0;
    Glib::ustring text;
  };

  // The buffer's characters in [start, end) with their formatting; the
  // whole buffer without arguments.
  Formatted snapshot(int start = 0, int end = -1) const;
  void onChange(const Change& change);
  void startStep(const Change& change);
  void track(const Change& change);
  void leave();
  void finishEdit();
  void closeOpen();
  void replace(int offset, int length, const Formatted& with);
  void push(std::deque<Step>& stack, Step step);
  // Takes the newest step of `from` back (undo) or again (redo) and moves it
  // to `to`.
  bool replay(std::deque<Step>& from, std::deque<Step>& to, bool back);

  InlineStyleController& controller_;
  Glib::RefPtr<Gtk::TextBuffer> buffer_;
  std::vector<sigc::connection> connections_;
  std::function<std::int64_t()> clock_;

  // The buffer as it was when the open step began (or now, without one).
  Formatted baseline_;
  // What the open step has touched, in today's offsets, and how much longer
  // the buffer has grown since baseline_: a step is read back from the buffer
  // over this stretch only, so closing one costs the size of the edit, not of
  // the text.
  struct Touched {
    int start = 0;
    int end = 0;
  };
  std::optional<Touched> touched_;
  int grown_ = 0;
  std::optional<OpenStep> open_;
  std::deque<Step> undo_;
  std::deque<Step> redo_;

  // Nesting of user actions and of change signals: an edit ends when both
  // are back to zero.
  int actionDepth_ = 0;
  int signalDepth_ = 0;
  bool inEdit_ = false;
  bool replaying_ = false;
  bool cursorMoved_ = false;
  bool pasteExpected_ = false;
};

}  // namespace peltrix::editor
