// Where the settings screen gets the widgets other parts of the application
// build for it: the Security and About tabs and the semantic index's status
// card.
#include <memory>

#include "core/ui/app_context.h"
#include "features/about/ui/about_tab.h"
#include "features/embeddings/ui/embedding_progress_widgets.h"
#include "features/security/ui/security_tab.h"
#include "features/settings/ui/settings_screen.h"
#include "features/update/ui/update_controls.h"
#include "features/update/ui/update_prompt.h"

namespace peltrix::settings {

SettingsScreenSeams settingsScreenSeams(app::AppContext& context) {
  SettingsScreenSeams seams;
  seams.securityTab = [&context] { return security::makeSecurityTab(context); };
  seams.embeddingStatusCard = [&context] {
    return ui::makeEmbeddingStatusCard(context.embeddingTasks());
  };
  seams.aboutTab = [&context] {
    // The check offers the update over the tab's window while the tab lives.
    struct Anchor {
      Gtk::Widget* tab = nullptr;
      std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    };
    auto anchor = std::make_shared<Anchor>();
    about::AboutTabSeams about;
    about.checkForUpdates = [&context, anchor] {
      if (anchor->tab && *anchor->alive) {
        update::promptForUpdate(context, *anchor->tab, true, anchor->alive);
      }
    };
    about.makeUpdateControls = [&context] { return update::makeUpdateControls(context); };
    std::unique_ptr<Gtk::Widget> tab = about::makeAboutTab(context, std::move(about));
    anchor->tab = tab.get();
    tab->signal_unrealize().connect([anchor] { *anchor->alive = false; });
    return tab;
  };
  return seams;
}

}  // namespace peltrix::settings
