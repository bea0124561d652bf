/*
 * Implements the single-field node edit commands. Each subclass keeps the node snapshot it was
 * built from plus its new value, and its withValue(true) returns that snapshot with the one field
 * replaced, while withValue(false) returns the snapshot unchanged. execute() and undo() both go
 * through write(), which turns that node into a whole row with writeNodeRow and records the row as
 * lastWrite. Because undo writes the snapshot and not the row currently stored, undo also
 * overwrites any change made to the node's other fields after the command was built.
 */
#include "features/editor/content_commands.h"

#include <stdexcept>
#include <utility>

#include "core/storage/database.h"

namespace peltrix::editor {

using models::MindMapNode;

NodeContentCommand::NodeContentCommand(DatabaseHandle database, MindMapNode node,
                                       EmbeddingWrite embedding)
    : database_(std::move(database)), node_(std::move(node)), embedding_(embedding) {
  // Rejecting a null handle here lets write() dereference database_ with no further check.
  if (!database_) throw std::invalid_argument("editor command without a database");
}

void NodeContentCommand::execute() {
  // Every execute, redo included, rebuilds from the same snapshot, so repeated execute/undo cycles
  // write identical rows apart from the modification time.
  write(true);
}

void NodeContentCommand::undo() {
  // Undo needs no prior execute: it just rewrites the snapshot as the row.
  write(false);
}

void NodeContentCommand::write(bool newValue) {
  // Cleared before writing so that, if writeNodeRow throws, lastWrite() reports none and the
  // caller reads the map again instead of trusting a stale row.
  lastWrite_.reset();
  NodeRowWrite written;
  // The row comes back with the modification time stamped at write time, which is what callers
  // receive rather than the snapshot's own time.
  written.upserted.push_back(writeNodeRow(*database_, withValue(newValue), embedding_));
  // Only reached after the upsert returned, so lastWrite_ never describes a failed write.
  lastWrite_ = std::move(written);
}

RenameNodeCommand::RenameNodeCommand(DatabaseHandle database, MindMapNode node, std::string newText)
    : NodeContentCommand(std::move(database), std::move(node), EmbeddingWrite::clear),
      newText_(std::move(newText)) {}

MindMapNode RenameNodeCommand::withValue(bool newValue) const {
  MindMapNode result = node_;
  // With newValue false the copy is returned untouched, so undo restores the old text exactly as
  // it was captured.
  if (newValue) result.text = newText_;
  return result;
}

UpdateNoteCommand::UpdateNoteCommand(DatabaseHandle database, MindMapNode node,
                                     std::optional<std::string> newNote)
    : NodeContentCommand(std::move(database), std::move(node), EmbeddingWrite::clear),
      newNote_(std::move(newNote)) {}

MindMapNode UpdateNoteCommand::withValue(bool newValue) const {
  MindMapNode result = node_;
  // The optional is assigned as a whole: a nullopt new note removes the note rather than keeping
  // the old one.
  if (newValue) result.noteHtml = newNote_;
  return result;
}

UpdateDetailCommand::UpdateDetailCommand(DatabaseHandle database, MindMapNode node,
                                         std::optional<std::string> newDetail)
    : NodeContentCommand(std::move(database), std::move(node), EmbeddingWrite::clear),
      newDetail_(std::move(newDetail)) {}

MindMapNode UpdateDetailCommand::withValue(bool newValue) const {
  MindMapNode result = node_;
  if (newValue) result.detailHtml = newDetail_;
  return result;
}

// Example: old "<p>a</p>" and text "b" give "<p>a</p><p>b</p>"; old nullopt or "" gives
// "<p>b</p>".
std::string appendParagraph(const std::optional<std::string>& old, const std::string& text) {
  std::string paragraph = "<p>" + text + "</p>";
  if (old && !old->empty()) return *old + paragraph;
  return paragraph;
}

AppendDetailCommand::AppendDetailCommand(DatabaseHandle database, MindMapNode node,
                                         std::string text)
    : NodeContentCommand(std::move(database), std::move(node), EmbeddingWrite::clear),
      text_(std::move(text)) {}

MindMapNode AppendDetailCommand::withValue(bool newValue) const {
  MindMapNode result = node_;
  // Appends to the snapshot's detail, not the stored one: two appends built from the same snapshot
  // would each write only their own paragraph, so a second one must be built from the first's
  // nodeAfter().
  if (newValue) result.detailHtml = appendParagraph(node_.detailHtml, text_);
  return result;
}

AppendNoteCommand::AppendNoteCommand(DatabaseHandle database, MindMapNode node, std::string text)
    : NodeContentCommand(std::move(database), std::move(node), EmbeddingWrite::clear),
      text_(std::move(text)) {}

MindMapNode AppendNoteCommand::withValue(bool newValue) const {
  MindMapNode result = node_;
  // Same snapshot rule as the detail append: chain several appends through nodeAfter().
  if (newValue) result.noteHtml = appendParagraph(node_.noteHtml, text_);
  return result;
}

SetLinkCommand::SetLinkCommand(DatabaseHandle database, MindMapNode node,
                               std::optional<std::string> newLink)
    : NodeContentCommand(std::move(database), std::move(node), EmbeddingWrite::keep),
      newLink_(std::move(newLink)) {}

MindMapNode SetLinkCommand::withValue(bool newValue) const {
  MindMapNode result = node_;
  if (newValue) result.link = newLink_;
  return result;
}

UpdateTagsCommand::UpdateTagsCommand(DatabaseHandle database, MindMapNode node,
                                     std::vector<std::string> newTags)
    : NodeContentCommand(std::move(database), std::move(node), EmbeddingWrite::keep),
      newTags_(std::move(newTags)) {}

MindMapNode UpdateTagsCommand::withValue(bool newValue) const {
  MindMapNode result = node_;
  // Replaces the whole tag list; nothing is merged with the existing tags.
  if (newValue) result.tags = newTags_;
  return result;
}

UpdateAttributesCommand::UpdateAttributesCommand(DatabaseHandle database, MindMapNode node,
                                                 std::vector<models::NodeAttribute> newAttributes)
    : NodeContentCommand(std::move(database), std::move(node), EmbeddingWrite::keep),
      newAttributes_(std::move(newAttributes)) {}

MindMapNode UpdateAttributesCommand::withValue(bool newValue) const {
  MindMapNode result = node_;
  if (newValue) result.attributes = newAttributes_;
  return result;
}

UpdateIconsCommand::UpdateIconsCommand(DatabaseHandle database, MindMapNode node,
                                       std::vector<std::string> newIcons)
    : NodeContentCommand(std::move(database), std::move(node), EmbeddingWrite::keep),
      newIcons_(std::move(newIcons)) {}

MindMapNode UpdateIconsCommand::withValue(bool newValue) const {
  MindMapNode result = node_;
  if (newValue) result.icons = newIcons_;
  return result;
}

ToggleCollapseCommand::ToggleCollapseCommand(DatabaseHandle database, MindMapNode node)
    : NodeContentCommand(std::move(database), std::move(node), EmbeddingWrite::keep) {}

// Reads the snapshot, which never changes, so the label stays the same before and after execute: a
// snapshot with collapsed true is always "Expand node".
std::string ToggleCollapseCommand::description() const {
  return node_.collapsed ? "Expand node" : "Collapse node";
}

MindMapNode ToggleCollapseCommand::withValue(bool newValue) const {
  MindMapNode result = node_;
  // Flips relative to the snapshot, not the stored row, so a redo writes the same flipped value
  // again instead of toggling back.
  if (newValue) result.collapsed = !node_.collapsed;
  return result;
}

RestyleNodeCommand::RestyleNodeCommand(DatabaseHandle database, MindMapNode node,
                                       models::NodeStyle newStyle)
    : NodeContentCommand(std::move(database), std::move(node), EmbeddingWrite::keep),
      newStyle_(std::move(newStyle)) {}

MindMapNode RestyleNodeCommand::withValue(bool newValue) const {
  MindMapNode result = node_;
  if (newValue) result.style = newStyle_;
  return result;
}

}  // namespace peltrix::editor
