// One message of a map chat or a node chat with the AI assistant.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/models/change.h"
#include "core/models/enums.h"
#include "core/util/date_time.h"

namespace peltrix::models {

struct ChatMessageChanges {
  Change<std::string> content{};
  Change<bool> isStreaming{};
};

struct ChatMessage {
  std::string id;
  MessageRole role = MessageRole::user;
  // Markdown for assistant replies.
  std::string content;
  // An HTML rendering stored with the message.
  std::optional<std::string> contentHtml;
  util::DateTime createdAt;
  // True while an assistant reply is still arriving.
  bool isStreaming = false;
  // The model that wrote an assistant reply.
  std::optional<std::string> modelName;

  // A finished user message with a fresh identifier, created now.
  static ChatMessage userMessage(std::string content);
  // An empty assistant reply that is about to stream in.
  static ChatMessage assistantMessage(std::string modelName);

  // Only the content and the streaming flag change in a copy.
  ChatMessage copyWith(const ChatMessageChanges& changes) const;

  // {"role": ..., "content": ...} as sent to a chat-completions service.
  nlohmann::ordered_json toApiJson() const;

  bool operator==(const ChatMessage&) const = default;
};

}  // namespace peltrix::models
