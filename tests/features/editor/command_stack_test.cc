/*
 * Exercises CommandStack, the per-key CommandStackProvider and BatchCommand with JournalCommand,
 * which appends "do name" or "undo name" to a vector the test owns, so the exact order and target
 * of every call can be compared. Each CommandStackTest gets a fresh stack and journal from the
 * fixture, and command() builds commands that all share that journal. The tests pin down several
 * behaviours: push executes before it records and notifies, history is capped at 100 entries, and
 * a throwing execute or undo leaves both lists as they were and notifies nobody. They also check
 * that a listener round walks a snapshot of the listener list, and that clearAll empties histories
 * without running any command.
 */
#include "features/editor/command_stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "features/editor/batch_command.h"

namespace peltrix::editor {
namespace {

// Records every call in a shared journal, so tests can check order and
// which object was called; can be told to fail.
class JournalCommand : public EditorCommand {
 public:
  // Keeps only a reference to the journal, so the journal must outlive every execute or undo call
  // made on this command.
  JournalCommand(std::string name, std::vector<std::string>& journal)
      : name_(std::move(name)), journal_(journal) {}
  void execute() override {
    // Throws before touching the journal, so a failed call leaves no entry and the journal shows
    // only calls that succeeded.
    if (failExecute) throw std::runtime_error("write failed: " + name_);
    journal_.push_back("do " + name_);
  }
  void undo() override {
    // Same as execute: the failure is raised before anything is recorded.
    if (failUndo) throw std::runtime_error("write failed: " + name_);
    journal_.push_back("undo " + name_);
  }
  std::string description() const override { return name_; }

  // Public switches that a test may flip at any time, even after the command is already on a
  // stack, so that the next execute or undo throws.
  bool failExecute = false;
  bool failUndo = false;

