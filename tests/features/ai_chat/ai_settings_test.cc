/*
 * Tests the AI provider catalogue, the AiSettings record and AiSettingsNotifier. The notifier
 * loads settings from the encrypted app settings file in a task it queues on the main-thread
 * executor, and saves them back to that file. The fixture builds a real database that holds one
 * embedded node. Clearing embeddings is passed to the notifier as a callback, so a call to it
 * shows up as embeddingCount dropping from 1 to 0. Load tests cover four cases: migrating a
 * provider that cannot be chosen to Ollama, deriving a missing provider from the URL, importing
 * and removing legacy preference keys, and refusing values of the wrong JSON type. Save tests
 * check that listeners are notified before the file is written, that keys outside the AI set
 * survive, and that embeddings are cleared only after a write that changes the embedding model.
 */
#include "features/ai_chat/ai_settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/crypto/master_key.h"
#include "core/models/mindmap.h"
#include "core/platform/preferences.h"
#include "core/state/main_thread.h"
#include "core/storage/app_settings.h"
#include "core/storage/database.h"
#include "core/storage/database_provider.h"
#include "core/util/secure_bytes.h"
#include "core/util/text.h"
#include "features/ai_chat/ai_settings_notifier.h"
#include "support/node_fixture.h"
#include "support/temp_dir.h"

namespace peltrix::ai {
namespace {

using storage::SettingsMap;

// ---------------------------------------------------------------------------
// The record and the catalogue
// ---------------------------------------------------------------------------

TEST(AiProviderCatalogueTest, FixedOrderAndOnlyOllamaSelectable) {
  // Collects the ids in catalogue order, so the comparison below fixes both which entries exist
  // and their order.
  std::vector<std::string> ids;
  for (const auto& provider : knownAiProviders()) ids.emplace_back(provider.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"ollama", "lmstudio", "openai", "custom"}));
  EXPECT_TRUE(isProviderUserSelectable(providerById("ollama")));
  // Only the exact lowercase id "ollama" is selectable: "Ollama" and the empty id each resolve to
  // an entry that is not.
  for (const char* id : {"lmstudio", "openai", "custom", "Ollama", ""}) {
    EXPECT_FALSE(isProviderUserSelectable(providerById(id))) << id;
  }
  EXPECT_EQ(providerById("lmstudio").label, "LM Studio");
  // An unknown id falls back to the "custom" entry instead of failing. Lookup is case-sensitive,
  // so "OLLAMA" lands there too.
  EXPECT_EQ(providerById("no-such").id, "custom");
  EXPECT_EQ(providerById("OLLAMA").id, "custom");
  // Only the shape of the OpenAI default URL is checked (an https scheme and a trailing "/v1"),
  // not the whole string.
  EXPECT_TRUE(util::startsWith(providerById("openai").defaultBaseUrl, "https://"));
  EXPECT_TRUE(util::endsWith(providerById("openai").defaultBaseUrl, "/v1"));
}

// Matching trims surrounding spaces and ignores case, but otherwise needs the exact URL. The
// Ollama address without "/v1", or with a trailing slash, is "custom", and so are empty and blank
// input.
TEST(AiProviderCatalogueTest, ProviderFromUrlComparesTrimmedLowerCase) {
  const struct {
    const char* url;
    const char* id;
  } cases[] = {
      {"  HTTP://LOCALHOST:1234/V1 ", "lmstudio"},
      {"http://localhost:11434/v1", "ollama"},
      {"http://localhost:11434", "custom"},
      {"http://localhost:11434/v1/", "custom"},
      {kOpenAiBaseUrl, "openai"},
      {"", "custom"},
      {"   ", "custom"},
  };
  for (const auto& c : cases) EXPECT_EQ(providerFromUrl(c.url).id, c.id) << c.url;
}

