/*
 * Builds chat messages with a fresh UUIDv4 identifier and the current time, copies them with
 * selected fields replaced, and turns them into the role-and-content object sent to a chat
 * service.
 */
#include "core/models/chat_message.h"

#include "core/util/uuid.h"

namespace peltrix::models {

ChatMessage ChatMessage::userMessage(std::string content) {
  ChatMessage message;
  message.id = util::uuidV4();
  message.role = MessageRole::user;
  message.content = std::move(content);
  message.createdAt = util::DateTime::now();
  return message;
}

ChatMessage ChatMessage::assistantMessage(std::string modelName) {
  ChatMessage message;
  message.id = util::uuidV4();
  message.role = MessageRole::assistant;
  message.createdAt = util::DateTime::now();
  // Content stays empty until a copyWith sets it.
  message.isStreaming = true;
  message.modelName = std::move(modelName);
  return message;
}

ChatMessage ChatMessage::copyWith(const ChatMessageChanges& changes) const {
  // An unset Change leaves its field alone; id, role and createdAt always carry over.
  ChatMessage copy = *this;
  changes.content.applyTo(copy.content);
  changes.isStreaming.applyTo(copy.isStreaming);
  return copy;
}

nlohmann::ordered_json ChatMessage::toApiJson() const {
  // Only role and content are sent; the HTML, model name and timestamp are not.
  return nlohmann::ordered_json{{"role", toName(role)}, {"content", content}};
}

}  // namespace peltrix::models
