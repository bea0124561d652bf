// The fixed prompts and the text rules of the two sheets that put the model
// to work on a map without a conversation: the research sheet (one question
// about a node, the answer kept as its note) and the extend sheets (the
// model proposes map edits for a node or the whole map).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/chat_message.h"
#include "core/models/mindmap_node.h"

namespace peltrix::ai {

inline constexpr const char* kResearchSystemMessageId = "sys-research";
inline constexpr const char* kExtendSystemMessageId = "sys-extend";

inline constexpr const char* kResearchSystemPrompt =
    "You are a knowledgeable assistant. Provide a concise, factual explanation suitable for a "
    "mind map note. Plain text only \u2014 no markdown, no bullet symbols, no headers.";
inline constexpr const char* kResearchContextHeading = "Node context (root -> selected)";

inline constexpr const char* kNodeExtendUserPrompt =
    "Expand this node with comprehensive knowledge. Add child nodes for key subtopics, provide a "
    "concise factual definition as the node detail, and include a research note with key facts, "
    "context, and relevant insights.";
inline constexpr const char* kMapExtendUserPrompt =
    "Expand this mind map with comprehensive knowledge. Add child nodes for key subtopics under "
    "relevant parent nodes, provide concise factual definitions as node details, and include "
    "research notes with key facts, context, and relevant insights.";

inline constexpr const char* kSettingsLoadingMessage = "Loading settings, please wait...";
inline constexpr const char* kNotConfiguredMessage = "AI not configured \u2014 open Settings.";

// What the question field holds when the sheet opens: Tell me about "<text>".
std::string researchQuestionFor(std::string_view nodeText);

// The research request's user message: the node's context block (its
// lineage, siblings and children within `sheetNodes`), then the trimmed
// question.
std::string researchUserPrompt(const std::vector<models::MindMapNode>& sheetNodes,
                               const models::MindMapNode& node, std::string_view question);

// A stored note as the plain text the sheet shows and compares: line breaks
// and paragraph ends become line feeds, tags go, the common entities are
// decoded, at most one blank line remains between paragraphs, trimmed.
std::string researchNoteToPlainText(std::string_view html);

// The answer as note HTML: one <p> per paragraph (paragraphs are separated by
// blank lines; single line feeds stay inside a paragraph), blank paragraphs
// dropped. Each paragraph's text is escaped, so an answer that talks about
// HTML cannot inject markup into the note.
std::string researchAnswerToNoteHtml(std::string_view answer);

// The two messages of one request: the system message with its fixed id,
// then the user message.
std::vector<models::ChatMessage> sheetMessages(std::string_view systemMessageId,
                                               std::string systemPrompt, std::string userPrompt);

// "1 change", "3 changes".
std::string changeCountText(std::size_t count);

// The sheet's model is reachable: none when the server listed nothing (it
// may not list models at all) or lists `model` exactly; otherwise the
// message that names the models it has.
std::optional<std::string> missingModelMessage(const std::string& model,
                                               const std::vector<std::string>& available);

}  // namespace peltrix::ai
