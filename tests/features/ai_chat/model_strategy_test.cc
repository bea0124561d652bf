/*
 * Tests the curated model catalogue, the choice of a ModelStrategy from provider and model
 * settings, the system prompts each strategy builds, and how each strategy reads model replies.
 * Expected prompts are whole texts assembled from shared blocks made from biologyMap (kMapBlock,
 * kMitochondriaBlock, kOutline), so a change to one block fails every prompt that embeds it.
 * ModelStrategyProvider is checked as a listener on a StateHolder<AiSettings>, by recording what
 * it publishes as settings change. Reply tests run each reply through all four strategies so their
 * repair steps can be compared side by side, and then feed oversized and malformed replies to
 * check that every strategy returns without throwing.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ai_test_maps.h"
#include "features/ai_chat/models/curated_model.h"
#include "features/ai_chat/models/model_strategy_provider.h"
#include "features/ai_chat/models/strategies/default_strategy.h"
#include "features/ai_chat/models/strategies/gemma4_strategy.h"
#include "features/ai_chat/models/strategies/mistral_strategy.h"
#include "features/ai_chat/models/strategies/qwen25_strategy.h"
#include "map_edit_test_support.h"

namespace peltrix::ai {
namespace {

using testing::biologyMap;
using testing::describe;

// ---------------------------------------------------------------------------
// Catalogue and choice of strategy
// ---------------------------------------------------------------------------

TEST(CuratedModelTest, CatalogueHoldsTheFiveModelsInOrder) {
  // One expected catalogue entry. The size is a std::uint64_t because 20000000000 bytes does not
  // fit in 32 bits.
  struct Row {
    std::string id, label, provider, strategy;
    std::uint64_t size;
  };
  const std::vector<Row> expected{
      {"qwen2.5:7b", "Qwen 2.5 (7B)", "ollama", "Qwen25Strategy", 4700000000},
      {"qwen2.5:32b", "Qwen 2.5 (32B)", "ollama", "Qwen25Strategy", 20000000000},
      {"mistral:7b", "Mistral (7B)", "ollama", "MistralStrategy", 4100000000},
      {"gemma3n:e4b", "Gemma 3n (e4B)", "ollama", "Gemma4Strategy", 7500000000},
      {"gemma4:e4b", "Gemma 4 (e4B)", "ollama", "Gemma4Strategy", 7500000000},
  };
  const auto catalogue = curatedModels();
  // The catalogue order is part of the contract, since entries are compared by index. Two distinct
  // model ids map to Gemma4Strategy.
  ASSERT_EQ(catalogue.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(catalogue[i].id, expected[i].id);
    EXPECT_EQ(catalogue[i].label, expected[i].label);
    EXPECT_EQ(catalogue[i].providerId, expected[i].provider);
    // The strategy is compared by name() because each one is a singleton behind a pointer.
    EXPECT_EQ(catalogue[i].strategy->name(), expected[i].strategy);
    EXPECT_EQ(catalogue[i].sizeBytes, expected[i].size);
  }
}

// The lookup matches provider and model exactly: a capital letter, a leading space or an uncurated
// tag such as "qwen2.5:14b" falls back to DefaultStrategy. So does a curated model id under any
// provider other than "ollama".
TEST(CuratedModelTest, OnlyExactCuratedOllamaTagsGetTheirOwnStrategy) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases{
      {"ollama", "qwen2.5:7b", "Qwen25Strategy"},  {"ollama", "qwen2.5:32b", "Qwen25Strategy"},
      {"ollama", "mistral:7b", "MistralStrategy"}, {"ollama", "gemma3n:e4b", "Gemma4Strategy"},
      {"ollama", "gemma4:e4b", "Gemma4Strategy"},  {"custom", "qwen2.5:7b", "DefaultStrategy"},
      {"ollama", "Qwen2.5:7b", "DefaultStrategy"}, {"ollama", "qwen2.5:14b", "DefaultStrategy"},
      {"ollama", "llama3", "DefaultStrategy"},     {"ollama", " mistral:7b", "DefaultStrategy"},
      {"openai", "gpt-4o", "DefaultStrategy"},
  };
  for (const auto& [provider, model, strategy] : cases) {
    AiSettings settings;
    settings.providerId = provider;
    settings.model = model;
    EXPECT_EQ(strategyForSettings(settings).name(), strategy) << provider << " " << model;
    // Ties the two lookups together: curatedFor returns non-null exactly when strategyForSettings
    // picks something other than DefaultStrategy.
    EXPECT_EQ(curatedFor(provider, model) != nullptr, strategy != "DefaultStrategy");
  }
}

TEST(ModelStrategyProviderTest, FollowsProviderAndModelChangesOnly) {
  state::StateHolder<AiSettings> settings;
  ModelStrategyProvider provider(settings);
  // Default-constructed settings resolve to DefaultStrategy before any listener is attached.
  EXPECT_EQ(provider.strategy().name(), "DefaultStrategy");
  std::vector<std::string> published;
  // The listener receives a strategy pointer, and its name is recorded so that the sequence of
  // publications can be compared.
  auto subscription = provider.listen(
      [&](const ModelStrategy* strategy) { published.emplace_back(strategy->name()); });

  settings.update([](AiSettings s) {
    s.providerId = "ollama";
    s.model = "mistral:7b";
    return s;
  });
  // A change to the API key alone must publish nothing, which is why four updates produce only
  // three entries.
  settings.update([](AiSettings s) {
    s.apiKey = "changed";  // neither provider nor model
    return s;
  });
  settings.update([](AiSettings s) {
    s.model = "gemma4:e4b";
    return s;
  });
  // The model is still "gemma4:e4b", but under the "custom" provider it is no longer curated, so
  // the strategy falls back to DefaultStrategy.
  settings.update([](AiSettings s) {
    s.providerId = "custom";
    return s;
  });
  EXPECT_EQ(published,
            (std::vector<std::string>{"MistralStrategy", "Gemma4Strategy", "DefaultStrategy"}));
  // After the updates, strategy() agrees with the last value published.
  EXPECT_EQ(provider.strategy().name(), "DefaultStrategy");
}

// ---------------------------------------------------------------------------
// Prompts: whole texts for a small map, written out from the rules
// ---------------------------------------------------------------------------

const std::string kMapBlock = R"X(## Map context: "Biology"
- Root: "Cells"
  Node ID: [11111111]
  Note: The basic unit & more
  - Branch: "Organelles"
    Node ID: [22222222]
    Tags: core, cell biology
    Link: https://example.org/org
    - "Mitochondria"
      Node ID: [33333333]
      Details: Power house of the cell
  - Branch: "Membrane"
    Node ID: [55555555]
    Attributes: kind=lipid, layers=2
    Icons: idea, star)X";

// The connected context lists the root, each ancestor with its siblings, the selected node with
// its details, a path line, and then the immediate children. "Cristae" appears only here and is
// absent from kMapBlock and kOutline.
const std::string kMitochondriaBlock = R"X(## Connected context (root -> selected node)
- Root: "Cells"
  Node ID: [11111111]
  Note: The basic unit & more
- Ancestor: "Organelles"
  Node ID: [22222222]
  Tags: core, cell biology
  Link: https://example.org/org
  Siblings: "Membrane"
- Selected: "Mitochondria"
  Node ID: [33333333]
  Details: Power house of the cell
Path from root: Cells > Organelles > Mitochondria

Immediate children:
- "Cristae"
  Node ID: [44444444])X";

// One line per node, indented one space per level, with the id in brackets before the title. It
// ends with a newline, so prompts that end with this block end with a newline.
const std::string kOutline = R"X(- [11111111] Cells
 - [22222222] Organelles
  - [33333333] Mitochondria
 - [55555555] Membrane
)X";

// Intro, a blank line, the map block, then two blank lines before the instructions. The example
// ids are placeholders, and the text ends with a newline.
const std::string kDefaultMapExtend =
    R"X(You are an expert assistant focused on the mind map "Biology". Your goal is to expand the knowledge in this mind map by adding child nodes, factual details, and research notes.

)X" +
    kMapBlock +
    R"X(


Enrich this mind map by including a JSON code block.
Choose the action type that best fits the content:
  • addChild    — a new distinct sub-concept worth its own node
  • appendDetail— a short factual definition or description (≤2 sentences)
  • appendNote  — a longer analysis, caveat, source citation, or research note
  • setLink     — an authoritative reference URL
  • renameNode  — rename an existing node to a clearer label
  • deleteNode  — remove a node that is redundant or incorrect

```json
{"mapEdits":[
  {"action":"addChild","parentId":"<nodeId>","text":"Subtopic","tempId":"t1"},
  {"action":"addChild","parentId":"t1","text":"Detail"},
  {"action":"appendDetail","nodeId":"<nodeId>","text":"Plain-text definition."},
  {"action":"appendNote","nodeId":"<nodeId>","text":"Analysis, caveats, cited sources."},
  {"action":"setLink","nodeId":"<nodeId>","url":"https://example.org/reference"}
]}
```
Rules:
  • parentId / nodeId must be an exact ID from the map context above or a tempId you assigned.
  • Never invent a nodeId.
  • text for appendDetail / appendNote must be plain text (no HTML or markdown).
  • Only set a link when you are confident the URL is real and authoritative.
)X";

// Unlike the map prompt, this one heads with the node and its bracketed id, adds the connected
// context and the full outline, and uses the selected id "33333333" in place of placeholders in
// the example edits.
const std::string kDefaultNodeExtend =
    R"X(You are an expert assistant focused on the node "Mitochondria" within the mind map "Biology". Your goal is to expand the knowledge related to this specific node by adding child nodes, a factual detail, and a research note.

## Node: "Mitochondria"
Node ID: [33333333]
)X" +
    kMitochondriaBlock +
    R"X(

## Full map outline (background context)
)X" +
    kOutline +
    R"X(

Enrich the subtree of "Mitochondria" by including a JSON code block.
Choose the action type that best fits the content:
  • addChild    — a new distinct sub-concept worth its own node
  • appendDetail— a short factual definition or description (≤2 sentences)
  • appendNote  — a longer analysis, caveat, source citation, or research note
  • setLink     — an authoritative reference URL
  • renameNode  — rename an existing node to a clearer label
  • deleteNode  — remove a node that is redundant or incorrect

```json
{"mapEdits":[
  {"action":"addChild","parentId":"33333333","text":"Subtopic","tempId":"t1"},
  {"action":"addChild","parentId":"t1","text":"Detail"},
  {"action":"appendDetail","nodeId":"33333333","text":"Plain-text definition of this node."},
  {"action":"appendNote","nodeId":"33333333","text":"Longer analysis, caveats, or cited sources."},
  {"action":"setLink","nodeId":"33333333","url":"https://example.org/reference"}
]}
```
Rules:
  • parentId / nodeId must be an exact ID from the map outline or a tempId you assigned.
  • Never invent a nodeId.
  • text for appendDetail / appendNote must be plain text (no HTML or markdown).
  • Only set a link when you are confident the URL is real and authoritative.
)X";

// The same opening is shared by both Gemma prompts, so the exact wording must stay the same in
// both.
const std::string kGemmaOpening =
    "You are a mind-map assistant. Your ONLY task is to output a single JSON object in the exact "
    "format shown below. Do NOT use any other JSON structure. Do NOT invent field names or action "
    "names.";

// Unlike the default prompt, this one asks for JSON only and offers four actions, leaving out
// renameNode and deleteNode.
const std::string kGemmaMapExtend = kGemmaOpening + R"X(

## Mind map: "Biology"
)X" + kMapBlock + R"X(

## REQUIRED OUTPUT FORMAT
Output ONLY this JSON (no other text before or after). Replace placeholder strings with real content. Use node IDs from the map outline above as parentId / nodeId values. Use ONLY these action values: addChild, appendDetail, appendNote, setLink.
```json
{"mapEdits":[
  {"action":"addChild","parentId":"<8-char-id-from-outline>","text":"New subtopic","tempId":"t1"},
  {"action":"appendDetail","nodeId":"<8-char-id-from-outline>","text":"Factual definition."},
  {"action":"appendNote","nodeId":"<8-char-id-from-outline>","text":"Analysis or key facts."}
]}
```
RULES (mandatory):
  • The top-level key MUST be "mapEdits" (camelCase, exactly as shown).
  • "action" MUST be one of: addChild, appendDetail, appendNote, setLink.
  • "parentId" / "nodeId" MUST be an 8-char id from the outline or a tempId you defined.
  • Do NOT use actions named add_child, update, or anything else.
  • Do NOT invent node IDs — use only IDs from the map outline.
  • "text" must be plain text (no HTML, no markdown).
)X";

// Here the node id is written without brackets. The example holds three addChild edits with
// distinct tempIds, and the outline comes last, after the rules. Since kOutline ends with a
// newline, so does this prompt.
const std::string kGemmaNodeExtend = kGemmaOpening + R"X(

## Node to expand: "Mitochondria"
Node ID: 33333333
)X" + kMitochondriaBlock + R"X(

## REQUIRED OUTPUT FORMAT
Output ONLY this JSON about "Mitochondria" (node 33333333). Replace the placeholder strings with real content specific to "Mitochondria". Use ONLY these action values: addChild, appendDetail, appendNote, setLink.
```json
{"mapEdits":[
  {"action":"addChild","parentId":"33333333","text":"First subtopic of Mitochondria","tempId":"t1"},
  {"action":"addChild","parentId":"33333333","text":"Second subtopic of Mitochondria","tempId":"t2"},
  {"action":"addChild","parentId":"33333333","text":"Third subtopic of Mitochondria","tempId":"t3"},
  {"action":"appendDetail","nodeId":"33333333","text":"One or two sentence factual definition of Mitochondria."},
  {"action":"appendNote","nodeId":"33333333","text":"Longer analysis, key facts, and insights about Mitochondria."}
]}
```
RULES (mandatory):
  • ALL edits must be about "Mitochondria" specifically — not about the overall map.
  • The top-level key MUST be "mapEdits" (camelCase, exactly as shown).
  • "action" MUST be one of: addChild, appendDetail, appendNote, setLink.
  • "parentId" / "nodeId" MUST be "33333333" or a tempId you defined above.
  • Do NOT use actions named add_child, update, or anything else.
  • Do NOT invent node IDs — use only "33333333" and your own tempIds.
  • "text" must be plain text (no HTML, no markdown).

## Map outline (background context only — do NOT expand these nodes)
)X" + kOutline;

// Appended as is to both default extend prompts for Qwen25Strategy. The leading "\n\n" is what
// separates it from the rules above.
const std::string kQwenSuffix =
    "\n\nIMPORTANT about IDs: if you add a node with addChild and then want to give that same node "
    "a detail or note, you MUST put a tempId on the addChild and use that EXACT tempId as the "
    "nodeId of the appendDetail / appendNote. Every nodeId must be either an ID copied verbatim "
    "from the outline or a tempId you assigned in this block — never invent one.";

// Appended to both default extend prompts for MistralStrategy, in the same way as the Qwen suffix.
const std::string kMistralSuffix =
    "\n\nIMPORTANT about IDs: use a tempId as a parentId ONLY if you defined that exact tempId on "
    "an addChild earlier in this same JSON block. If you are not nesting under a brand-new node, "
    "set parentId to a real ID copied from the outline above. Never reference a tempId you did "
    "not assign.";

class PromptTest : public ::testing::Test {
 protected:
  // A shared_ptr to const, so the map and node contexts share one immutable map.
  std::shared_ptr<const models::MindMap> map_ =
      std::make_shared<const models::MindMap>(biologyMap());
  MapExtendContext mapContext() const { return {map_}; }
  // nodes[2] is the node the expected prompts call "Mitochondria". The full node list is passed
  // along so that ancestors, siblings and children can be found.
  NodeExtendContext nodeContext() const { return {map_, map_->nodes[2], map_->nodes}; }
};

// Qwen25Strategy and MistralStrategy reuse the default text and only add their suffix.
// Gemma4Strategy builds its own texts.
TEST_F(PromptTest, ExtendPromptsOfEveryStrategy) {
  const auto& def = DefaultStrategy::instance();
  EXPECT_EQ(def.buildMapExtendSystemPrompt(mapContext()), kDefaultMapExtend);
  EXPECT_EQ(def.buildNodeExtendSystemPrompt(nodeContext()), kDefaultNodeExtend);

  const auto& qwen = Qwen25Strategy::instance();
  EXPECT_EQ(qwen.buildMapExtendSystemPrompt(mapContext()), kDefaultMapExtend + kQwenSuffix);
  EXPECT_EQ(qwen.buildNodeExtendSystemPrompt(nodeContext()), kDefaultNodeExtend + kQwenSuffix);

  const auto& mistral = MistralStrategy::instance();
  EXPECT_EQ(mistral.buildMapExtendSystemPrompt(mapContext()), kDefaultMapExtend + kMistralSuffix);
  EXPECT_EQ(mistral.buildNodeExtendSystemPrompt(nodeContext()),
            kDefaultNodeExtend + kMistralSuffix);

  const auto& gemma = Gemma4Strategy::instance();
  EXPECT_EQ(gemma.buildMapExtendSystemPrompt(mapContext()), kGemmaMapExtend);
  EXPECT_EQ(gemma.buildNodeExtendSystemPrompt(nodeContext()), kGemmaNodeExtend);
}

// The chat prompt is identical for all four strategies. With a map, it adds a blank line, the map
// block and a newline. With useMapContext off, only the intro remains. Without a map, the title
// falls back to "mind map". A node's connected context is added even when map context is off.
TEST_F(PromptTest, ChatPromptIsSharedAndAddsContextAsTheRulesSay) {
  const std::string mapIntro =
      "You are an expert assistant focused on the mind map \"Biology\". Your goal is to help the "
      "user understand, research, and expand the knowledge in this mind map.";
  const std::string nodeIntro =
      "You are an expert assistant focused on the node \"Mitochondria\" within the mind map "
      "\"Biology\". Your goal is to help the user understand, research, and expand the knowledge "
      "related to this specific node.";

  ChatPromptContext withMap;
  withMap.map = map_;
  // The copy keeps the map, so the only difference between these two contexts is the useMapContext
  // flag.
  ChatPromptContext withoutContext = withMap;
  withoutContext.settings.useMapContext = false;
  ChatPromptContext noMap;
  // Built from the context with the flag off, to show that node context does not depend on that
  // flag.
  ChatPromptContext forNode = withoutContext;  // node context comes regardless
  forNode.node = map_->nodes[2];
  forNode.nodes = map_->nodes;

  const std::vector<std::pair<const ChatPromptContext*, std::string>> cases{
      {&withMap, mapIntro + "\n\n" + kMapBlock + "\n"},
      {&withoutContext, mapIntro},
      {&noMap,
       "You are an expert assistant focused on the mind map \"mind map\". Your goal is to help the "
       "user understand, research, and expand the knowledge in this mind map."},
      {&forNode, nodeIntro + "\n\n" + kMitochondriaBlock + "\n"},
  };
  const std::vector<const ModelStrategy*> strategies{
      &DefaultStrategy::instance(), &Qwen25Strategy::instance(), &MistralStrategy::instance(),
      &Gemma4Strategy::instance()};
  for (const ModelStrategy* strategy : strategies) {
    for (const auto& [context, expected] : cases) {
      // The strategy name is streamed so that a failure shows which strategy produced it.
      EXPECT_EQ(strategy->buildChatSystemPrompt(*context), expected) << strategy->name();
    }
  }
}

// Both DefaultStrategy and Gemma4Strategy throw std::invalid_argument when the map is null, for
// the node prompt too, even when a node is given.
TEST_F(PromptTest, ExtendPromptsWithoutAMapAreRefused) {
  for (const ModelStrategy* strategy : std::vector<const ModelStrategy*>{
           &DefaultStrategy::instance(), &Gemma4Strategy::instance()}) {
    EXPECT_THROW(strategy->buildMapExtendSystemPrompt({}), std::invalid_argument);
    EXPECT_THROW(strategy->buildNodeExtendSystemPrompt({nullptr, map_->nodes[0], {}}),
                 std::invalid_argument);
  }
}

// ---------------------------------------------------------------------------
// Reading replies: one reply, what each strategy makes of it
// ---------------------------------------------------------------------------

struct PipelineCase {
  // The case label, streamed on failure.
  const char* name;
  std::string reply;
  // The expected describe output for each strategy, in the order in which the loop below calls
  // them.
  std::string byDefault, byMistral, byQwen, byGemma;
};

TEST(StrategyPipelineTest, EachStrategyRepairsWhatItsModelGetsWrong) {
  // DefaultStrategy behaves like the strict reader. MistralStrategy and Qwen25Strategy drop an
  // unknown action instead of the whole list, and accept a comment line and a missing comma while
  // keeping "//" inside a string. Only Qwen25Strategy keeps the numbered addChild, moving its
  // nodeId to tempId. Only Gemma4Strategy accepts "MapEdits", a bare id, an envelope, the
  // snake-case schema or a bare array. It keeps brackets in ids and returns an envelope's edits
  // unchecked, including an empty list as "[]".
  const std::vector<PipelineCase> cases{
      {"a clean fenced reply",
       "Here:\n```json\n"
       R"({"mapEdits":[{"action":"addChild","parentId":"ab12cd34","text":"Sub","tempId":"t1"}]})"
       "\n```",
       "addChild(parentId=ab12cd34,text=Sub,tempId=t1)",
       "addChild(parentId=ab12cd34,text=Sub,tempId=t1)",
       "addChild(parentId=ab12cd34,text=Sub,tempId=t1)",
       "addChild(parentId=ab12cd34,text=Sub,tempId=t1)"},
      {"an unknown action among valid ones",
       R"({"mapEdits":[{"action":"deleteNode","nodeId":"a"},{"action":"update","nodeId":"b"}]})",
       "none", "deleteNode(nodeId=a)", "deleteNode(nodeId=a)", "deleteNode(nodeId=a)"},
      {"a comment line and a missing comma between members",
       "```json\n{\"mapEdits\":[\n"
       "  // a subtopic first\n"
       "  {\"action\":\"addChild\",\"parentId\":\"ab12cd34\",\"text\":\"Sub\",\"tempId\":\"t1\"},\n"
       "  {\"action\":\"appendNote\",\"nodeId\":\"t1\"\n"
       "   \"text\":\"See https://example.org/a//b\"}\n"
       "]}\n```",
       "none",
       "addChild(parentId=ab12cd34,text=Sub,tempId=t1); "
       "appendNote(nodeId=t1,text=See https://example.org/a//b)",
       "addChild(parentId=ab12cd34,text=Sub,tempId=t1); "
       "appendNote(nodeId=t1,text=See https://example.org/a//b)",
       "addChild(parentId=ab12cd34,text=Sub,tempId=t1)"},
      {"a numbered action and a new node's own id",
       R"({"mapEdits":[{"action":"1. addChild","parentId":"ab12cd34","nodeId":"t2","text":"Sub"},
           {"action":"appendNote","nodeId":"t2","text":"N"}]})",
       "none", "appendNote(nodeId=t2,text=N)",
       "addChild(parentId=ab12cd34,text=Sub,tempId=t2); appendNote(nodeId=t2,text=N)",
       "appendNote(nodeId=t2,text=N)"},
      {"the key in other letter case and a bare id",
       R"({"MapEdits":[{"action":"addChild","parentId":ab12cd34,"text":"X"}]})", "none", "none",
       "none", "addChild(parentId=ab12cd34,text=X)"},
      {"the key in lower case", R"({"mapedits":[{"action":"deleteNode","nodeId":"[ab12cd34]"}]})",
       "none",
       // Without the exact key the tolerant reader walks the first array.
       "deleteNode(nodeId=ab12cd34)", "deleteNode(nodeId=ab12cd34)", "deleteNode(nodeId=ab12cd34)"},
      {"an envelope with an empty list", R"({"response":{"mapEdits":[]}})", "none", "none", "none",
       "[]"},
      {"an envelope's edits are not checked for validity",
       R"({"response":{"mapEdits":[{"action":"addChild","parentId":"a"},{"action":"update"},7]}})",
       "none", "none", "none", "addChild(parentId=a)"},
      {"the alternate schema",
       R"({"mapEdits":[{"action":"add_note","target_id":"ab12cd34","content":"N"},
           {"action":"- add_child","parent":"ab12cd34","content":"C","tempId":"t1"},
           {"action":"add_detail","parent":"t1","text":"D"},
           {"action":"append","nodeId":"[x]","content":"A"},
           {"action":"add_child","parent":"ab12cd34"},
           {"action":"add_detail","nodeId":["x"],"content":"typed"}]})",
       "none", "none", "none",
       "appendNote(nodeId=ab12cd34,text=N); addChild(parentId=ab12cd34,text=C,tempId=t1); "
       "appendDetail(nodeId=t1,text=D); appendNote(nodeId=[x],text=A)"},
      {"a bare array in the alternate schema",
       R"(Edits: [{"action":"add_detail","nodeId":"ab12cd34","content":"D"}, "noise"])", "none",
       "none", "none", "appendDetail(nodeId=ab12cd34,text=D)"},
      {"prose only", "I am not sure what to add here.", "none", "none", "none", "none"},
  };
  for (const PipelineCase& c : cases) {
    // Each reply goes through every strategy with the same expectations layout, and the case name
    // is attached to every failure.
    EXPECT_EQ(describe(DefaultStrategy::instance().parseMapEdits(c.reply)), c.byDefault) << c.name;
    EXPECT_EQ(describe(MistralStrategy::instance().parseMapEdits(c.reply)), c.byMistral) << c.name;
    EXPECT_EQ(describe(Qwen25Strategy::instance().parseMapEdits(c.reply)), c.byQwen) << c.name;
    EXPECT_EQ(describe(Gemma4Strategy::instance().parseMapEdits(c.reply)), c.byGemma) << c.name;
  }
}

// selfIdToTempId rewrites only an addChild whose tempId is missing or empty: its nodeId becomes
// the tempId and is removed, and the rewritten edit also has no url. An existing tempId, an empty
// nodeId or any other action leaves the edit as it was.
TEST(StrategyPipelineTest, QwenFixTouchesOnlyAddChildWithoutATempId) {
  auto edit = [](const char* json) { return MapEdit::fromJson(ReplyJson::parse(json)->root()); };
  const std::vector<std::pair<const char*, std::string>> cases{
      {R"({"action":"addChild","parentId":"p","nodeId":"t2","text":"T","url":"u"})",
       "addChild(parentId=p,text=T,tempId=t2)"},
      {R"({"action":"addChild","parentId":"p","nodeId":"t2","text":"T","tempId":""})",
       "addChild(parentId=p,text=T,tempId=t2)"},
      {R"({"action":"addChild","parentId":"p","nodeId":"t2","text":"T","tempId":"t9"})",
       "addChild(nodeId=t2,parentId=p,text=T,tempId=t9)"},
      {R"({"action":"addChild","parentId":"p","nodeId":"","text":"T"})",
       "addChild(nodeId=\"\",parentId=p,text=T)"},
      {R"({"action":"appendNote","nodeId":"t2","text":"T"})", "appendNote(nodeId=t2,text=T)"},
  };
  for (const auto& [json, expected] : cases) {
    // The helper is static, so it is tested on single edits without a reply around them.
    EXPECT_EQ(describe(Qwen25Strategy::selfIdToTempId(edit(json))), expected) << json;
  }
}

// ---------------------------------------------------------------------------
// Hostile replies: every strategy answers, none crashes or hangs
// ---------------------------------------------------------------------------

std::string repeat(std::string_view piece, std::size_t times) {
  // Reserving piece size times count up front keeps a large repeat from growing the buffer step by
  // step.
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out.append(piece);
  return out;
}

// Every strategy must return without throwing on each of these inputs. Deeply nested brackets,
// repeated keys or fences, long runs of escapes or blanks, and stacked comment markers all give
// "none". A good fence or object surrounded by noise must still be read.
TEST(StrategyPipelineTest, HostileRepliesGiveNothingAndLeaveGoodEditsReadable) {
  // The one edit that the recoverable cases must still produce from noisy input.
  const std::string valid = R"({"mapEdits":[{"action":"deleteNode","nodeId":"a"}]})";
  const std::vector<std::pair<std::string, std::string>> cases{
      {repeat("[", 200000), "none"},
      {repeat("{", 200000), "none"},
      {repeat("{\"mapEdits\":", 20000), "none"},
      {repeat("{\"mapEdits\":[", 20000) + repeat("]}", 20000), "none"},
      {repeat("```json", 30000), "none"},
      {repeat("\"action\":\"", 20000), "none"},
      {"\"" + repeat("\\\"", 100000) + "\"\n\"x\"", "none"},
      {"\"" + repeat(" ", 100000) + "\"" + repeat(" ", 100000) + "x\n\"", "none"},
      {"{\"parentId\":" + repeat(" ", 100000) + "a" + repeat(" ", 100000), "none"},
      {repeat("/*", 50000) + repeat("//\n", 50000), "none"},
      // Nested objects, each holding the key: every level is a candidate.
      {repeat("{\"mapEdits\":1,\"pad\":\"" + repeat("x", 200) + "\",\"a\":", 500) + "1" +
           repeat("}", 500),
       "none"},
      // A good edit that carries a deeply nested member is refused whole.
      {R"({"mapEdits":[{"action":"deleteNode","nodeId":"a","x":)" + repeat("[", 5000) +
           repeat("]", 5000) + "}]}",
       "none"},
      // Invalid UTF-8 inside the JSON spoils it; around it, it does not.
      {"{\"mapEdits\":[{\"action\":\"deleteNode\",\"nodeId\":\"\xc3\x28\"}]}", "none"},
      {"\xff\xfe prose \xc3 ```json\n" + valid + "\n``` \xe2\x80", "deleteNode(nodeId=a)"},
      {std::string("\0\0", 2) + valid, "deleteNode(nodeId=a)"},
      // 200 KB of prose before a good fence.
      {repeat("Some words { and [ brackets \" quote\n", 6000) + "```json\n" + valid + "\n```",
       "deleteNode(nodeId=a)"},
  };
  const std::vector<const ModelStrategy*> strategies{
      &DefaultStrategy::instance(), &Qwen25Strategy::instance(), &MistralStrategy::instance(),
      &Gemma4Strategy::instance()};
  // Failures are labelled by index, not by input, because the inputs run to hundreds of kilobytes.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (const ModelStrategy* strategy : strategies) {
      std::optional<std::vector<MapEdit>> edits;
      // If a strategy throws, EXPECT_NO_THROW records the failure and edits stays empty, so the
      // comparison below still runs.
      EXPECT_NO_THROW(edits = strategy->parseMapEdits(cases[i].first));
      EXPECT_EQ(describe(edits), cases[i].second) << "case " << i << " " << strategy->name();
    }
  }
}

}  // namespace
}  // namespace peltrix::ai
