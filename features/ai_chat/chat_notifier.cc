/*
 * Keeps the state of the AI chat threads and carries each reply from the network to the screen and
 * the database. A request starts in send or retry, and both go through startReply. startReply
 * builds the request, appends an empty assistant message, records an Exchange and starts a worker.
 * The worker checks the model list and streams pieces through a PieceBatcher. On the main thread
 * onPiece grows the last message. finish, reached from the stream's done or error callback or from
 * stop, settles the reply and stores the question and reply. The exchange_ pointer ties these
 * steps together: once finish, clear or abandon resets it, later pieces and callbacks are ignored.
 */
#include "features/ai_chat/chat_notifier.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "core/models/enums.h"
#include "core/util/errors.h"
#include "core/util/text.h"
#include "features/ai_chat/ai_errors.h"
#include "features/ai_chat/models/curated_model.h"

namespace peltrix::ai {

namespace {

using models::ChatMessage;
using models::MessageRole;

// Collects the pieces a worker receives and hands them on at most once per
// interval, from a thread of its own, so that a slow piece is not held back
// until the next one arrives.
class PieceBatcher {
 public:
  // The flusher thread starts in the last initializer because flusher_ is declared last. run()
  // reads every other member, so flusher_ must stay declared after them. `emit` is held by
  // reference and must outlive the batcher.
  PieceBatcher(const std::function<void(std::string)>& emit, std::chrono::milliseconds interval)
      : emit_(emit), interval_(interval), flusher_([this] { run(); }) {}
  ~PieceBatcher() { finish(); }

  void add(const std::string& piece) {
    std::lock_guard lock(mutex_);
    // Pieces only accumulate here and nothing is emitted from the caller's thread. This waits
    // while the flusher is emitting under the lock.
    pending_ += piece;
  }

  // Stops the flusher and hands on what is left; idempotent.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      // A second call returns here, because the first call has already joined the flusher.
      if (done_) return;
      done_ = true;
    }
    wake_.notify_all();
    // After the join no other thread touches pending_, so the final emit needs no lock.
    flusher_.join();
    if (!pending_.empty()) emit_(std::exchange(pending_, {}));
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (!done_) {
      // Wakes after one interval, or as soon as finish sets done_. With 33 ms and a piece every 5
      // ms, about six or seven pieces go out as one string.
      wake_.wait_for(lock, interval_, [this] { return done_; });
      // Once finished, the remaining text is left for finish() to hand on.
      if (done_) break;
      // Emitted under the lock: the last flush in finish() comes after it.
      if (!pending_.empty()) emit_(std::exchange(pending_, {}));
    }
  }

  const std::function<void(std::string)>& emit_;
  std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string pending_;
  bool done_ = false;
  std::thread flusher_;
};

// The text becomes the what() of ChatModelNotFoundException, which chatFailureText shows
// unchanged.
std::string modelNotFoundMessage(const std::string& model, const std::vector<std::string>& ids) {
  return "Model \"" + model +
         "\" not found on provider. Available models: " + availableModelsText(ids) +
         ". Update Settings -> Model and try again.";
}

// Rethrowing is how the type is tested. A model-not-found error keeps its own message, and every
// other error goes to friendlyAiError.
std::string chatFailureText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ChatModelNotFoundException& notFound) {
    return notFound.what();
  } catch (...) {
  }
  return friendlyAiError(error, AiErrorCaller::chat);
}

// Rows are ordered by second, then by id; within one second a question
// still comes before its answer, as it was asked.
template <typename Row>
std::vector<ChatMessage> messagesFromRows(std::vector<Row> rows) {
  // Within one second, only a user row before an assistant row counts as less. Other pairs in that
  // second compare equal, so stable_sort keeps their incoming order. Example: a question and its
  // answer both at second 100, with the answer first in rows, come out question first.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.createdAt.epochSeconds() != b.createdAt.epochSeconds()) {
      return a.createdAt.epochSeconds() < b.createdAt.epochSeconds();
    }
    return a.role == "user" && b.role == "assistant";
  });
  std::vector<ChatMessage> messages;
  messages.reserve(rows.size());
  for (auto& row : rows) {
    ChatMessage message;
    message.id = std::move(row.id);
    const MessageRole role = models::fromName<MessageRole>(row.role);
    // Only the two roles a thread can hold; anything else reads as the user.
    message.role = role == MessageRole::assistant ? MessageRole::assistant : MessageRole::user;
    message.content = std::move(row.content);
    message.contentHtml = std::move(row.contentHtml);
    message.createdAt = row.createdAt;
    message.modelName = std::move(row.modelName);
    messages.push_back(std::move(message));
  }
  return messages;
}

