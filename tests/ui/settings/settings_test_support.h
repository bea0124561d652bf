// The whole application in a real window with the settings screen open, an
// Ollama-like server on loopback, and a stand-in "ollama" program on PATH so
// that provisioning finds Ollama installed without touching the machine.
#pragma once

#include <gtk/gtk.h>
#include <gtkmm/combobox.h>
#include <gtkmm/notebook.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "features/ai_chat/ai_settings_notifier.h"
#include "support/ai_test_server.h"
#include "support/temp_dir.h"
#include "tests/ui/library/app_harness.h"

namespace peltrix::uitest {

// Puts a directory holding an executable "ollama" first on PATH for the
// lifetime of the object.
class FakeOllamaOnPath {
 public:
  FakeOllamaOnPath() {
    const fs::path program = bin_.path() / "ollama";
    {
      std::ofstream out(program);
      out << "#!/bin/sh\nexit 0\n";
    }
    ::chmod(program.c_str(), 0755);
    const char* path = std::getenv("PATH");
    saved_ = path ? std::optional<std::string>(path) : std::nullopt;
    const std::string next = bin_.path().string() + (path ? ":" + std::string(path) : "");
    ::setenv("PATH", next.c_str(), 1);
  }
  ~FakeOllamaOnPath() {
    if (saved_) {
      ::setenv("PATH", saved_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }

 private:
  testing::TempDir bin_;
  std::optional<std::string> saved_;
};

class SettingsHarness : public AppHarness {
 public:
  SettingsHarness() {
    createPassphrase();
    EXPECT_TRUE(testing::runUntil([&] { return context().aiSettings().value().loaded; }));
  }

  // Opens the screen from the library's button and waits for it.
  void openSettings() {
    ASSERT_TRUE(clickNamed("library_settings"));
    ASSERT_TRUE(testing::runUntil([&] { return shows("settings_screen"); }));
  }

  bool settingsOpen() { return find("settings_screen") != nullptr; }

  void showTab(const std::string& label) {
    auto* tabs = findAs<Gtk::Notebook>("settings_tabs");
    ASSERT_NE(tabs, nullptr);
    for (int i = 0; i < tabs->get_n_pages(); ++i) {
      if (tabs->get_tab_label_text(*tabs->get_nth_page(i)) == label) {
        tabs->set_current_page(i);
        testing::runFor(std::chrono::milliseconds(300));
        return;
      }
    }
    FAIL() << "no tab " << label;
  }

  std::vector<std::string> tabLabels() {
    std::vector<std::string> labels;
    auto* tabs = findAs<Gtk::Notebook>("settings_tabs");
    for (int i = 0; tabs && i < tabs->get_n_pages(); ++i) {
      labels.push_back(tabs->get_tab_label_text(*tabs->get_nth_page(i)));
    }
    return labels;
  }

  // The id and status glyph of each row of the model drop-down.
  struct ModelRow {
    std::string id;
    std::string size;
    std::string status;
  };
  std::vector<ModelRow> modelRows() {
    std::vector<ModelRow> rows;
    auto* list = findAs<Gtk::ComboBox>("settings_model_list");
    if (!list || !list->get_model()) return rows;
    GtkTreeModel* model = GTK_TREE_MODEL(list->get_model()->gobj());
    GtkTreeIter iter;
    for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
      gchar *id = nullptr, *size = nullptr, *status = nullptr;
      gtk_tree_model_get(model, &iter, 0, &id, 2, &size, 3, &status, -1);
      rows.push_back({id ? id : "", size ? size : "", status ? status : ""});
      g_free(id);
      g_free(size);
      g_free(status);
    }
    return rows;
  }
  std::string statusOf(const std::string& model) {
    for (const ModelRow& row : modelRows()) {
      if (row.id == model) return row.status;
    }
    return "<not listed>";
  }
  void chooseModel(const std::string& model) {
    auto* list = findAs<Gtk::ComboBox>("settings_model_list");
    ASSERT_NE(list, nullptr);
    const std::vector<ModelRow> rows = modelRows();
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].id == model) {
        list->set_active(static_cast<int>(i));
        return;
      }
    }
    FAIL() << model << " is not listed";
  }

  // Points the draft at `server` and waits until the installed state of every
  // listed model has been read from it.
  void useServer(const testing::AiTestServer& server) {
    type("settings_base_url", server.baseUrl() + "/v1");
    ASSERT_TRUE(clickNamed("settings_reload_models"));
    ASSERT_TRUE(testing::runUntil([&] {
      const auto rows = modelRows();
      if (rows.empty()) return false;
      for (const ModelRow& row : rows) {
        if (row.status.empty()) return false;
      }
      return true;
    }));
  }

  ai::AiSettings storedAi() { return context().aiSettings().value(); }
  storage::SettingsMap storedFile() { return context().settingsFile().read(); }
};

// The glyphs the model list shows for installed and missing models.
inline const std::string kInstalledGlyph = "\xee\x97\x8a";  // U+E5CA check
inline const std::string kDownloadGlyph = "\xef\x82\x90";   // U+F090 download

}  // namespace peltrix::uitest