 private:
  std::string name_;
  std::vector<std::string>& journal_;
};

class CommandStackTest : public ::testing::Test {
 protected:
  // Every command built here writes into the single fixture journal_, so one journal records the
  // calls of all commands in a test.
  std::shared_ptr<JournalCommand> command(const std::string& name) {
    return std::make_shared<JournalCommand>(name, journal_);
  }
  std::vector<std::string> journal_;
  // Declared after journal_, so it is destroyed first, together with any commands it still holds
  // that refer to the journal.
  CommandStack stack_;
};

TEST_F(CommandStackTest, PushExecutesFirstThenRecords) {
  int notified = 0;
  // The lambda checks state at the moment it is called, which proves the notification comes after
  // both execute and recording.
  stack_.addListener([&] {
    // By the time listeners run the command has executed and is recorded.
    EXPECT_EQ(journal_, std::vector<std::string>{"do rename"});
    EXPECT_TRUE(stack_.canUndo());
    ++notified;
  });
  stack_.push(command("rename"));
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(stack_.undoDescription(), "rename");
  EXPECT_FALSE(stack_.canRedo());
  // With nothing undone, the redo side reports no description at all rather than an empty string.
  EXPECT_EQ(stack_.redoDescription(), std::nullopt);
}

TEST_F(CommandStackTest, KeepsTheLastHundredCommands) {
  // 101 pushes against a cap of 100: the oldest, c0, is dropped and c1 through c100 remain.
  for (int i = 0; i < 101; ++i) stack_.push(command("c" + std::to_string(i)));
  EXPECT_EQ(stack_.undoCount(), 100u);
  for (int i = 0; i < 100; ++i) stack_.undo();
  EXPECT_FALSE(stack_.canUndo());
  // c0 fell off the bottom: it was executed but is never undone.
  EXPECT_EQ(journal_.back(), "undo c1");
  // c0 ran once but can never be undone, because it left the history when c100 was pushed.
  EXPECT_EQ(std::count(journal_.begin(), journal_.end(), "undo c0"), 0);
}

TEST_F(CommandStackTest, UndoThenRedoRunsTheSameCommandObjectAgain) {
  auto first = command("first");
  stack_.push(first);
  stack_.undo();
  EXPECT_EQ(stack_.redoDescription(), "first");
  EXPECT_EQ(stack_.undoDescription(), std::nullopt);
  stack_.redo();
  EXPECT_EQ(journal_, (std::vector<std::string>{"do first", "undo first", "do first"}));
  EXPECT_EQ(stack_.undoDescription(), "first");
  stack_.undo();
  // Undo on an empty undo list does nothing, so the journal still ends with the first undo.
  stack_.undo();  // nothing left
  EXPECT_EQ(journal_.back(), "undo first");
  // The command sits in only one list at a time; after the last undo, the redo list and the local
  // variable are its only owners.
  EXPECT_EQ(first.use_count(), 2);  // only the redo list and this test hold it
}

TEST_F(CommandStackTest, PushAfterUndoEmptiesTheRedoList) {
  stack_.push(command("a"));
  stack_.push(command("b"));
  stack_.undo();
  ASSERT_TRUE(stack_.canRedo());
  // A new push discards b from the redo list.
  stack_.push(command("c"));
  EXPECT_FALSE(stack_.canRedo());
  // Redo with an empty redo list is a no-op, so the last journal entry is still the push of c.
  stack_.redo();
  EXPECT_EQ(journal_.back(), "do c");
}

TEST_F(CommandStackTest, EmptyUndoAndRedoChangeNothingAndNotifyNobody) {
  int notified = 0;
  stack_.addListener([&] { ++notified; });
  stack_.undo();
  stack_.redo();
  // Neither call had anything to move, so no listener ran.
  EXPECT_EQ(notified, 0);
  EXPECT_TRUE(journal_.empty());
  // Unlike an empty undo or redo, clear notifies even when both lists are already empty.
  stack_.clear();
  EXPECT_EQ(notified, 1);
}

TEST_F(CommandStackTest, ClearEmptiesBothLists) {
  stack_.push(command("a"));
  stack_.push(command("b"));
  stack_.undo();
  stack_.clear();
  EXPECT_FALSE(stack_.canUndo());
  EXPECT_FALSE(stack_.canRedo());
}

TEST_F(CommandStackTest, ListenersRunInOrderOverACopyOfTheList) {
  std::vector<std::string> calls;
  // Captured by reference and assigned only after the third listener is added, so the first
  // listener reads the real id when it runs.
  CommandStack::ListenerId second = 0;
  CommandStack::ListenerId first = stack_.addListener([&] {
    calls.push_back("first");
    // Removing itself and the next one during a round: the round still
    // runs over the list as it was when it started.
    stack_.removeListener(first);
    stack_.removeListener(second);
  });
  second = stack_.addListener([&] { calls.push_back("second"); });
  stack_.addListener([&] { calls.push_back("third"); });
  // The round started with all three listeners, so second still runs even though first removed it.
  stack_.push(command("a"));
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "third"}));
  calls.clear();
  // The next round sees the removals, and only third is left.
  stack_.undo();
  EXPECT_EQ(calls, std::vector<std::string>{"third"});
}

TEST_F(CommandStackTest, FailedWritesLeaveTheHistoryUntouched) {
  int notified = 0;
  stack_.addListener([&] { ++notified; });
  auto broken = command("broken");
  broken->failExecute = true;
  // The push propagates the exception and records nothing, so canUndo stays false and no listener
  // is called.
  EXPECT_THROW(stack_.push(broken), std::runtime_error);
  EXPECT_FALSE(stack_.canUndo());

  auto stuck = command("stuck");
  stack_.push(stuck);
  // Set only after a successful push, so the failure happens on undo.
  stuck->failUndo = true;
  EXPECT_THROW(stack_.undo(), std::runtime_error);
  EXPECT_EQ(stack_.undoDescription(), "stuck");
  // The command whose undo threw stays on the undo list and is not moved to redo.
  EXPECT_FALSE(stack_.canRedo());
  // The single notification came from the push of stuck; neither failure notified.
  EXPECT_EQ(notified, 1);
}

TEST(CommandStackProviderTest, OneStackPerKeyKeptForTheRun) {
  CommandStackProvider provider;
  std::vector<std::string> journal;
  // Calling the provider with a key returns that key's stack, creating an empty one the first
  // time.
  auto mapStack = provider("map-1");
  mapStack->push(std::make_shared<JournalCommand>("edit", journal));
  // The same key yields the same pointer, so the history pushed through mapStack is visible on
  // later lookups.
  EXPECT_EQ(provider("map-1"), mapStack);
  EXPECT_EQ(provider("map-1")->undoDescription(), "edit");
  EXPECT_NE(provider("sheet-1"), mapStack);
  EXPECT_FALSE(provider("sheet-1")->canUndo());
  EXPECT_TRUE(provider.contains("sheet-1"));
  // contains only reports keys already requested and does not create a stack itself.
  EXPECT_FALSE(provider.contains("map-2"));
}

