// The document of the inline rich-text editor: a text buffer whose formatting
// (bold, italic, underline, strikethrough, highlight) is held by tags, with
// the style that typing at the cursor will get, and the conversions to and
// from the stored HTML fragment. Positions are character offsets.
#pragma once

#include <gtkmm/textbuffer.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/util/rich_html.h"

namespace peltrix::editor {

enum class InlineStyle { bold, italic, underline, strike, highlight };
inline constexpr std::array<InlineStyle, 5> kInlineStyles{
    InlineStyle::bold, InlineStyle::italic, InlineStyle::underline, InlineStyle::strike,
    InlineStyle::highlight};

// Character offsets [start, end); start == end is a cursor.
struct TextRange {
  int start = 0;
  int end = 0;
  bool collapsed() const { return start == end; }
  bool operator==(const TextRange&) const = default;
};

class InlineStyleController {
 public:
  // Opens the fragment (none or blank: an empty document; a fragment that
  // cannot be read: an empty document too).
  explicit InlineStyleController(const std::optional<std::string>& html = std::nullopt);
  ~InlineStyleController();
  InlineStyleController(const InlineStyleController&) = delete;
  InlineStyleController& operator=(const InlineStyleController&) = delete;

  Glib::RefPtr<Gtk::TextBuffer> buffer() const { return buffer_; }

  // Replaces the whole content; the cursor goes to the end and no style is
  // pending. Not a user edit: nothing is restyled on the way in. Empty lines
  // at the end are not kept (the stored form drops them as well).
  void setDocument(const util::RichDocument& document);
  void setHtml(const std::optional<std::string>& html);
  util::RichDocument document() const;
  // The stored form, or none when the editor holds nothing but blank lines.
  std::optional<std::string> toHtml() const;
  // The text, trimmed.
  std::string plainText() const;
  void clear();
  // The length in characters (without the document's closing line break).
  int length() const;

  TextRange selection() const;
  void select(TextRange range);

  // Whether the style is on at the selection: over a range, only when it
  // covers all of it; at a cursor, whether typing there will get it.
  bool isActive(InlineStyle style) const;
  // Sets or clears the style over the range; over a cursor it changes only
  // the style that typing there will get.
  void setStyle(InlineStyle style, bool on, TextRange range);
  // Flips the style at the current selection.
  void toggle(InlineStyle style);

  // Any change of text, formatting, selection or pending style.
  sigc::signal<void()>& signalChanged() { return changed_; }
  // Changes of the text only.
  sigc::signal<void()>& signalTextChanged() { return textChanged_; }
  // A document was loaded (setDocument, setHtml, clear); while it goes in,
  // loading() holds.
  sigc::signal<void()>& signalLoaded() { return loaded_; }
  bool loading() const { return loading_; }

  Glib::RefPtr<Gtk::TextTag> tag(InlineStyle style) const;

 private:
  bool coversRange(const Glib::RefPtr<Gtk::TextTag>& tag, const Gtk::TextIter& start,
                   const Gtk::TextIter& end) const;
  // Typing continues the style of the character before the cursor.
  void resetPendingFromCursor();
  void onInsert(const Gtk::TextIter& end, const Glib::ustring& text, int bytes);

  Glib::RefPtr<Gtk::TextBuffer> buffer_;
  std::array<Glib::RefPtr<Gtk::TextTag>, kInlineStyles.size()> tags_;
  std::array<bool, kInlineStyles.size()> pending_{};
  // Loads and tag fix-ups are not typing.
  int quiet_ = 0;
  bool loading_ = false;
  sigc::signal<void()> changed_;
  sigc::signal<void()> textChanged_;
  sigc::signal<void()> loaded_;
  std::vector<sigc::connection> connections_;
};

}  // namespace peltrix::editor