// Blank or whitespace-only text becomes none. Other text is returned untrimmed: "  " gives none,
// while " <b>x</b> " keeps its spaces.
std::optional<std::string> trimmedOrNone(const std::optional<std::string>& text) {
  if (!text || util::trim(*text).empty()) return std::nullopt;
  return text;
}

}  // namespace

// A node id wins over a map id, and the node key leaves the map out: map "m1" with node "n2" gives
// "node:n2".
std::string chatKey(const std::optional<std::string>& mapId,
                    const std::optional<std::string>& nodeId) {
  if (nodeId) return "node:" + *nodeId;
  if (mapId) return "map:" + *mapId;
  return "global";
}

// The request being answered and where its exchange is stored.
struct ChatNotifier::Exchange {
  std::optional<std::string> mapId;
  std::optional<std::string> nodeId;
  // The question to store with the reply; none when asking again.
  std::optional<ChatMessage> question;
  // The concatenation of every piece so far. onPiece writes it into the last message and finish
  // takes it as the reply.
  std::string received;
};

ChatNotifier::ChatNotifier(ChatDependencies deps) : deps_(std::move(deps)) {}

ChatNotifier::~ChatNotifier() {
  stream_.cancel();
  // A cancelled transfer wakes at once; the worker must not outlive what it
  // uses.
  stream_.waitForWorker(std::chrono::seconds(5));
}

void ChatNotifier::loadMapThread(const std::string& mapId) {
  // Returns early only when this map is loaded with no node.
  if (loadedMapId_ == mapId && !loadedNodeId_) return;
  auto messages = messagesFromRows(deps_.database()->mapChatMessagesForMap(mapId));
  loadedMapId_ = mapId;
  loadedNodeId_.reset();
  // isGenerating, canRetry and the last prompts carry over; only the messages and the error
  // change.
  ChatState next = value();
  next.messages = std::move(messages);
  next.error.reset();
  set(std::move(next));
}

void ChatNotifier::loadNodeThread(const std::string& mapId, const std::string& nodeId) {
  // Both ids must match for the early return, so the same map with another node reloads.
  if (loadedMapId_ == mapId && loadedNodeId_ == nodeId) return;
  auto messages = messagesFromRows(deps_.database()->nodeChatMessagesForNode(mapId, nodeId));
  loadedMapId_ = mapId;
  loadedNodeId_ = nodeId;
  ChatState next = value();
  next.messages = std::move(messages);
  next.error.reset();
  set(std::move(next));
}

void ChatNotifier::send(const std::string& text, const ChatContext& context) {
  // Blank means empty after trimming; the untrimmed text is what is sent and shown.
  if (value().isGenerating || util::trim(text).empty()) return;
  startReply(context, value().messages, ChatMessage::userMessage(text));
}

void ChatNotifier::retry(const ChatContext& context) {
  const ChatState& state = value();
  if (state.isGenerating || !state.canRetry) return;
  std::vector<ChatMessage> history = state.messages;
  // Everything after the last question goes: the reply that ended badly.
  auto lastQuestion = std::find_if(history.rbegin(), history.rend(), [](const ChatMessage& m) {
    return m.role == MessageRole::user;
  });
  if (lastQuestion == history.rend()) return;
  // base() of a reverse iterator points one past the element it names, so firstDropped is the
  // first message after the question. Example: [u1, a1, u2, a2] finds u2 and drops only a2, while
  // [u1, a1, u2] drops nothing.
  const auto firstDropped = lastQuestion.base();
  std::vector<std::string> dropped;
  for (auto it = firstDropped; it != history.end(); ++it) dropped.push_back(it->id);
  history.erase(firstDropped, history.end());
  // Without a map id the thread is the unsaved global one, so only memory changes. context.node
  // picks the node table.
  if (context.mapId) {
    auto db = deps_.database();
    for (const auto& id : dropped) {
      if (context.node) {
        db->deleteNodeChatMessageById(id);
      } else {
        db->deleteMapChatMessageById(id);
      }
    }
  }
  // No question is passed: the last question stays at the end of history, and startReply finds it
  // there for lastUserPrompt.
  startReply(context, std::move(history), std::nullopt);
}

