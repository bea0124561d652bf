// A real encrypted database in a temporary directory, opened the way the
// application opens it (active master key set directly), holding one small
// map, plus helpers to read it back as entities.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/crypto/master_key.h"
#include "core/models/mindmap.h"
#include "core/storage/database.h"
#include "core/storage/database_provider.h"
#include "core/util/date_time.h"
#include "core/util/secure_bytes.h"
#include "features/editor/editor_command.h"
#include "features/map_view/map_loader.h"
#include "support/node_fixture.h"
#include "support/temp_dir.h"

namespace peltrix::editor::testing {

inline constexpr const char* kMapId = "map-1";
inline constexpr const char* kSheetId = "sheet-1";
inline constexpr const char* kRootId = "root";

inline const util::DateTime kCreated = util::DateTime::fromEpochSeconds(1'700'000'000);
inline const util::DateTime kModified = util::DateTime::fromEpochSeconds(1'700'000'500);

inline models::MindMapNode plainNode(const std::string& id, std::optional<std::string> parent,
                                     const std::string& text) {
  models::MindMapNode node =
      peltrix::testing::plainNode(kMapId, kSheetId, id, std::move(parent), text);
  node.createdAt = kCreated;
  node.modifiedAt = kModified;
  return node;
}

// root ─┬─ a (rich content, manual position) ── a1 ── a1x
//       └─ b
inline models::MindMap sampleMap() {
  models::MindMap map;
  map.id = kMapId;
  map.title = "Sample";
  map.createdAt = kCreated;
  map.modifiedAt = kCreated;
  map.sheets = {{kSheetId, kMapId, "Sheet", kRootId, 0}};

  models::MindMapNode a = plainNode("a", kRootId, "Alpha");
  a.noteHtml = "<p>note</p>";
  a.detailHtml = "<p>detail</p>";
  a.imageRef = "img.png";
  a.link = "https://example.org/a";
  a.positionX = 250.5;
  a.positionY = -40;
  a.positionSide = models::PositionSide::topOrLeft;
  a.nodeType = models::NodeType::callout;
  a.style.shape = models::NodeShape::bubble;
  a.style.backgroundColor = "#FFEEDD";
  a.style.bold = true;
  a.edgeStyle = models::EdgeStyle{};
  a.edgeStyle->color = "#112233";
  a.icons = {"idea", "star"};
  a.tags = {"x", "y"};
  a.attributes = {{"owner", "me"}, {"size", ""}};
  a.cloud = models::CloudStyle{};
  a.localisedStyleRef = "Topic";
  a.summaryOf = {"b"};

  models::MindMapNode a1 = plainNode("a1", "a", "Alpha one");
  a1.positionX = 10;
  a1.positionY = 20;
  a1.tags = {"deep"};
  models::MindMapNode a1x = plainNode("a1x", "a1", "Alpha one x");
  a1x.collapsed = true;

  map.nodes = {plainNode(kRootId, std::nullopt, "Root"), a, plainNode("b", kRootId, "Beta"), a1,
               a1x};
  return map;
}

class EditorDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    crypto::ActiveMasterKey::set(
        std::make_shared<crypto::MasterKey>(util::secureRandomBytes(crypto::MasterKey::kSize)));
    const auto file = dir_.path() / storage::kDatabaseFileName;
    db_ =
        std::make_shared<storage::AppDatabase>([file] { return storage::openAppConnection(file); });
    db_->saveMindMap(sampleMap());
    // Stored times are whole seconds; anything written from here on is at
    // least this recent.
    testStart_ = util::DateTime::now().truncatedToSeconds();
  }

  void TearDown() override {
    db_->close();
    crypto::ActiveMasterKey::clear();
  }

  models::MindMap load() { return map_view::loadMindMap(*db_, kMapId); }

  std::optional<models::MindMapNode> find(const std::string& id) {
    for (auto& node : load().nodes) {
      if (node.id == id) return node;
    }
    return std::nullopt;
  }

  models::MindMapNode stored(const std::string& id) {
    auto node = find(id);
    EXPECT_TRUE(node.has_value()) << "no row for " << id;
    return node.value_or(models::MindMapNode{});
  }

  std::optional<storage::DbNode> rawRow(const std::string& id) {
    for (auto& row : db_->nodesForMap(kMapId)) {
      if (row.id == id) return row;
    }
    return std::nullopt;
  }

  // The stored node must have been written now; returns it with the
  // modification time of `expected`, for a whole-value comparison.
  models::MindMapNode writtenNow(const std::string& id, const models::MindMapNode& expected) {
    models::MindMapNode node = stored(id);
    EXPECT_GE(node.modifiedAt, testStart_) << id << " was not stamped at write";
    node.modifiedAt = expected.modifiedAt;
    return node;
  }

  void giveEmbedding(const std::string& id) {
    db_->updateNodeEmbedding(id, storage::Blob{1, 2, 3, 4});
  }

  ::peltrix::testing::TempDir dir_;
  std::shared_ptr<storage::AppDatabase> db_;
  util::DateTime testStart_;
};

}  // namespace peltrix::editor::testing