TEST(AiSettingsTest, IsConfiguredNeedsUrlModelAndAKeyWhenRequired) {
  // Builds a record with only the fields isConfigured reads. customRequires matters only when the
  // provider resolves to "custom".
  const auto with = [](const char* provider, const char* url, const char* key, const char* model,
                       bool customRequires = false) {
    AiSettings s;
    s.providerId = provider;
    s.baseUrl = url;
    s.apiKey = key;
    s.model = model;
    s.customRequiresApiKey = customRequires;
    return s;
  };
  // The rules these rows pin down: a blank (spaces-only) URL or model makes the record
  // unconfigured, while any non-blank URL counts, even "x". OpenAI also needs a non-blank key.
  // "custom" needs a key only when customRequiresApiKey is set.
  const struct {
    AiSettings settings;
    bool configured;
  } cases[] = {
      {with("ollama", "http://localhost:11434/v1", "", "qwen2.5:7b"), true},
      {with("ollama", "x", "", "m"), true},
      {with("ollama", "http://localhost:11434/v1", "", "  "), false},
      {with("ollama", "  ", "", "m"), false},
      {with("openai", kOpenAiBaseUrl, " ", "gpt-4o"), false},
      {with("openai", kOpenAiBaseUrl, "sk-1", "gpt-4o"), true},
      {with("custom", "http://h", "", "m", true), false},
      {with("custom", "http://h", "k", "m", true), true},
      {with("custom", "http://h", "", "m", false), true},
      // An unknown id is the "custom" entry, whose own flag is false.
      {with("something-else", "http://h", "", "m", true), true},
  };
  // On a mismatch all four fields are printed quoted, so blank values are visible in the failure
  // output.
  for (const auto& c : cases) {
    EXPECT_EQ(c.settings.isConfigured(), c.configured)
        << c.settings.providerId << " '" << c.settings.baseUrl << "' '" << c.settings.apiKey
        << "' '" << c.settings.model << "'";
  }
}

// copyWith replaces only the fields named in its designated initializer. useMapContext and
// embeddingModel are not named, so they keep the original's values.
TEST(AiSettingsTest, CopyWithKeepsMapContextAndEmbeddingModel) {
  AiSettings original;
  original.useMapContext = false;
  original.embeddingModel = "minilm";
  const AiSettings copy = original.copyWith({.baseUrl = "http://h",
                                             .apiKey = "k",
                                             .model = "m",
                                             .loaded = true,
                                             .providerId = "custom",
                                             .customRequiresApiKey = true});
  EXPECT_EQ(copy.baseUrl, "http://h");
  EXPECT_EQ(copy.apiKey, "k");
  EXPECT_EQ(copy.model, "m");
  EXPECT_TRUE(copy.loaded);
  EXPECT_EQ(copy.providerId, "custom");
  EXPECT_TRUE(copy.customRequiresApiKey);
  EXPECT_FALSE(copy.useMapContext);
  EXPECT_EQ(copy.embeddingModel, "minilm");
  // An empty set of overrides must give a record equal to the original.
  EXPECT_EQ(original.copyWith({}), original);
}

// ---------------------------------------------------------------------------
// Loading and saving through the encrypted settings file
// ---------------------------------------------------------------------------

constexpr const char* kMapId = "map-1";
// Ids shared by the map saved in SetUp and the sheet query in embeddingCount.
constexpr const char* kSheetId = "sheet-1";

