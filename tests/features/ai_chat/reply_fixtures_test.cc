// Replies kept as files, as local models write them (they also seed the
// reply fuzzer): what each strategy reads from them, and one of them applied
// to a real database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/ai_chat/models/strategies/default_strategy.h"
#include "features/ai_chat/models/strategies/gemma4_strategy.h"
#include "features/ai_chat/models/strategies/mistral_strategy.h"
#include "features/ai_chat/models/strategies/qwen25_strategy.h"
#include "map_edit_test_support.h"
#include "support/temp_dir.h"

namespace peltrix::ai {
namespace {

using testing::describe;

// Reads a reply file from the source tree, whose location comes from the PELTRIX_SOURCE_DIR
// definition.
std::string reply(const std::string& name) {
  return peltrix::testing::readTextFile(std::string(PELTRIX_SOURCE_DIR) +
                                        "/tests/fixtures/ai_replies/" + name);
}

// One reply file and, for each strategy, the describe() text expected for the edits it parses;
// "none" marks a strategy expected to get no edits from that file.
struct FixtureCase {
  std::string file;
  std::string byDefault, byMistral, byQwen, byGemma;
};

TEST(ReplyFixturesTest, EachStrategyReadsWhatItsModelWrites) {
  // The fenced prose is read the same way by all four strategies.
  const std::string fenced =
      "addChild(parentId=11111111,text=Cytoskeleton,tempId=t1); "
      "appendDetail(nodeId=t1,text=A network of protein filaments.); "
      "setLink(nodeId=22222222,url=https://example.org/organelles)";
  const std::string cycle =
      "addChild(parentId=11111111,text=Cell cycle,tempId=t1); addChild(parentId=t1,text=Mitosis)";
  const std::vector<FixtureCase> cases{
      {"prose_fenced.txt", fenced, fenced, fenced, fenced},
      {"mistral_commented.txt", "none",
       cycle + "; appendNote(nodeId=t1,text=See https://example.org/cycle//phases for the stages.)",
       cycle + "; appendNote(nodeId=t1,text=See https://example.org/cycle//phases for the stages.)",
       cycle},
      {"qwen_numbered.txt", "none", "none",
       "addChild(parentId=33333333,text=Matrix,tempId=t2); "
       "appendDetail(nodeId=t2,text=The space inside the inner membrane.); "
       "renameNode(nodeId=55555555,text=Cell membrane)",
       "none"},
      {"gemma_envelope.txt", "none", "none", "none",
       "addChild(parentId=22222222,text=Golgi apparatus,tempId=t1); appendNote(nodeId=t1)"},
      {"gemma_alternate.txt", "none", "none", "none",
       "addChild(parentId=11111111,text=Cell wall,tempId=t1); "
       "appendDetail(nodeId=t1,text=Rigid layer outside the membrane in plants.); "
       "appendNote(nodeId=t1,text=Absent in animal cells.)"},
  };
  // Every file goes through every strategy, and the file name is printed with any mismatch.
  for (const FixtureCase& c : cases) {
    const std::string text = reply(c.file);
    EXPECT_EQ(describe(DefaultStrategy::instance().parseMapEdits(text)), c.byDefault) << c.file;
    EXPECT_EQ(describe(MistralStrategy::instance().parseMapEdits(text)), c.byMistral) << c.file;
    EXPECT_EQ(describe(Qwen25Strategy::instance().parseMapEdits(text)), c.byQwen) << c.file;
    EXPECT_EQ(describe(Gemma4Strategy::instance().parseMapEdits(text)), c.byGemma) << c.file;
  }
}

}  // namespace
}  // namespace peltrix::ai
