// The chats with the AI assistant: one thread per map and one per node, kept
// in the database so that they survive restarts, plus one unsaved "global"
// thread. A ChatNotifier holds the state of one thread, builds each request
// (system prompt with the map or node context, the whole thread, the new
// question), streams the reply into the last message and stores the
// exchange. ChatThreads keeps one notifier per thread key, so a thread's state
// outlives the screen that shows it.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/models/chat_message.h"
#include "core/models/mindmap.h"
#include "core/models/mindmap_node.h"
#include "core/state/main_thread.h"
#include "core/state/state_holder.h"
#include "core/storage/database.h"
#include "features/ai_chat/ai_service.h"
#include "features/ai_chat/ai_settings.h"
#include "features/ai_chat/worker_stream.h"

namespace peltrix::ai {

inline constexpr const char* kChatSettingsLoading = "Loading settings, please wait...";
inline constexpr const char* kChatNotConfigured =
    "API key not configured — open Settings to add one.";
// What a reply that failed before any text arrived shows in place of it.
inline constexpr const char* kChatFailurePrefix = "⚠ ";
// The model name of a reply when the settings name none.
inline constexpr const char* kUnknownModel = "unknown";

struct ChatState {
  // The thread, oldest first.
  std::vector<models::ChatMessage> messages;
  // A reply is being received.
  bool isGenerating = false;
  // The last failure, shown as a banner; cleared by every change that does
  // not set it.
  std::optional<std::string> error;
  std::optional<std::string> lastSystemPrompt;
  std::optional<std::string> lastUserPrompt;
  // The last reply was stopped or failed, so asking again makes sense.
  bool canRetry = false;

  bool operator==(const ChatState&) const = default;
};

// What a request is about: the map and node shown, and the nodes of the
// sheet on screen (the node context walks them).
struct ChatContext {
  std::optional<std::string> mapId;
  std::shared_ptr<const models::MindMap> map;
  std::optional<models::MindMapNode> node;
  std::vector<models::MindMapNode> nodes;
};

// "node:<id>" with a node, else "map:<id>" with a map id, else "global".
std::string chatKey(const std::optional<std::string>& mapId,
                    const std::optional<std::string>& nodeId);

// The server lists models but not the configured one; the message names the
// ones it has.
class ChatModelNotFoundException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ChatDependencies {
  // The current database; every call may return another one after a lock.
  std::function<std::shared_ptr<storage::AppDatabase>()> database;
  // The AI settings as they are now.
  std::function<AiSettings()> settings;
  // Must outlive the notifier and every stream it starts.
  const AiService* service = nullptr;
  state::Executor* mainThread = nullptr;
  // Pieces arriving faster than this are shown together, so a fast model
  // causes at most one update of the thread per interval.
  std::chrono::milliseconds publishInterval{33};
};

class ChatNotifier : public state::StateHolder<ChatState> {
 public:
  explicit ChatNotifier(ChatDependencies deps);
  ~ChatNotifier() override;

  // Read the stored map (node) thread unless it is the one loaded already.
  // Database failures propagate.
  void loadMapThread(const std::string& mapId);
  void loadNodeThread(const std::string& mapId, const std::string& nodeId);

  // Asks the model. Does nothing while a reply is coming or for blank text.
  // The network work runs on a worker; the reply streams into the last
  // message on the main thread.
  void send(const std::string& text, const ChatContext& context);
  // Stops the reply being received and keeps (and stores) what came so far.
  void stop();
  // Asks again for the reply to the last question after a stop or a
  // failure: the reply that ended badly is removed (also from the database)
  // and a new one streams in its place.
  void retry(const ChatContext& context);

  // Deletes this thread's stored messages and starts afresh.
  void clear(const std::optional<std::string>& mapId, const std::optional<std::string>& nodeId);
  // Replaces only the HTML of a message; its text, which later requests
  // send, stays.
  void editMessageHtml(const std::string& messageId, const std::optional<std::string>& html,
                       const std::optional<std::string>& mapId,
                       const std::optional<std::string>& nodeId);
  void deleteMessage(const std::string& messageId, const std::optional<std::string>& mapId,
                     const std::optional<std::string>& nodeId);

  // Drops a reply being received without storing anything: the database it
  // belongs to has gone away.
  void abandon();

 private:
  struct Exchange;

  void startReply(const ChatContext& context, std::vector<models::ChatMessage> history,
                  std::optional<models::ChatMessage> question);
  void onPiece(const std::string& piece);
  void finish(std::optional<std::string> failure, bool stopped);
  void store(const Exchange& exchange, const std::optional<models::ChatMessage>& reply);
  void replaceLast(const models::ChatMessage& message);

  ChatDependencies deps_;
  std::optional<std::string> loadedMapId_;
  std::optional<std::string> loadedNodeId_;
  StreamHandle stream_;
  std::unique_ptr<Exchange> exchange_;
};

// One notifier per thread key, created on first use and kept until clear().
class ChatThreads {
 public:
  // `mainThread` must outlive the threads; the service is owned here.
  ChatThreads(std::function<std::shared_ptr<storage::AppDatabase>()> database,
              std::function<AiSettings()> settings, state::Executor& mainThread,
              AiServiceOptions options = {});
  ~ChatThreads();

  std::shared_ptr<ChatNotifier> operator()(const std::string& key);
  bool contains(const std::string& key) const { return threads_.count(key) > 0; }
  // Stops every reply and forgets every thread (the database went away).
  void clear();

 private:
  std::function<std::shared_ptr<storage::AppDatabase>()> database_;
  std::function<AiSettings()> settings_;
  state::Executor& mainThread_;
  AiService service_;
  std::map<std::string, std::shared_ptr<ChatNotifier>> threads_;
};

}  // namespace peltrix::ai