// When the connection the commands write through is gone, every history is
// emptied without running a single command, and the stacks stay the ones
// their widgets follow. A listener may look up another key meanwhile.
TEST(CommandStackProviderTest, ClearAllEmptiesEveryHistoryAndKeepsTheStacks) {
  CommandStackProvider provider;
  std::vector<std::string> journal;
  auto mapStack = provider("map-1");
  auto sheetStack = provider("sheet-1");
  mapStack->push(std::make_shared<JournalCommand>("a", journal));
  mapStack->push(std::make_shared<JournalCommand>("b", journal));
  // b now sits on the map stack's redo list, so clearAll has to empty both lists.
  mapStack->undo();
  sheetStack->push(std::make_shared<JournalCommand>("batch", journal));
  const std::vector<std::string> before = journal;
  int told = 0;
  // The listener adds 64 keys from inside clearAll, so the provider's registry changes while it is
  // being walked.
  mapStack->addListener([&] {
    ++told;
    // Enough new keys to make the registry grow while it is being walked.
    for (int i = 0; i < 64; ++i) provider("added-" + std::to_string(i));
  });

  provider.clearAll();

  // clearAll ran no undo: the journal matches the copy taken before it.
  EXPECT_EQ(journal, before);
  // The map stack notified its single listener exactly once.
  EXPECT_EQ(told, 1);
  for (const auto& stack : {mapStack, sheetStack}) {
    EXPECT_FALSE(stack->canUndo());
    EXPECT_FALSE(stack->canRedo());
  }
  // After clearAll, lookups still return the very same stack objects.
  EXPECT_EQ(provider("map-1"), mapStack);
  EXPECT_EQ(provider("sheet-1"), sheetStack);
  // Keys added by a listener during clearAll remain registered afterwards.
  EXPECT_TRUE(provider.contains("added-63"));
}

TEST(BatchCommandTest, ExecutesInOrderAndUndoesInReverse) {
  std::vector<std::string> journal;
  // Members are given in execution order, followed by the text that description() reports for the
  // whole batch.
  BatchCommand batch({std::make_shared<JournalCommand>("first", journal),
                      std::make_shared<JournalCommand>("second", journal),
                      std::make_shared<JournalCommand>("third", journal)},
                     "Extend \"Root\" with AI (3 changes)");
  CommandStack stack;
  stack.push(std::make_shared<BatchCommand>(batch));
  stack.undo();
  // One push runs all members forward; one undo runs them in reverse order.
  EXPECT_EQ(journal, (std::vector<std::string>{"do first", "do second", "do third", "undo third",
                                               "undo second", "undo first"}));
  // After undo, the redo entry carries the batch's own description, not the description of a
  // member.
  EXPECT_EQ(stack.redoDescription(), "Extend \"Root\" with AI (3 changes)");
}

TEST(BatchCommandTest, AFailingMemberRevertsTheOnesAlreadyRun) {
  std::vector<std::string> journal;
  auto third = std::make_shared<JournalCommand>("third", journal);
  third->failExecute = true;
  BatchCommand batch({std::make_shared<JournalCommand>("first", journal),
                      std::make_shared<JournalCommand>("second", journal), third},
                     "batch");
  // third throws, so the batch undoes second and then first in reverse before rethrowing.
  EXPECT_THROW(batch.execute(), std::runtime_error);
  EXPECT_EQ(journal,
            (std::vector<std::string>{"do first", "do second", "undo second", "undo first"}));

  journal.clear();
  third->failExecute = false;
  batch.execute();
  // commands() returns members in construction order as base pointers; the static cast is valid
  // because index 0 is a JournalCommand.
  auto first = std::static_pointer_cast<JournalCommand>(batch.commands()[0]);
  first->failUndo = true;
  // Undo runs third, then second, then first, which throws; the batch then re-executes second and
  // third in forward order, so all members are back in their executed state before the exception
  // propagates.
  EXPECT_THROW(batch.undo(), std::runtime_error);
  EXPECT_EQ(journal, (std::vector<std::string>{"do first", "do second", "do third", "undo third",
                                               "undo second", "do second", "do third"}));
}

}  // namespace
}  // namespace peltrix::editor