// Each test gets a fresh temporary directory with a settings file, an in-memory store holding
// legacy preference keys, a queue standing in for the main thread, and a database with one
// embedded node.
class AiSettingsNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The key is set before the database is opened. A test that clears it can no longer write the
    // settings file.
    crypto::ActiveMasterKey::set(
        std::make_shared<crypto::MasterKey>(util::secureRandomBytes(crypto::MasterKey::kSize)));
    const auto file = dir_.path() / storage::kDatabaseFileName;
    db_ =
        std::make_shared<storage::AppDatabase>([file] { return storage::openAppConnection(file); });
    models::MindMap map;
    map.id = kMapId;
    map.title = "Map";
    map.sheets = {{kSheetId, kMapId, "Sheet", "root", 0}};
    map.nodes = {peltrix::testing::plainNode(kMapId, kSheetId, "root", std::nullopt, "Root"),
                 peltrix::testing::plainNode(kMapId, kSheetId, "n1", "root", "One")};
    db_->saveMindMap(map);
    // Gives node "n1" an embedding so embeddingCount starts at 1. Only the presence of the
    // embedding is counted.
    db_->updateNodeEmbedding("n1", storage::Blob{1, 2, 3, 4});
  }

  void TearDown() override {
    // The database is closed first, then the process-wide key is cleared so the next test starts
    // without one.
    db_->close();
    crypto::ActiveMasterKey::clear();
  }

  // Counts the sheet's embedded nodes: 1 until the notifier's clear callback runs, 0 after it.
  size_t embeddingCount() { return db_->nodesWithEmbeddingsForSheet(kSheetId).size(); }

  // A notifier over the real file, loaded the way the main loop would load it.
  std::unique_ptr<AiSettingsNotifier> loadNotifier() {
    // The third argument is the callback the notifier calls to drop embeddings. Here it clears
    // every node embedding in the database.
    auto notifier = std::make_unique<AiSettingsNotifier>(
        settings_, preferences_, [this] { db_->clearAllEmbeddings(); }, mainThread_);
    // The constructor only queues the load, so until the queue is drained the published value must
    // still be unloaded.
    EXPECT_FALSE(notifier->value().loaded) << "published loaded before the load ran";
    // Runs the queued load as the main loop would, so value() is loaded when this returns.
    mainThread_.drain();
    return notifier;
  }

  // A minimal Ollama record. Every other field keeps its AiSettings default, including loaded =
  // false.
  static AiSettings ollama(std::string model = "llama3.2:3b") {
    AiSettings s;
    s.providerId = "ollama";
    s.baseUrl = "http://localhost:11434/v1";
    s.model = std::move(model);
    return s;
  }

  // Members initialise in declaration order, so dir_ must come before settings_, which is built
  // from its path.
  peltrix::testing::TempDir dir_;
  storage::AppSettingsFile settings_ = storage::AppSettingsFile::inDirectory(dir_.path());
  platform::MemoryPreferencesStore preferences_;
  state::QueueExecutor mainThread_;
  std::shared_ptr<storage::AppDatabase> db_;
};

// With an empty file the load starts from the defaults, whose provider is OpenAI, and migrates
// them to Ollama with its default URL and model. It leaves a one-shot notice naming the old
// provider and writes the full record back.
TEST_F(AiSettingsNotifierTest, NothingStoredMigratesTheOpenAiDefaultToOllama) {
  auto notifier = loadNotifier();
  const AiSettings& s = notifier->value();
  EXPECT_TRUE(s.loaded);
  EXPECT_EQ(s.providerId, "ollama");
  EXPECT_EQ(s.baseUrl, "http://localhost:11434/v1");
  EXPECT_EQ(s.model, "qwen2.5:7b");
  EXPECT_EQ(s.apiKey, "");
  EXPECT_TRUE(s.useMapContext);
  EXPECT_EQ(s.embeddingModel, "local-hash-384");
  // The notice is the old provider's id. Here it is looked up to get its label, and a second call
  // returns nothing.
  EXPECT_EQ(providerById(notifier->consumeMigrationNotice().value_or("")).label, "OpenAI");
  EXPECT_EQ(notifier->consumeMigrationNotice(), std::nullopt);

  const SettingsMap stored = settings_.read();
  // The write-back holds exactly the seven ai_ keys, with the two flags stored as JSON booleans.
  EXPECT_EQ(stored, (SettingsMap{{"ai_base_url", "http://localhost:11434/v1"},
                                 {"ai_api_key", ""},
                                 {"ai_model", "qwen2.5:7b"},
                                 {"ai_use_map_context", true},
                                 {"ai_provider_id", "ollama"},
                                 {"ai_custom_requires_key", false},
                                 {"ai_embedding_model", "local-hash-384"}}));
  // Migration keeps the embedding model here, so the clear callback is not called and the seeded
  // embedding remains.
  EXPECT_EQ(embeddingCount(), 1u) << "the embedding model did not change";
}

