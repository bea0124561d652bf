// Commands that change one field of one node: text, note, detail, link,
// tags, attributes, icons, collapsed flag, style, and the AI appends to the
// detail or the note. Each rewrites the whole row from the node snapshot it
// was built from, with that one field set to the new value (execute) or the
// old value (undo).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/models/mindmap_node.h"
#include "core/models/mindmap_support.h"
#include "core/models/styles.h"
#include "features/editor/editor_command.h"
#include "features/editor/node_rows.h"

namespace peltrix::editor {

// Shared row rewrite of the content commands.
class NodeContentCommand : public EditorCommand {
 public:
  void execute() override;
  void undo() override;
  std::optional<NodeRowWrite> lastWrite() const override { return lastWrite_; }

  // The node as it was when the command was built.
  const models::MindMapNode& node() const { return node_; }
  const std::string& nodeId() const { return node_.id; }
  // The node as execute() leaves it (modification time aside); callers that
  // build several commands for one node build each from the previous result.
  models::MindMapNode nodeAfter() const { return withValue(true); }

 protected:
  NodeContentCommand(DatabaseHandle database, models::MindMapNode node, EmbeddingWrite embedding);

  // The snapshot with the command's field holding the new value (true) or
  // the old one (false).
  virtual models::MindMapNode withValue(bool newValue) const = 0;

  DatabaseHandle database_;
  models::MindMapNode node_;
  EmbeddingWrite embedding_;

 private:
  void write(bool newValue);
  std::optional<NodeRowWrite> lastWrite_;
};

class RenameNodeCommand : public NodeContentCommand {
 public:
  RenameNodeCommand(DatabaseHandle database, models::MindMapNode node, std::string newText);
  std::string description() const override { return "Rename node"; }
  const std::string& newText() const { return newText_; }
  const std::string& oldText() const { return node_.text; }

 private:
  models::MindMapNode withValue(bool newValue) const override;
  std::string newText_;
};

class UpdateNoteCommand : public NodeContentCommand {
 public:
  UpdateNoteCommand(DatabaseHandle database, models::MindMapNode node,
                    std::optional<std::string> newNote);
  std::string description() const override { return "Update note"; }

 private:
  models::MindMapNode withValue(bool newValue) const override;
  std::optional<std::string> newNote_;
};

class UpdateDetailCommand : public NodeContentCommand {
 public:
  UpdateDetailCommand(DatabaseHandle database, models::MindMapNode node,
                      std::optional<std::string> newDetail);
  std::string description() const override { return "Update detail"; }

 private:
  models::MindMapNode withValue(bool newValue) const override;
  std::optional<std::string> newDetail_;
};

// `old` + "<p>" + text + "</p>", or the paragraph alone when `old` is none
// or empty. The text goes in as given.
std::string appendParagraph(const std::optional<std::string>& old, const std::string& text);

class AppendDetailCommand : public NodeContentCommand {
 public:
  AppendDetailCommand(DatabaseHandle database, models::MindMapNode node, std::string text);
  std::string description() const override { return "Append AI detail"; }
  const std::string& text() const { return text_; }

 private:
  models::MindMapNode withValue(bool newValue) const override;
  std::string text_;
};

class AppendNoteCommand : public NodeContentCommand {
 public:
  AppendNoteCommand(DatabaseHandle database, models::MindMapNode node, std::string text);
  std::string description() const override { return "Append AI note"; }
  const std::string& text() const { return text_; }

 private:
  models::MindMapNode withValue(bool newValue) const override;
  std::string text_;
};

class SetLinkCommand : public NodeContentCommand {
 public:
  SetLinkCommand(DatabaseHandle database, models::MindMapNode node,
                 std::optional<std::string> newLink);
  std::string description() const override { return "Set link"; }

 private:
  models::MindMapNode withValue(bool newValue) const override;
  std::optional<std::string> newLink_;
};

class UpdateTagsCommand : public NodeContentCommand {
 public:
  UpdateTagsCommand(DatabaseHandle database, models::MindMapNode node,
                    std::vector<std::string> newTags);
  std::string description() const override { return "Update tags"; }

 private:
  models::MindMapNode withValue(bool newValue) const override;
  std::vector<std::string> newTags_;
};

class UpdateAttributesCommand : public NodeContentCommand {
 public:
  UpdateAttributesCommand(DatabaseHandle database, models::MindMapNode node,
                          std::vector<models::NodeAttribute> newAttributes);
  std::string description() const override { return "Update attributes"; }

 private:
  models::MindMapNode withValue(bool newValue) const override;
  std::vector<models::NodeAttribute> newAttributes_;
};

class UpdateIconsCommand : public NodeContentCommand {
 public:
  UpdateIconsCommand(DatabaseHandle database, models::MindMapNode node,
                     std::vector<std::string> newIcons);
  std::string description() const override { return "Update icons"; }

 private:
  models::MindMapNode withValue(bool newValue) const override;
  std::vector<std::string> newIcons_;
};

// Flips the snapshot's collapsed flag; undo writes the snapshot's flag.
class ToggleCollapseCommand : public NodeContentCommand {
 public:
  ToggleCollapseCommand(DatabaseHandle database, models::MindMapNode node);
  std::string description() const override;

 private:
  models::MindMapNode withValue(bool newValue) const override;
};

class RestyleNodeCommand : public NodeContentCommand {
 public:
  RestyleNodeCommand(DatabaseHandle database, models::MindMapNode node, models::NodeStyle newStyle);
  std::string description() const override { return "Restyle node"; }

 private:
  models::MindMapNode withValue(bool newValue) const override;
  models::NodeStyle newStyle_;
};

}  // namespace peltrix::editor
