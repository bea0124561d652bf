// Every library action against a database that refuses to work: the failure
// is shown as a notice and the application carries on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/storage/storage_exceptions.h"
#include "core/ui/snack_bar.h"
#include "features/library/map_library.h"
#include "ui/library/library_fixture.h"

namespace peltrix::uitest {
namespace {

class LibraryFailureTest : public LibraryScreenTest {
 protected:
  void dismissNotice() {
    // The bar is dismissed if one is shown, and then the loop waits for empty notice text, so the
    // next wait matches the notice of the next action and not one left over.
    if (auto* bar = testing::findAs<ui::SnackBar>(app_.root(), "snack_bar")) bar->dismiss();
    testing::runUntil([&] { return app_.snackText().empty(); });
  }
  bool waitForMapScreen(const std::string& title) {
    return testing::runUntil([&] {
      Gtk::Widget* top = app_.root().currentScreen();
      auto* label =
          top ? dynamic_cast<Gtk::Label*>(testing::findByName(*top, "map_title")) : nullptr;
      return label && label->get_text() == title;
    });
  }
  bool libraryShown() {
    // Depth 1 means the map screen has been popped again and only the library remains, with its
    // screen and cards showing.
    return app_.root().depth() == 1 && app_.shows("library_screen") && app_.shows("library_cards");
  }
};

// One way to break the shared database: `apply` breaks it, `mend` restores it, and `error` is the
// text each failing action's notice is expected to end with.
struct Fault {
  const char* name;
  // Makes the shared database fail, and mends it again.
  std::function<void(app::AppContext&)> apply;
  std::function<void(app::AppContext&)> mend;
  std::string error;  // the failure's text
};

// One library action done through the window; its notice must begin with `prefix`, and
// `opensTheMap` marks the action that still leaves the library for the map screen.
struct Action {
  const char* name;
  std::function<void()> perform;
  std::string prefix;
  bool opensTheMap = false;
};

TEST_F(LibraryFailureTest, EveryActionOnAFailingDatabaseEndsInANotice) {
  app_.context().library().createEmptyMap("Alpha");
  app_.context().library().createEmptyMap("Beta");
  ASSERT_TRUE(waitForCards(2));

  const std::vector<Fault> faults = {
      {"read-only database",
       [](app::AppContext& c) {
         c.databaseProvider().get()->connection().exec("PRAGMA query_only = ON");
       },
       [](app::AppContext& c) {
         c.databaseProvider().get()->connection().exec("PRAGMA query_only = OFF");
       },
       "attempt to write a readonly database"},
      {"closed connection", [](app::AppContext& c) { c.databaseProvider().get()->close(); },
       [](app::AppContext& c) { c.databaseProvider().invalidate(); },
       storage::ConnectionClosedException().what()},
  };
  const std::vector<Action> actions = {
      {"create",
       [this] {
         // ASSERT inside a lambda only returns from the lambda, so a failed step here is reported
         // and the loop goes on to wait for the notice.
         ASSERT_TRUE(app_.clickNamed("library_new_map"));
         nameInDialog("Gamma");
       },
       library::kCreateFailedPrefix},
      {"template",
       [this] {
         ASSERT_TRUE(app_.clickNamed("library_templates"));
         Gtk::Window& picker = waitForDialog("template_picker");
         ASSERT_TRUE(testing::click(*testing::findByName(picker, "template_study")));
       },
       library::kCreateFailedPrefix},
      {"rename",
       [this] {
         chooseFromMenu("Alpha", "rename");
         nameInDialog("Renamed");
       },
       library::kRenameFailedPrefix},
      {"delete",
       [this] {
         chooseFromMenu("Beta", "delete");
         Gtk::Window& confirm = waitForDialog("delete_map_dialog");
         ASSERT_TRUE(testing::click(*testing::findByName(confirm, "delete_map_confirm")));
       },
       library::kDeleteFailedPrefix},
      // A database that cannot be written still shows the map.
      {"open",
       [this] {
         // Opening reads the map and then records it as opened; only the recording fails, so the
         // map screen is expected as well as the notice.
         ASSERT_TRUE(testing::click(*testing::findByName(cardTitled("Alpha"), "map_card_open")));
       },
       library::kRecordOpenedFailedPrefix, true},
  };

  // Every action runs under every fault, and the traces name the pair in any failure, for example
  // "read-only database" then "rename".
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    fault.apply(app_.context());
    for (const Action& action : actions) {
      SCOPED_TRACE(action.name);
      dismissNotice();
      action.perform();
      // The expected notice joins the action's prefix and the fault's text.
      ASSERT_TRUE(app_.waitForSnack(action.prefix + fault.error)) << app_.snackText();
      if (action.opensTheMap) {
        ASSERT_TRUE(waitForMapScreen("Alpha"));
        backToLibrary();
      }
      // Still running, still on the library, nothing changed.
      ASSERT_TRUE(testing::runUntil([&] { return libraryShown(); }));
      // After each failed action the two maps must remain as they were: no new card, no rename, no
      // deletion.
      EXPECT_EQ(cardTitles(), (std::vector<std::string>{"Alpha", "Beta"}));
    }
    // The fault is mended only after all actions have run under it, so the next fault starts from
    // a working database.
    fault.mend(app_.context());
  }

  // Mended, the same actions work again.
  dismissNotice();
  // The rename that failed under both faults now has to succeed, which shows both mends left the
  // library usable.
  chooseFromMenu("Alpha", "rename");
  nameInDialog("Renamed");
  ASSERT_TRUE(app_.waitForSnack("Renamed to \u201cRenamed\u201d"));
}

}  // namespace
}  // namespace peltrix::uitest