// For each stored provider that cannot be chosen, the load replaces provider, URL, key, model and
// the custom flag with Ollama defaults. It keeps useMapContext and the embedding model, writes the
// result, and reports the old id once.
TEST_F(AiSettingsNotifierTest, StoredProvidersThatCannotBeChosenAreMigratedOnce) {
  for (const char* provider : {"lmstudio", "openai", "custom"}) {
    // The file and database are shared across passes, so each pass rewrites the whole file first.
    settings_.write({{"ai_base_url", "http://localhost:1234/v1"},
                     {"ai_api_key", "sk-old"},
                     {"ai_model", "old-model"},
                     {"ai_use_map_context", false},
                     {"ai_provider_id", provider},
                     {"ai_custom_requires_key", true},
                     {"ai_embedding_model", "local-hash-384"},
                     {"theme_mode", "dark"}});
    {
      auto notifier = loadNotifier();
      const AiSettings& s = notifier->value();
      EXPECT_EQ(s.providerId, "ollama") << provider;
      EXPECT_EQ(s.baseUrl, "http://localhost:11434/v1") << provider;
      EXPECT_EQ(s.apiKey, "") << provider;
      EXPECT_EQ(s.model, "qwen2.5:7b") << provider;
      EXPECT_FALSE(s.customRequiresApiKey) << provider;
      EXPECT_FALSE(s.useMapContext) << provider << ": the stored flag survives";
      EXPECT_EQ(notifier->consumeMigrationNotice(), provider);
    }
    // The write-back merges into the file: keys outside the AI set are kept.
    EXPECT_EQ(settings_.read().value("theme_mode", ""), "dark") << "other keys stay";
    // The "?" default tells a missing key apart from the stored empty string.
    EXPECT_EQ(settings_.read().value("ai_api_key", "?"), "") << "the old key is not kept";

    // A second load finds "ollama" in the migrated file, so there is no notice and no second
    // migration, and the kept flag is still false.
    auto again = loadNotifier();
    EXPECT_EQ(again->consumeMigrationNotice(), std::nullopt) << provider;
    EXPECT_EQ(again->value().providerId, "ollama");
    EXPECT_FALSE(again->value().useMapContext);
  }
}

// The stored embedding model differs from the default "local-hash-384". This migrating load does
// call the clear callback, while the file keeps "minilm-l6".
TEST_F(AiSettingsNotifierTest, MigratingWithAnotherEmbeddingModelClearsEmbeddings) {
  settings_.write({{"ai_provider_id", "openai"}, {"ai_embedding_model", "minilm-l6"}});
  auto notifier = loadNotifier();
  EXPECT_EQ(notifier->value().embeddingModel, "minilm-l6");
  EXPECT_EQ(embeddingCount(), 0u);
  EXPECT_EQ(settings_.read().value("ai_embedding_model", ""), "minilm-l6");
}

// Stored Ollama settings are used as they are: missing keys take defaults (empty key, map context
// on) and no notice is given. The same non-default embedding model as in the migration test leaves
// the embedding in place here.
TEST_F(AiSettingsNotifierTest, AStoredOllamaChoiceLoadsAsStored) {
  settings_.write({{"ai_base_url", "http://192.168.1.5:11434/v1"},
                   {"ai_model", "mistral:7b"},
                   {"ai_provider_id", "ollama"},
                   {"ai_embedding_model", "minilm-l6"}});
  auto notifier = loadNotifier();
  const AiSettings& s = notifier->value();
  EXPECT_TRUE(s.loaded);
  EXPECT_EQ(s.baseUrl, "http://192.168.1.5:11434/v1");
  EXPECT_EQ(s.model, "mistral:7b");
  EXPECT_EQ(s.apiKey, "");
  EXPECT_TRUE(s.useMapContext);
  EXPECT_EQ(s.embeddingModel, "minilm-l6");
  EXPECT_EQ(notifier->consumeMigrationNotice(), std::nullopt);
  EXPECT_EQ(embeddingCount(), 1u);
}

TEST_F(AiSettingsNotifierTest, AMissingProviderIsDerivedFromTheBaseUrl) {
  // There is no provider key, so the id comes from the URL as providerFromUrl matches it (trimmed
  // and lowercased). baseUrl keeps the stored text unchanged. The result is Ollama, so no
  // migration notice follows.
  settings_.write({{"ai_base_url", " HTTP://LOCALHOST:11434/V1 "}, {"ai_model", "m"}});
  auto notifier = loadNotifier();
  EXPECT_EQ(notifier->value().providerId, "ollama");
  EXPECT_EQ(notifier->value().baseUrl, " HTTP://LOCALHOST:11434/V1 ");
  EXPECT_EQ(notifier->consumeMigrationNotice(), std::nullopt);
}

