// A library screen on a real window over a fresh, unlocked data directory,
// with the gestures its tests share: find cards, pick from a card's menu,
// wait for dialogs, name a map.
#pragma once

#include <gtest/gtest.h>
#include <gtkmm/entry.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/library/app_harness.h"

namespace peltrix::uitest {

class LibraryScreenTest : public ::testing::Test {
 protected:
  LibraryScreenTest() { app_.createPassphrase(); }

  std::vector<Gtk::Widget*> cards() {
    return testing::findAllByName(app_.require("library_cards"), "map_card");
  }
  std::vector<std::string> cardTitles() {
    std::vector<std::string> titles;
    for (Gtk::Widget* card : cards()) {
      titles.push_back(
          dynamic_cast<Gtk::Label*>(testing::findByName(*card, "map_card_title"))->get_text());
    }
    return titles;
  }
  Gtk::Widget& cardTitled(const std::string& title) {
    for (Gtk::Widget* card : cards()) {
      if (dynamic_cast<Gtk::Label*>(testing::findByName(*card, "map_card_title"))->get_text() ==
          title) {
        return *card;
      }
    }
    throw std::runtime_error("no card " + title);
  }
  // Opens the card's options menu and picks an entry, as a user would.
  void chooseFromMenu(const std::string& title, const std::string& value) {
    auto* menu =
        dynamic_cast<Gtk::MenuButton*>(testing::findByName(cardTitled(title), "map_card_menu"));
    ASSERT_NE(menu, nullptr);
    Gtk::Popover* popover = menu->get_popover();
    ASSERT_NE(popover, nullptr);
    // A menu closed a moment ago may still be on its way out (its button
    // still pressed); a click then would close it instead of opening it.
    ASSERT_TRUE(testing::runUntil([&] { return !menu->get_active() && !popover->get_visible(); }));
    ASSERT_TRUE(testing::click(*menu));
    ASSERT_TRUE(testing::runUntil([&] { return popover->get_mapped(); }));
    Gtk::Widget* entry = testing::findByName(*popover, "map_menu_" + value);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(testing::click(*entry));
  }
  Gtk::Window& waitForDialog(const std::string& name) {
    Gtk::Window* dialog = nullptr;
    if (!testing::runUntil([&] { return (dialog = findWindow(name)) != nullptr; })) {
      throw std::runtime_error("no dialog " + name);
    }
    testing::drainEvents();
    return *dialog;
  }
  bool waitForDialogGone(const std::string& name) {
    return testing::runUntil([&] { return findWindow(name) == nullptr; });
  }
  bool waitForCards(size_t count) {
    return testing::runUntil([&] {
      return app_.find("library_cards") && app_.shows("library_cards") && cards().size() == count;
    });
  }
  // Names a map through the name dialog, confirming with Enter.
  void nameInDialog(const std::string& name) {
    Gtk::Window& dialog = waitForDialog("map_name_dialog");
    auto* field = dynamic_cast<Gtk::Entry*>(testing::findByName(dialog, "map_name_field"));
    testing::typeText(*field, name);
    testing::pressKey(*field, GDK_KEY_Return);
  }
  bool waitForMapScreen(const std::string& title) {
    return testing::runUntil([&] {
      Gtk::Widget* top = app_.root().currentScreen();
      auto* label =
          top ? dynamic_cast<Gtk::Label*>(testing::findByName(*top, "map_title")) : nullptr;
      return label && label->get_text() == title;
    });
  }
  void backToLibrary() {
    app_.root().pop();
    testing::runUntil([&] { return app_.root().depth() == 1; });
  }
  fs::path writeFile(const std::string& name, const std::string& bytes) {
    const fs::path path = app_.tempDir() / name;
    testing::writeTextFile(path, bytes);
    return path;
  }

  AppHarness app_;
};

}  // namespace peltrix::uitest
