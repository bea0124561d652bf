/*
 * Builds the texts of the research and extend sheets: the default question, the research prompt
 * (the node's context block, then the trimmed question), the conversions between a stored note's
 * HTML and plain text, the two-message request, a change-count label and the check that the chosen
 * model is listed. The functions keep no state of their own; each regex is built once, on the
 * first call of its function.
 */
#include "features/ai_chat/research_note.h"

#include "core/util/regex.h"
#include "core/util/rich_html.h"
#include "core/util/text.h"
#include "features/ai_chat/ai_errors.h"
#include "features/ai_chat/node_ai_context_formatter.h"

namespace peltrix::ai {

std::string researchQuestionFor(std::string_view nodeText) {
  return "Tell me about \"" + std::string(nodeText) + "\"";
}

std::string researchUserPrompt(const std::vector<models::MindMapNode>& sheetNodes,
                               const models::MindMapNode& node, std::string_view question) {
  return NodeAiContextFormatter::buildNodeContextBlock(sheetNodes, node, kResearchContextHeading) +
         "\n\nQuestion: " + util::trim(question);
}

std::string researchNoteToPlainText(std::string_view html) {
  static const util::Regex lineBreak(R"(<br\s*/?>)", util::Regex::kCaseInsensitive);
  static const util::Regex blockEnd(R"(</p>|</div>)", util::Regex::kCaseInsensitive);
  static const util::Regex tag(R"(<[^>]+>)");
  static const util::Regex blankLines(R"(\n{3,})");
  // Line breaks and block ends must become line feeds before the tag pass, which removes every
  // remaining tag; otherwise "<p>a</p><p>b</p>" would collapse to "ab".
  std::string text = lineBreak.replaceAll(html, "\n");
  text = blockEnd.replaceAll(text, "\n\n");
  text = tag.replaceAll(text, "");
  text = util::replaceAll(text, "&nbsp;", " ");
  text = util::replaceAll(text, "&amp;", "&");
  text = util::replaceAll(text, "&lt;", "<");
  text = util::replaceAll(text, "&gt;", ">");
  text = util::replaceAll(text, "&quot;", "\"");
  // Runs after the tag pass because each block end added two feeds: "<p>a</p>\n<p>b</p>" becomes
  // "a\n\n\nb\n\n", cut here to "a\n\nb\n\n" and trimmed to "a\n\nb".
  text = blankLines.replaceAll(text, "\n\n");
  return util::trim(text);
}

std::string researchAnswerToNoteHtml(std::string_view answer) {
  static const util::Regex paragraphBreak(R"(\n\n+)");
  std::vector<std::string> paragraphs;
  std::size_t from = 0;
  const auto emit = [&](std::string_view part) {
    if (util::isBlank(part)) return;
    paragraphs.push_back("<p>" + util::escapeHtmlText(util::trim(part)) + "</p>");
  };
  // Each run of two or more line feeds ends a paragraph, e.g. "A\n\n\nB\nC" gives
  // "<p>A</p>\n<p>B\nC</p>", the single feed staying inside the second paragraph.
  while (auto match = paragraphBreak.search(answer, from)) {
    emit(answer.substr(from, match->begin - from));
    from = match->end;
  }
  // The text after the last break, or the whole answer when there is none; an answer that is blank
  // everywhere produces no paragraphs at all.
  emit(answer.substr(from));
  return util::join(paragraphs, "\n");
}

std::vector<models::ChatMessage> sheetMessages(std::string_view systemMessageId,
                                               std::string systemPrompt, std::string userPrompt) {
  models::ChatMessage system;
  system.id = std::string(systemMessageId);
  system.role = models::MessageRole::system;
  system.content = std::move(systemPrompt);
  system.createdAt = util::DateTime::now();
  return {system, models::ChatMessage::userMessage(std::move(userPrompt))};
}

std::string changeCountText(std::size_t count) {
  // Only a count of exactly one takes the singular, so zero reads "0 changes".
  return std::to_string(count) + (count == 1 ? " change" : " changes");
}

std::optional<std::string> missingModelMessage(const std::string& model,
                                               const std::vector<std::string>& available) {
  if (available.empty()) return std::nullopt;
  for (const std::string& id : available) {
    // Exact, case-sensitive string equality: an id that differs only in case still counts as
    // missing.
    if (id == model) return std::nullopt;
  }
  return "Model \"" + model +
         "\" not found on provider. Available models: " + availableModelsText(available) +
         ". Update Settings -> Model and try again.";
}

}  // namespace peltrix::ai