TEST_F(AiSettingsNotifierTest, LegacyPreferencesAreImportedAndRemoved) {
  // The file holds no AI URL, so the four legacy ai_ keys are read from preferences (all stored as
  // strings), written into the file, then removed. Unrelated keys in both stores stay.
  settings_.write({{"theme_mode", "light"}});
  preferences_.setString("ai_base_url", "http://localhost:11434/v1");
  preferences_.setString("ai_api_key", "legacy-key");
  preferences_.setString("ai_model", "llama3");
  preferences_.setString("ai_use_map_context", "false");
  preferences_.setString("data_dir", "/somewhere");

  auto notifier = loadNotifier();
  const AiSettings& s = notifier->value();
  EXPECT_EQ(s.providerId, "ollama");
  EXPECT_EQ(s.apiKey, "legacy-key");
  EXPECT_EQ(s.model, "llama3");
  EXPECT_FALSE(s.useMapContext);
  const SettingsMap stored = settings_.read();
  EXPECT_EQ(stored.value("ai_api_key", ""), "legacy-key");
  // The legacy string "false" is stored as a boolean: a default of true reads back as false.
  EXPECT_EQ(stored.value("ai_use_map_context", true), false);
  EXPECT_EQ(stored.value("theme_mode", ""), "light");
  for (const char* key : {"ai_base_url", "ai_api_key", "ai_model", "ai_use_map_context"}) {
    EXPECT_EQ(preferences_.getString(key), std::nullopt) << key;
  }
  EXPECT_EQ(preferences_.getString("data_dir"), "/somewhere");
}

TEST_F(AiSettingsNotifierTest, LegacyImportTakesDefaultsAndIsSkippedWhenTheFileHasAUrl) {
  // Only the URL in the old store: the other three take their defaults, and
  // the non-selectable result is then migrated.
  preferences_.setString("ai_base_url", "http://localhost:1234/v1");
  {
    // The legacy URL matches LM Studio, so it is imported and then migrated. The notice names
    // "lmstudio", and the defaulted map-context flag is true.
    auto notifier = loadNotifier();
    EXPECT_EQ(notifier->consumeMigrationNotice(), "lmstudio");
    EXPECT_TRUE(notifier->value().useMapContext);
  }
  // The file now has a URL: an old store is left alone.
  preferences_.setString("ai_base_url", "http://10.0.0.9:11434/v1");
  // The value is the migrated Ollama URL from the first load, not the new legacy one, and the
  // legacy key is not removed.
  auto notifier = loadNotifier();
  EXPECT_EQ(notifier->value().baseUrl, "http://localhost:11434/v1");
  EXPECT_EQ(preferences_.getString("ai_base_url"), "http://10.0.0.9:11434/v1");
}

TEST_F(AiSettingsNotifierTest, LegacyKeysSurviveWhenTheFileCannotBeWritten) {
  preferences_.setString("ai_base_url", "http://localhost:11434/v1");
  preferences_.setString("ai_model", "llama3");
  // Without a key the file cannot be written. The imported values are still published, but the
  // legacy keys stay in preferences.
  crypto::ActiveMasterKey::clear();
  auto notifier = loadNotifier();
  EXPECT_EQ(notifier->value().model, "llama3");
  EXPECT_EQ(preferences_.getString("ai_base_url"), "http://localhost:11434/v1");
  EXPECT_EQ(preferences_.getString("ai_model"), "llama3");
}

TEST_F(AiSettingsNotifierTest, AValueOfTheWrongTypeLeavesTheDefaultsUnloaded) {
  // Each map holds one key with a value of the wrong JSON type: a number, a string, an integer for
  // a bool, and an object.
  const SettingsMap bad[] = {
      {{"ai_base_url", 42}},
      {{"ai_use_map_context", "yes"}},
      {{"ai_provider_id", 7}},
      {{"ai_custom_requires_key", 1}},
      {{"ai_embedding_model", {{"id", "x"}}}},
  };
  for (const auto& map : bad) {
    settings_.write(map);
    auto notifier = loadNotifier();
    // Equal to a default-constructed record, so loaded is false as well.
    EXPECT_EQ(notifier->value(), AiSettings{}) << map.dump();
    // Nothing is written back, so the bad value is still there.
    EXPECT_EQ(settings_.read(), map) << "nothing written back";
  }
}