void ChatNotifier::startReply(const ChatContext& context, std::vector<ChatMessage> history,
                              std::optional<ChatMessage> question) {
  const AiSettings settings = deps_.settings();
  // Settings that are not loaded give the loading text, and loaded but unconfigured settings give
  // the not-configured text. In both cases no reply starts and the messages stay as they are.
  if (!settings.loaded || !settings.isConfigured()) {
    ChatState next = value();
    next.error = settings.loaded ? kChatNotConfigured : kChatSettingsLoading;
    set(std::move(next));
    return;
  }

  ChatPromptContext promptContext{settings, context.map, context.node, context.nodes};
  ChatMessage system;
  system.id = "sys";
  system.role = MessageRole::system;
  // The system prompt always comes first. System messages held in the thread are skipped below, so
  // it is the request's only one.
  system.content = strategyForSettings(settings).buildChatSystemPrompt(promptContext);

  std::vector<ChatMessage> request;
  request.reserve(history.size() + 2);
  request.push_back(system);
  for (const auto& message : history) {
    if (message.role != MessageRole::system) request.push_back(message);
  }
  if (question) request.push_back(*question);
  // The question the reply answers, also when asking again.
  std::string asked;
  // Searches from the end, so it takes either the new question or, on retry, the last user message
  // in the history.
  for (auto it = request.rbegin(); it != request.rend(); ++it) {
    if (it->role == MessageRole::user) {
      asked = it->content;
      break;
    }
  }

  // A blank model name is shown as kUnknownModel; the request still carries settings.model
  // unchanged.
  const std::string model = util::trim(settings.model).empty() ? kUnknownModel : settings.model;
  // A fresh state resets error and canRetry. The reply placeholder is the last message, which
  // onPiece, finish and abandon rely on.
  ChatState next;
  next.messages = std::move(history);
  if (question) next.messages.push_back(*question);
  next.messages.push_back(ChatMessage::assistantMessage(model));
  next.isGenerating = true;
  next.lastSystemPrompt = system.content;
  next.lastUserPrompt = asked;

  // exchange_ is set before the stream starts, so the first piece already finds it.
  exchange_ = std::make_unique<Exchange>();
  exchange_->mapId = context.mapId;
  if (context.node) exchange_->nodeId = context.node->id;
  exchange_->question = std::move(question);
  set(std::move(next));

  const AiService* service = deps_.service;
  const auto interval = deps_.publishInterval;
  // Runs on the worker. settings and request are captured by value, so it works on its own copies.
  std::function<void(const std::function<void(std::string)>&, CancelToken&)> produce =
      [service, settings, request = std::move(request), interval](
          const std::function<void(std::string)>& emit, CancelToken& token) {
        // The model list is fetched with the same token, so a cancel during the fetch ends the
        // work before streaming. An empty list skips the model check.
        const auto available = service->fetchModels(settings, &token);
        if (token.isCancelled()) return;
        if (!available.empty() &&
            std::find(available.begin(), available.end(), settings.model) == available.end()) {
          // The exception leaves produce and reaches listener.onError, where chatFailureText keeps
          // its message as it is.
          throw ChatModelNotFoundException(modelNotFoundMessage(settings.model, available));
        }
        // Built only after the model check, so a failed check starts no flusher thread. Its
        // destructor flushes the last pieces before this lambda returns.
        PieceBatcher batcher(emit, interval);
        service->streamChatBlocking(
            request, settings, [&batcher](std::string piece) { batcher.add(piece); }, &token);
      };
  StreamListener<std::string> listener;
  listener.onData = [this](const std::string& piece) { onPiece(piece); };
  // A stop has already run finish and reset exchange_, so a done or error that arrives afterwards
  // returns early there.
  listener.onDone = [this] { finish(std::nullopt, false); };
  listener.onError = [this](std::exception_ptr error) { finish(chatFailureText(error), false); };
  stream_ =
      startWorkerStream<std::string>(*deps_.mainThread, std::move(produce), std::move(listener));
}

