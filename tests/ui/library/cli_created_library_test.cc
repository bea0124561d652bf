// A library that peltrix-cli made and filled headless is one the program
// unlocks and shows like its own.
#include <gtest/gtest.h>
#include <gtkmm/label.h>

#include "cli/cli_process.h"
#include "ui/library/app_harness.h"

namespace peltrix::uitest {
namespace {

using security::EncryptionPhase;

// Collects the text of every map card's title label in window order, and gives an empty list while
// the library's card container does not exist, for example before the library is unlocked; the
// caller sorts the result because card order is not fixed.
std::vector<std::string> cardTitles(AppHarness& app) {
  std::vector<std::string> titles;
  Gtk::Widget* cards = app.find("library_cards");
  if (cards == nullptr) return titles;
  for (Gtk::Widget* card : testing::findAllByName(*cards, "map_card")) {
    titles.push_back(
        dynamic_cast<Gtk::Label*>(testing::findByName(*card, "map_card_title"))->get_text());
  }
  return titles;
}

TEST(CliCreatedLibraryTest, TheProgramUnlocksALibraryMadeByTheToolAndShowsItsMaps) {
  AppHarness app;
  // The first start only has to reach the setup phase; stopping the program before running the
  // tool leaves the data directory to peltrix-cli alone.
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::needsSetup));
  app.stop();
  // The tool reads the passphrase from standard input, so it is given the harness's passphrase
  // ended by a newline, and the same text serves both the create and the import runs.
  const std::string passphrase = std::string(AppHarness::kPassphrase) + "\n";
  const std::string dir = app.dataDir().string();
  const auto created =
      testing::runPeltrixCli({"--data-dir", dir, "create", "--passphrase-stdin"}, passphrase);
  ASSERT_EQ(created.exitCode, 0) << created.err;
  const auto imported = testing::runPeltrixCli(
      {"--data-dir", dir, "import",
       std::string(PELTRIX_SOURCE_DIR) + "/tests/fixtures/freeplane/project_plan.mm",
       std::string(PELTRIX_SOURCE_DIR) + "/tests/fixtures/xmind/allotment-xmind8.xmind"},
      passphrase);
  // Each run must exit with 0; its error output is printed on failure, so a tool failure is
  // reported here rather than as missing cards later.
  ASSERT_EQ(imported.exitCode, 0) << imported.err;

  app.start();  // the next start of the program finds the tool's library
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::needsUnlock));
  // A wrong passphrase first proves the key in the tool's library is really checked: the test
  // expects the credential error text before unlocking with the right passphrase.
  app.unlock("not the passphrase");
  ASSERT_TRUE(testing::runUntil(
      [&] { return app.labelText("credential_error") == "Wrong passphrase. Try again."; }));
  app.unlock();
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::unlocked));
  // Cards appear some time after unlocking, so the loop waits for exactly four; the two imported
  // files are expected to give four maps between them.
  ASSERT_TRUE(testing::runUntil([&] { return cardTitles(app).size() == 4; }))
      << cardTitles(app).size();
  std::vector<std::string> titles = cardTitles(app);
  // Sorted so the comparison does not depend on the order in which the library lays out its cards.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Allotment season", "Project plan", "Rota", "Seed swap"}));
  app.window().screenshot("library-made-by-peltrix-cli-light");
}

}  // namespace
}  // namespace peltrix::uitest