TEST_F(AiSettingsNotifierTest, SavePublishesBeforeWritingAndKeepsOtherKeys) {
  settings_.write({{"ai_provider_id", "ollama"}, {"ai_model", "before"}, {"ui_text_scale", 1.25}});
  auto notifier = loadNotifier();

  // next leaves loaded false; save publishes it with loaded set, as the listener and the
  // comparison below check.
  AiSettings next = ollama();
  next.apiKey = "k";
  next.useMapContext = false;
  std::vector<std::string> seenInFile;
  // The listener reads the file at the moment it is called. Seeing "before" proves the value is
  // published before the file is written.
  auto subscription = notifier->listen([&](const AiSettings& s) {
    EXPECT_TRUE(s.loaded);
    seenInFile.push_back(settings_.read().value("ai_model", ""));
  });
  notifier->save(next);
  EXPECT_EQ(seenInFile, std::vector<std::string>{"before"}) << "listeners ran after the write";
  EXPECT_EQ(notifier->value(), next.copyWith({.loaded = true}));

  const SettingsMap stored = settings_.read();
  EXPECT_EQ(stored.value("ai_model", ""), "llama3.2:3b");
  EXPECT_EQ(stored.value("ai_api_key", ""), "k");
  EXPECT_EQ(stored.value("ai_use_map_context", true), false);
  // A non-AI key of another JSON type, a double, survives the save.
  EXPECT_EQ(stored.value("ui_text_scale", 0.0), 1.25);
  // The embedding model is the same one that was loaded, so saving does not clear embeddings.
  EXPECT_EQ(embeddingCount(), 1u);

  // Loading again from the written file reproduces exactly the published value.
  auto reloaded = loadNotifier();
  EXPECT_EQ(reloaded->value(), notifier->value());
}

TEST_F(AiSettingsNotifierTest, ChangingTheEmbeddingModelClearsEmbeddingsAfterTheWrite) {
  settings_.write({{"ai_provider_id", "ollama"}});
  bool fileHadNewModel = false;
  // The callback records whether the new model was already in the file when it ran, which shows
  // clearing comes after the write.
  auto notifier = std::make_unique<AiSettingsNotifier>(
      settings_, preferences_,
      [&] {
        fileHadNewModel = settings_.read().value("ai_embedding_model", "") == "minilm-l6";
        db_->clearAllEmbeddings();
      },
      mainThread_);
  mainThread_.drain();

  AiSettings next = notifier->value();
  // Saving the loaded value unchanged leaves the embedding.
  notifier->save(next);
  EXPECT_EQ(embeddingCount(), 1u) << "same model: embeddings stay";
  next.embeddingModel = "minilm-l6";
  notifier->save(next);
  EXPECT_TRUE(fileHadNewModel);
  EXPECT_EQ(embeddingCount(), 0u);
}

TEST_F(AiSettingsNotifierTest, AFailureClearingEmbeddingsReachesTheCallerAfterTheWrite) {
  settings_.write({{"ai_provider_id", "ollama"}});
  auto notifier = std::make_unique<AiSettingsNotifier>(
      settings_, preferences_, [] { throw std::runtime_error("disk full"); }, mainThread_);
  mainThread_.drain();
  AiSettings next = notifier->value();
  next.embeddingModel = "minilm-l6";
  EXPECT_THROW(notifier->save(next), std::runtime_error);
  EXPECT_EQ(settings_.read().value("ai_embedding_model", ""), "minilm-l6");
}

TEST_F(AiSettingsNotifierTest, ANotifierGoneBeforeItsLoadRunsLoadsNothing) {
  { AiSettingsNotifier notifier(settings_, preferences_, nullptr, mainThread_); }
  mainThread_.drain();
  EXPECT_EQ(settings_.read(), SettingsMap::object()) << "the queued load must not run";
}

}  // namespace
}  // namespace peltrix::ai