void ChatNotifier::onPiece(const std::string& piece) {
  // After stop, clear or abandon there is no exchange, and late pieces are dropped.
  if (!exchange_) return;
  exchange_->received += piece;
  // The full text so far replaces the content each time: pieces "He" and "llo" show "He", then
  // "Hello".
  replaceLast(value().messages.back().copyWith({.content = exchange_->received}));
}

void ChatNotifier::replaceLast(const ChatMessage& message) {
  ChatState next = value();
  next.messages.back() = message;
  next.error.reset();
  set(std::move(next));
}

void ChatNotifier::stop() {
  if (!value().isGenerating) return;
  // finish runs at once rather than waiting for the worker; by the time the cancelled stream
  // reports back, exchange_ is gone.
  stream_.cancel();
  finish(std::nullopt, true);
}

void ChatNotifier::finish(std::optional<std::string> failure, bool stopped) {
  // Moving the exchange out below means each exchange finishes once, and every later call returns
  // here.
  if (!exchange_ || value().messages.empty()) return;
  const std::unique_ptr<Exchange> exchange = std::move(exchange_);
  ChatState next = value();
  ChatMessage reply = next.messages.back();
  reply.isStreaming = false;
  // A failure with nothing received shows kChatFailurePrefix plus the failure text. A failure
  // after "Hel" keeps "Hel" and puts the failure in the banner. A completed reply keeps the whole
  // text.
  if (failure && exchange->received.empty()) {
    reply.content = kChatFailurePrefix + *failure;
  } else {
    reply.content = exchange->received;
  }
  // A reply stopped before anything came is no reply: only the question stays.
  const bool keepReply = !(stopped && exchange->received.empty());
  if (keepReply) {
    next.messages.back() = reply;
  } else {
    next.messages.pop_back();
  }
  next.isGenerating = false;
  next.error = failure;
  // Only a complete reply leaves canRetry false.
  next.canRetry = failure.has_value() || stopped;
  set(std::move(next));

  // Storing comes after the screen update, so a database error only adds a banner.
  try {
    store(*exchange, keepReply ? std::optional<ChatMessage>(reply) : std::nullopt);
  } catch (...) {
    // The thread on screen already shows the exchange; say that it was not kept.
    ChatState failed = value();
    failed.error =
        "Could not save the conversation: " + util::describeError(std::current_exception());
    set(std::move(failed));
  }
}

void ChatNotifier::store(const Exchange& exchange, const std::optional<ChatMessage>& reply) {
  // The global thread, which has no map id, is never stored.
  if (!exchange.mapId) return;
  auto db = deps_.database();
  std::vector<const ChatMessage*> rows;
  if (exchange.question) {
    // As the thread holds it now: deleted or restyled while the reply came.
    for (const auto& message : value().messages) {
      // The question is stored only if it is still in the thread, and it is stored as it stands
      // there now.
      if (message.id == exchange.question->id) rows.push_back(&message);
    }
  }
  if (reply) rows.push_back(&*reply);
  for (const ChatMessage* message : rows) {
    const std::string role(models::toName(message->role));
    const storage::OptText modelName =
        message->role == MessageRole::user ? std::nullopt : message->modelName;
    if (exchange.nodeId) {
      db->insertNodeChatMessage({.id = message->id,
                                 .mapId = *exchange.mapId,
                                 .nodeId = *exchange.nodeId,
                                 .role = role,
                                 .content = message->content,
                                 .contentHtml = message->contentHtml,
                                 .modelName = modelName,
                                 .createdAt = message->createdAt});
    } else {
      db->insertMapChatMessage({.id = message->id,
                                .mapId = *exchange.mapId,
                                .role = role,
                                .content = message->content,
                                .contentHtml = message->contentHtml,
                                .modelName = modelName,
                                .createdAt = message->createdAt});
    }
  }
}

