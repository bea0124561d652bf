/*
 * Defines the starter templates offered for a new map; each pairs an id, title, description and
 * icon with a factory that turns a fixed TemplateNode tree into a fresh MindMap. The tree builders
 * assemble text, optional notes and children through the leaf, noted and plain helpers.
 * makeTemplate captures a tree by value in a lambda, and mapFrom walks it with an explicit stack
 * to emit one sheet and its nodes. Ids and timestamps are made inside mapFrom, so every call of a
 * template's factory yields a map with new uuids and the current time.
 */
#include "features/templates/starter_templates.h"

#include <utility>

#include "core/util/date_time.h"
#include "core/util/uuid.h"

namespace peltrix::templates {
namespace {

// The note stays empty, so mapFrom gives this node no noteHtml, and it has no children.
TemplateNode leaf(std::string text) {
  return {std::move(text), {}, {}};
}

// The note ends up as the node's noteHtml, wrapped in a single paragraph; children default to
// none.
TemplateNode noted(std::string text, std::string note, std::vector<TemplateNode> children = {}) {
  return {std::move(text), std::move(note), std::move(children)};
}

// A branch that has children but no note.
TemplateNode plain(std::string text, std::vector<TemplateNode> children) {
  return {std::move(text), {}, std::move(children)};
}

// Builds a map from a template tree: nodes in depth-first order, parents
// before children, all stamped with one creation time.
models::MindMap mapFrom(const std::string& title, const TemplateNode& tree) {
  const util::DateTime now = util::DateTime::now();
  models::MindMap map;
  map.id = util::uuidV4();
  map.title = title;
  map.sourceFormat = models::SourceFormat::native;
  map.createdAt = now;
  map.modifiedAt = now;

  models::Sheet sheet;
  sheet.id = util::uuidV4();
  sheet.mapId = map.id;
  sheet.title = title;
  // The root's id is chosen before any node exists, so the sheet can name it and the first stack
  // entry can reuse it.
  sheet.rootNodeId = util::uuidV4();
  sheet.displayOrder = 0;

  struct Pending {
    const TemplateNode* node;
    std::optional<std::string> parentId;
    std::string id;
  };
  // Each entry carries the id its node will get and its parent's id. Child ids are made when the
  // parent is popped, so a child always knows its parent's id; only the root has no parent.
  std::vector<Pending> stack{{&tree, std::nullopt, sheet.rootNodeId}};
  while (!stack.empty()) {
    // Moved out before pop_back, since the reference from back() is no longer valid once the entry
    // is popped.
    Pending current = std::move(stack.back());
    stack.pop_back();
    models::MindMapNode node;
    node.id = current.id;
    node.mapId = map.id;
    node.sheetId = sheet.id;
    node.parentId = current.parentId;
    node.text = current.node->text;
    // For example, the note "Terms you must be able to state precisely." becomes "<p>Terms you
    // must be able to state precisely.</p>".
    if (current.node->note) node.noteHtml = "<p>" + *current.node->note + "</p>";
    node.createdAt = now;
    node.modifiedAt = now;
    map.nodes.push_back(std::move(node));
    // Pushed in reverse so that the first child is taken next.
    const auto& children = current.node->children;
    // For the study tree, the branches are pushed Sources first and Key concepts last. Key
    // concepts is popped next, and its child Concept 1 follows it before Definitions, giving
    // Topic, Key concepts, Concept 1, Definitions and so on.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      stack.push_back({&*it, current.id, util::uuidV4()});
    }
  }
  // The sheet is moved only after the loop, because every node reads sheet.id while it is built.
  map.sheets.push_back(std::move(sheet));
  return map;
}

// mapTitle and tree are moved into the lambda, so the factory owns its copies and can be called
// any number of times; mapTitle becomes both the map and the sheet title.
StarterTemplate makeTemplate(std::string id, std::string title, std::string description,
                             std::string icon, std::string mapTitle, TemplateNode tree) {
  return {
      std::move(id), std::move(title), std::move(description), std::move(icon),
      [mapTitle = std::move(mapTitle), tree = std::move(tree)] { return mapFrom(mapTitle, tree); }};
}

// mapFrom makes 8 nodes from this tree: the root, five branches, and the two leaves under Key
// concepts and Questions to answer.
TemplateNode studyTree() {
  return noted(
      "Topic",
      "Rename this to whatever you are studying, then ask this node a "
      "question to get started.",
      {
          noted("Key concepts", "The handful of ideas everything else hangs off.",
                {leaf("Concept 1")}),
          noted("Definitions", "Terms you must be able to state precisely."),
          noted("Examples",
                "Concrete cases. If you cannot give one, you do not know it "
                "yet."),
          noted("Questions to answer", "Park what you do not understand here. Ask the node.",
                {leaf("What am I still unsure about?")}),
          noted("Sources", "Where this came from — lectures, papers, links."),
      });
}

// This gives 12 nodes: the root, four plain branches, and 2, 1, 2 and 2 noted children under them.
TemplateNode tourTree() {
  return noted("How Peltrix works",
               "A short tour. Select any node below and open its AI chat — the answer "
               "will be about that node, not the whole map.",
               {
                   plain("Every node is an AI context",
                         {
                             noted("Ask about one idea",
                                   "Chat scoped to a single node: no noise from the "
                                   "rest of the map."),
                             noted("Notes stay attached",
                                   "Generated explanations are pinned to the node they "
                                   "explain, instead of scrolling away in a "
                                   "transcript."),
                         }),
                   plain("AI can restructure the map",
                         {
                             noted("Review before it lands",
                                   "Suggested edits are shown first. Apply or discard "
                                   "them as one batch — and undo is a single step."),
                         }),
                   plain("It works offline",
                         {
                             noted("Local model",
                                   "Point the app at Ollama or LM Studio and nothing "
                                   "leaves your machine."),
                             noted("Search by meaning",
                                   "Semantic search runs on-device, so it works with "
                                   "the network off."),
                         }),
                   plain("Your data is yours",
                         {
                             noted("Encrypted at rest",
                                   "The database is AES-256 encrypted with your "
                                   "passphrase."),
                             noted("Stored on your device",
                                   "Maps live in a local database — no account, no "
                                   "cloud sync."),
                         }),
               });
}

// This gives 8 nodes: the root, five branches, then Argument 1 and its Evidence child.
TemplateNode readingTree() {
  return noted("Book / paper",
               "Rename to the title. Read actively: fill Arguments and Counterpoints as "
               "you go.",
               {
                   noted("Thesis", "What is the author actually claiming? One sentence."),
                   noted("Arguments", "The steps that support the thesis.",
                         {plain("Argument 1", {noted("Evidence",
                                                     "What backs this up — and how strong is it "
                                                     "really?")})}),
                   noted("Counterpoints",
                         "Where it is weak, or what it ignores. The most valuable "
                         "branch."),
                   noted("Key terms", "Vocabulary you need to follow the argument."),
                   noted("My takeaways", "What you would keep if you forgot everything else."),
               });
}

// Each option gets Pros and Cons leaves, so the tree has 13 nodes. The root and one branch are
// both titled "Decision"; they still get distinct ids.
TemplateNode decisionTree() {
  const auto option = [](std::string name) {
    return plain(std::move(name), {leaf("Pros"), leaf("Cons")});
  };
  return noted("Decision",
               "Rename to the decision you are making. Write the goal before the "
               "options — it stops you rationalising a choice you already made.",
               {
                   noted("Goal", "What does a good outcome actually look like?"),
                   noted("Constraints", "Time, money, people, anything non-negotiable."),
                   plain("Options", {option("Option A"), option("Option B")}),
                   noted("Trade-offs", "What you are giving up whichever way you go."),
                   noted("Decision", "The call, and the reason — so future-you knows why."),
                   noted("Next steps", "The first concrete action."),
               });
}

}  // namespace

// Each tree is built once, when this vector is initialised; its map is built again each time a
// factory runs. In every entry the map title matches the root's text.
const std::vector<StarterTemplate> kStarterTemplates = {
    makeTemplate("study", "Study / revision map",
                 "Key concepts, definitions, examples, open questions", "school", "Topic",
                 studyTree()),
    makeTemplate("tour", "How Peltrix works",
                 "A short tour — try asking one of its nodes a question", "explore",
                 "How Peltrix works", tourTree()),
    makeTemplate("reading", "Book / paper notes",
                 "Thesis, arguments, evidence, counterpoints, takeaways", "menu_book",
                 "Book / paper", readingTree()),
    makeTemplate("decision", "Project / decision map",
                 "Goal, options, trade-offs, decision, next steps", "alt_route", "Decision",
                 decisionTree()),
};

}  // namespace peltrix::templates