// Without a map id nothing in the database is cleared, though the state is still reset.
void ChatNotifier::clear(const std::optional<std::string>& mapId,
                         const std::optional<std::string>& nodeId) {
  // A reply still coming belongs to the thread being cleared: it is dropped.
  stream_.cancel();
  // Dropping the exchange makes pieces and callbacks from the cancelled stream be ignored.
  exchange_.reset();
  if (mapId && nodeId) {
    deps_.database()->clearNodeChatThread(*mapId, *nodeId);
  } else if (mapId) {
    deps_.database()->clearMapChatThread(*mapId);
  }
  set(ChatState{});
}

void ChatNotifier::editMessageHtml(const std::string& messageId,
                                   const std::optional<std::string>& html,
                                   const std::optional<std::string>& mapId,
                                   const std::optional<std::string>& nodeId) {
  ChatState next = value();
  bool found = false;
  for (auto& message : next.messages) {
    // Every message with the id changes except the streaming reply. Only the HTML is replaced; the
    // text that requests send stays as it is.
    if (message.id == messageId && !message.isStreaming) {
      message.contentHtml = trimmedOrNone(html);
      found = true;
    }
  }
  // Nothing matched, or only the streaming reply did, so neither the state nor the database
  // changes.
  if (!found) return;
  next.error.reset();
  const auto stored = trimmedOrNone(html);
  set(std::move(next));
  // A node id selects the node table even without a map id; with neither id only memory changes.
  if (nodeId) {
    deps_.database()->updateNodeChatMessageHtml(messageId, stored);
  } else if (mapId) {
    deps_.database()->updateMapChatMessageHtml(messageId, stored);
  }
}

void ChatNotifier::deleteMessage(const std::string& messageId,
                                 const std::optional<std::string>& mapId,
                                 const std::optional<std::string>& nodeId) {
  ChatState next = value();
  // Only the first message with the id is removed.
  const auto it = std::find_if(next.messages.begin(), next.messages.end(),
                               [&](const ChatMessage& m) { return m.id == messageId; });
  // The reply that is still arriving is not a message to delete yet.
  if (it == next.messages.end() || it->isStreaming) return;
  next.messages.erase(it);
  next.error.reset();
  set(std::move(next));
  // The node table needs both ids. A map id alone uses the map table, and with no map id only
  // memory changes.
  if (mapId && nodeId) {
    deps_.database()->deleteNodeChatMessageById(messageId);
  } else if (mapId) {
    deps_.database()->deleteMapChatMessageById(messageId);
  }
}

void ChatNotifier::abandon() {
  // The cancel and the reset happen even when nothing is generating, so nothing late can reach
  // finish and store to a database that has gone away.
  stream_.cancel();
  exchange_.reset();
  if (!value().isGenerating) return;
  ChatState next = value();
  next.isGenerating = false;
  // Only the streaming placeholder goes; the question, the error and canRetry stay as they are.
  if (!next.messages.empty() && next.messages.back().isStreaming) next.messages.pop_back();
  set(std::move(next));
}

// ---------------------------------------------------------------------------

ChatThreads::ChatThreads(std::function<std::shared_ptr<storage::AppDatabase>()> database,
                         std::function<AiSettings()> settings, state::Executor& mainThread,
                         AiServiceOptions options)
    : database_(std::move(database)),
      settings_(std::move(settings)),
      mainThread_(mainThread),
      service_(mainThread, options) {}

// The body runs before any member is destroyed, so every reply is abandoned while service_ still
// exists.
ChatThreads::~ChatThreads() {
  clear();
}

// A new notifier receives pointers to this object's service and main-thread executor, with the
// default publish interval.
std::shared_ptr<ChatNotifier> ChatThreads::operator()(const std::string& key) {
  auto it = threads_.find(key);
  if (it == threads_.end()) {
    ChatDependencies deps{database_, settings_, &service_, &mainThread_};
    it = threads_.emplace(key, std::make_shared<ChatNotifier>(std::move(deps))).first;
  }
  return it->second;
}

void ChatThreads::clear() {
  // Each notifier is abandoned before the map releases it. A caller still holding the shared_ptr
  // keeps an idle notifier.
  for (auto& [key, thread] : threads_) thread->abandon();
  threads_.clear();
}

}  // namespace peltrix::ai
