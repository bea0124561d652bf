/*
 * Builds the settings screen as a vertical box holding an app bar and a five-tab notebook. It
 * keeps an editable draft of the AI and data settings in its own fields and writes the draft back
 * only through Save. On the AI tab, refreshProviderBlocks opens and closes the provider-dependent
 * revealers, and refreshModelControl switches between a model list and a free-text entry.
 * Background work (the default directory, model fetches, installed-model probes) runs through
 * state::runOnWorker. Its results come back guarded by the alive_ flag and, for model loads, by a
 * generation counter that drops stale answers. Save validates the draft, may open the provisioning
 * sheet, stores the AI settings, then stores the data directory or opens the migration dialog
 * before closing.
 */
#include "features/settings/ui/settings_screen.h"

#include <glibmm/main.h>
#include <gtkmm/cellrenderertext.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/app.h"
#include "core/logging/app_log.h"
#include "core/theme/theme_mode.h"
#include "core/ui/widgets.h"
#include "core/util/text.h"
#include "features/ai_chat/endpoint_reach.h"
#include "features/ai_chat/models/curated_model.h"
#include "features/settings/settings_form.h"
#include "features/settings/ui/provision_sheet.h"
#include "features/settings/ui/settings_css.h"

namespace peltrix::settings {

namespace {

// This is the largest width passed to CenteredColumn in page(), so every tab's content is held to
// it.
constexpr int kColumnWidth = 760;
// Used as the slide duration of the four provider-dependent revealers on the AI tab.
constexpr unsigned kBlockAnimationMs = 200;

constexpr char32_t kBackGlyph = 0xE5C4;      // arrow_back
constexpr char32_t kMemoryGlyph = 0xE322;    // memory
constexpr char32_t kLinkGlyph = 0xE157;      // link
constexpr char32_t kRefreshGlyph = 0xE5D5;   // refresh
constexpr char32_t kCheckGlyph = 0xE5CA;     // check
constexpr char32_t kDownloadGlyph = 0xF090;  // download

// These ids are what the embedding combo stores. kLocalHashId is also the fallback when a stored
// id matches no entry, and when nothing is active at save.
constexpr const char* kLocalHashId = "local-hash-384";
constexpr const char* kMiniLmId = "all-minilm-l6-v2";

// name becomes the segment's widget name and label its text. value is the multiplier that is
// compared with the app's current text scale, within 0.001.
struct TextScaleChoice {
  const char* name;
  const char* label;
  double value;
};
constexpr TextScaleChoice kTextScales[] = {
    {"settings_text_small", "Small", 0.85},
    {"settings_text_normal", "Normal", 1.0},
    {"settings_text_large", "Large", 1.15},
    {"settings_text_xl", "XL", 1.3},
};

// Turns one code point into a UTF-8 string through Glib::ustring. It supplies the text of icon
// labels and of the model list's status cells.
std::string glyph(char32_t codePoint) {
  return Glib::ustring(1, gunichar(codePoint));
}

Gtk::Label* sectionTitle(const std::string& text) {
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->set_xalign(0);
  label->get_style_context()->add_class("title-small");
  label->get_style_context()->add_class("settings-section-title");
  return label;
}

// Pass a null extraClass to get only the body-small style.
Gtk::Label* smallLine(const std::string& name, const std::string& text,
                      const char* extraClass = "settings-supporting") {
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->set_name(name);
  label->set_xalign(0);
  label->set_line_wrap(true);
  label->get_style_context()->add_class("body-small");
  if (extraClass) label->get_style_context()->add_class(extraClass);
  return label;
}

// A field with its label above it, as a titled block.
Gtk::Box* labelled(const std::string& title, Gtk::Widget& field) {
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
  auto* label = Gtk::manage(new Gtk::Label(title));
  label->set_xalign(0);
  label->get_style_context()->add_class("label-large");
  box->pack_start(*label, false, false);
  box->pack_start(field, false, false);
  return box;
}

Gtk::Box* infoCard(const std::string& name, const std::string& text) {
  auto* card = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
  card->set_name(name);
  card->get_style_context()->add_class("tonal-box");
  card->get_style_context()->add_class("info-box");
  card->pack_start(*ui::makeIcon(ui::icon::kInfo, 20), false, false);
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->set_xalign(0);
  label->set_line_wrap(true);
  label->get_style_context()->add_class("body-medium");
  card->pack_start(*label, true, true);
  return card;
}

// A page of a tab: a scrolled, centred column.
Gtk::Widget* page(const std::string& name, Gtk::Box& column) {
  auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
  scroller->set_name(name);
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  auto* clamp = Gtk::manage(new ui::CenteredColumn(kColumnWidth));
  column.set_margin_top(24);
  column.set_margin_bottom(48);
  column.set_margin_start(24);
  column.set_margin_end(24);
  clamp->add(column);
  scroller->add(*clamp);
  return scroller;
}

// A switch with a title (and a subtitle) at its left.
Gtk::Box* switchRow(Gtk::Switch& toggle, const std::string& name, const std::string& title,
                    const std::string& subtitle) {
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 16));
  row->get_style_context()->add_class("settings-switch-row");
  auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
  auto* heading = Gtk::manage(new Gtk::Label(title));
  heading->set_xalign(0);
  heading->get_style_context()->add_class("body-large");
  texts->pack_start(*heading, false, false);
  if (!subtitle.empty()) texts->pack_start(*smallLine(name + "_subtitle", subtitle), false, false);
  row->pack_start(*texts, true, true);
  toggle.set_name(name);
  toggle.set_valign(Gtk::ALIGN_CENTER);
  ui::setAccessibleName(toggle, title, subtitle);
  row->pack_start(toggle, false, false);
  return row;
}

// Radio buttons drawn as one segmented control.
Gtk::Box* segmented(const std::string& name) {
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
  box->set_name(name);
  box->set_halign(Gtk::ALIGN_START);
  box->get_style_context()->add_class("segmented");
  box->get_style_context()->add_class("linked");
  return box;
}

Gtk::RadioButton* segment(Gtk::Box& box, Gtk::RadioButton::Group& group, const std::string& name,
                          const std::string& label) {
  auto* button = Gtk::manage(new Gtk::RadioButton(group, label));
  // set_mode(false) drops the radio indicator so each choice is drawn as a plain button, which the
  // .segmented rules style.
  button->set_mode(false);
  button->set_name(name);
  ui::setAccessibleName(*button, label);
  box.pack_start(*button, false, false);
  return button;
}

// Changes one key of the stored settings map in place. A root that is not an object is first
// replaced by an empty object so the key can be set. Errors are logged rather than thrown.
void storeAppearance(const storage::AppSettingsFile& file, const char* key,
                     storage::SettingsMap value) {
  try {
    file.update([&](storage::SettingsMap& map) {
      if (!map.is_object()) map = storage::SettingsMap::object();
      map[key] = std::move(value);
    });
  } catch (const std::exception& e) {
    // The choice still applies now; it is only not remembered.
    logging::log(std::string("settings: could not store ") + key + ": " + e.what());
  }
}

}  // namespace

SettingsScreen::SettingsScreen(SettingsScreenDeps deps, SettingsScreenSeams seams)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), deps_(std::move(deps)), seams_(std::move(seams)) {
  // Only the first successful call installs the rules, so building several screens adds them once.
  installSettingsCss();
  set_name("settings_screen");
  get_style_context()->add_class("settings-screen");

  // App bar: back and title at the left, Save (or its progress) at the right.
  bar_.set_name("settings_bar");
  bar_.get_style_context()->add_class("app-bar");
  bar_.set_show_close_button(false);
  back_.set_name("settings_back");
  back_.set_tooltip_text("Back");
  back_.add(*ui::makeIcon(kBackGlyph, 22));
  back_.get_style_context()->add_class("image-button");
  ui::setAccessibleName(back_, "Back");
  back_.signal_clicked().connect([this] { close(); });
  bar_.pack_start(back_);
  auto* title = Gtk::manage(new Gtk::Label("Settings"));
  title->set_name("settings_title");
  title->get_style_context()->add_class("title-large");
  bar_.pack_start(*title);
  saveButton_.set_name("settings_save");
  saveButton_.set_label("Save");
  saveButton_.get_style_context()->add_class("filled");
  ui::setAccessibleName(saveButton_, "Save");
  saveButton_.signal_clicked().connect([this] { save(); });
  saveSpinner_.set_name("settings_saving");
  saveSpinner_.set_size_request(20, 20);
  ui::setAccessibleName(saveSpinner_, "Saving");
  // The slot shows one child at a time, looked up by these names; setSaving switches between
  // "save" and "saving".
  saveSlot_.add(saveButton_, "save");
  saveSlot_.add(saveSpinner_, "saving");
  saveSlot_.set_valign(Gtk::ALIGN_CENTER);
  bar_.pack_end(saveSlot_);
  pack_start(bar_, false, false);

  tabs_.set_name("settings_tabs");
  tabs_.append_page(*buildAiTab(), "AI");
  tabs_.append_page(*buildDataTab(), "Data");
  // The Security and About tabs come from optional factories; placed() shows a dimmed placeholder
  // label when a factory is empty or returns nothing.
  tabs_.append_page(*placed(seams_.securityTab, "settings_security_tab", "Security"), "Security");
  tabs_.append_page(*buildDisplayTab(), "Display");
  tabs_.append_page(*placed(seams_.aboutTab, "settings_about_tab", "About"), "About");
  pack_start(tabs_, true, true);
  show_all();
  // A notebook makes the first page that was already visible when added its
  // current one (a tab that shows itself on construction would win); the
  // screen always opens on the first tab.
  tabs_.set_current_page(0);
  // show_all has just made every child visible. These calls hide what the draft does not need,
  // such as the fetching box and the closed revealers, so they must run after it.
  refreshProviderBlocks();
  refreshModelControl();
  setSaving(false);

  // The stored values fill the draft; the default directory is found on a
  // worker (it may touch the disk).
  dataDir_.set_text(deps_.dataSettings.value());
  // An empty stored value counts as not loaded yet, so the listener below may still fill the field
  // once.
  dataLoaded_ = !deps_.dataSettings.value().empty();
  dataSubscription_ = deps_.dataSettings.listen([this](const std::string& value) {
    // The field is filled only before the first real value and only while it is still empty, so a
    // directory already picked in the dialog is not overwritten. For example, a late value
    // arriving after "/b" was chosen leaves "/b" in the field.
    if (!dataLoaded_ && !value.empty() && dataDir_.get_text().empty()) dataDir_.set_text(value);
    if (!value.empty()) dataLoaded_ = true;
  });
  if (deps_.defaultDataDirectory) {
    // Only a weak pointer travels to the worker. The result is dropped when the screen is gone or
    // its destructor has set the flag to false.
    std::weak_ptr<bool> alive = alive_;
    auto resolve = deps_.defaultDataDirectory;
    // The worker only computes the path; the closure it returns is what touches the screen, and
    // that closure checks alive first.
    state::runOnWorker(deps_.mainThread, [this, alive, resolve]() -> std::function<void()> {
      std::string directory;
      try {
        directory = resolve();
      } catch (const std::exception& e) {
        // On failure directory stays empty, so refreshDataDirSupport keeps the default hint
        // hidden.
        logging::log(std::string("settings: no default data directory: ") + e.what());
      }
      return [this, alive, directory] {
        if (auto still = alive.lock(); !still || !*still) return;
        defaultDirectory_ = directory;
        refreshDataDirSupport();
      };
    });
  }

  const ai::AiSettings& current = deps_.aiSettings.value();
  // The draft is filled even before the settings are loaded, so the widgets start from the
  // not-yet-loaded values. The listener then refills it once.
  fillAiDraft(current);
  aiLoaded_ = current.loaded;
  aiSubscription_ = deps_.aiSettings.listen([this](const ai::AiSettings& settings) {
    // Only the first loaded value fills the draft. Later updates, including the model swap that
    // reloadModelList may save, leave the user's edits alone.
    if (aiLoaded_ || !settings.loaded) return;
    aiLoaded_ = true;
    fillAiDraft(settings);
    reloadModelList();
    // The notice is consumed here, so the migration message is shown at most once, for 6 seconds.
    if (std::optional<std::string> from = deps_.aiSettings.consumeMigrationNotice()) {
      notify("AI provider migrated from " + std::string(ai::providerById(*from).label) +
                 " to Ollama — the previous option is temporarily hidden.",
             6);
    }
  });
  // When the settings were already loaded, the listener above will not fire for them, so the model
  // list is loaded here instead.
  if (aiLoaded_) reloadModelList();
}

// The flag is cleared first so any closure already queued on the main thread returns without
// touching the screen. The worker in refreshInstalledState keeps its own pointer to modelLoads_
// and checks it between probes. Dropping the subscriptions stops listeners from calling into a
// screen being destroyed.
SettingsScreen::~SettingsScreen() {
  *alive_ = false;
  modelLoads_->cancelAll();
  aiSubscription_.reset();
  dataSubscription_.reset();
}

// A factory's widget is handed to GTK's memory management, and it keeps its own name if it already
// has one. An empty factory, or a null result, gives a dimmed placeholder label instead.
Gtk::Widget* SettingsScreen::placed(const SettingsScreenSeams::Factory& factory,
                                    const std::string& name, const std::string& placeholder) {
  if (factory) {
    if (std::unique_ptr<Gtk::Widget> widget = factory()) {
      Gtk::Widget* raw = Gtk::manage(widget.release());
      if (raw->get_name().empty()) raw->set_name(name);
      return raw;
    }
  }
  auto* label = Gtk::manage(new Gtk::Label(placeholder));
  label->set_name(name);
  label->get_style_context()->add_class("dim-label");
  return label;
}

Gtk::Widget* SettingsScreen::buildAiTab() {
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 16));

  // Provider: a static box while only one can be chosen, else a drop-down.
  column->pack_start(*sectionTitle("Provider"), false, false);
  // The count of selectable providers decides the control: exactly one gives a static labelled
  // box, and any other count gives the drop-down.
  std::vector<const ai::KnownAiProvider*> selectable;
  for (const ai::KnownAiProvider& provider : ai::knownAiProviders()) {
    if (ai::isProviderUserSelectable(provider)) selectable.push_back(&provider);
  }
  if (selectable.size() == 1) {
    providerBox_.set_orientation(Gtk::ORIENTATION_HORIZONTAL);
    providerBox_.set_spacing(12);
    providerBox_.set_name("settings_provider");
    providerBox_.get_style_context()->add_class("settings-provider-box");
    providerBox_.pack_start(*ui::makeIcon(kMemoryGlyph, 22), false, false);
    auto* label = Gtk::manage(new Gtk::Label(std::string(selectable.front()->label)));
    label->set_xalign(0);
    label->get_style_context()->add_class("body-large");
    providerBox_.pack_start(*label, true, true);
    ui::setAccessibleName(providerBox_, "Provider: " + std::string(selectable.front()->label));
    column->pack_start(providerBox_, false, false);
  } else {
    providerChoice_.set_name("settings_provider");
    for (const ai::KnownAiProvider* provider : selectable) {
      providerChoice_.append(std::string(provider->id), std::string(provider->label));
    }
    ui::setAccessibleName(providerChoice_, "Provider");
    // Changes that yield an empty id or the current id are ignored. fillAiDraft sets providerId_
    // before set_active_id, so loading a draft does not reset its URL or model list here.
    providerChoice_.signal_changed().connect([this] {
      const std::string id = providerChoice_.get_active_id();
      if (id.empty() || id == providerId_) return;
      providerId_ = id;
      const ai::KnownAiProvider& provider = ai::providerById(id);
      // Providers with a fixed URL get their default. The Ollama provider gets its default only
      // while the field is blank, and a custom provider keeps whatever was typed.
      if (id != "custom" && id != ai::kOllamaProviderId) {
        baseUrl_.set_text(std::string(provider.defaultBaseUrl));
      } else if (id == ai::kOllamaProviderId && util::isBlank(baseUrl_.get_text().raw())) {
        baseUrl_.set_text(std::string(provider.defaultBaseUrl));
      }
      // The old list and warning belonged to the previous provider, so they are cleared before the
      // controls are redrawn and reloaded.
      modelIds_.reset();
      modelWarningText_.reset();
      refreshProviderBlocks();
      refreshModelControl();
      reloadModelList();
    });
    column->pack_start(providerChoice_, false, false);
  }

  // Base URL, for the providers without a fixed one.
  auto* baseUrlBox = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
  baseUrl_.set_name("settings_base_url");
  baseUrl_.set_placeholder_text("http://localhost:11434/v1");
  ui::setAccessibleName(baseUrl_, "Base URL", "OpenAI-compatible endpoint");
  // Editing the URL reclassifies its reach at once and clears any error that validate() put in the
  // supporting line.
  baseUrl_.signal_changed().connect([this] {
    reachWarning_.setReach(ai::classifyEndpointReach(effectiveBaseUrl()));
    baseUrlSupport_.set_text("OpenAI-compatible endpoint");
    baseUrlSupport_.get_style_context()->remove_class("settings-field-error");
  });
  baseUrlBox->pack_start(*labelled("Base URL", baseUrl_), false, false);
  baseUrlSupport_.set_name("settings_base_url_support");
  baseUrlSupport_.set_text("OpenAI-compatible endpoint");
  baseUrlSupport_.set_xalign(0);
  baseUrlSupport_.get_style_context()->add_class("body-small");
  baseUrlSupport_.get_style_context()->add_class("settings-supporting");
  baseUrlBox->pack_start(baseUrlSupport_, false, false);
  baseUrlBox->pack_start(reachWarning_, false, false);
  requiresKey_.property_active().signal_changed().connect([this] {
    customRequiresKey_ = requiresKey_.get_active();
    // Turning the requirement off clears the key so that it is not saved for this provider.
    if (!customRequiresKey_) apiKey_.set_text("");
    refreshProviderBlocks();
  });
  // This revealer sits inside the base URL block, so it shows only when both are revealed, which
  // happens only for the custom provider.
  requiresKeyBlock_.add(*switchRow(requiresKey_, "settings_requires_key", "Requires API key", ""));
  baseUrlBox->pack_start(requiresKeyBlock_, false, false);
  baseUrlBlock_.add(*baseUrlBox);
  // The provider-dependent blocks sit in a box of their own without spacing,
  // so that a hidden block leaves no gap; each keeps its distance inside.
  auto* blocks = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
  blocks->pack_start(baseUrlBlock_, false, false);

  // The fixed base URL of the other providers.
  auto* defaultUrlRow = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
  defaultUrlRow->pack_start(*ui::makeIcon(kLinkGlyph, 16), false, false);
  defaultUrl_.set_name("settings_default_base_url");
  defaultUrl_.get_style_context()->add_class("body-small");
  defaultUrl_.set_selectable(true);
  defaultUrlRow->pack_start(defaultUrl_, false, false);
  defaultUrlRow->set_margin_top(4);
  defaultUrlBlock_.add(*defaultUrlRow);
  blocks->pack_start(defaultUrlBlock_, false, false);

  // API key.
  auto* keyBox = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
  auto* keyRow = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
  apiKey_.set_name("settings_api_key");
  apiKey_.set_visibility(false);
  apiKey_.set_placeholder_text("sk-…");
  ui::setAccessibleName(apiKey_, "API key");
  apiKey_.signal_changed().connect([this] { apiKeyError_.hide(); });
  keyRow->pack_start(apiKey_, true, true);
  apiKeyVisibility_.set_name("settings_api_key_visibility");
  apiKeyVisibility_.get_style_context()->add_class("field-icon-button");
  apiKeyVisibility_.get_style_context()->add_class("flat");
  apiKeyVisibility_.add(*ui::makeIcon(ui::icon::kVisibility, 20));
  apiKeyVisibility_.set_tooltip_text("Show API key");
  ui::setAccessibleName(apiKeyVisibility_, "Show API key");
  apiKeyVisibility_.signal_clicked().connect([this] {
    apiKeyShown_ = !apiKeyShown_;
    apiKey_.set_visibility(apiKeyShown_);
    const std::string tip = apiKeyShown_ ? "Hide API key" : "Show API key";
    apiKeyVisibility_.set_tooltip_text(tip);
    ui::setAccessibleName(apiKeyVisibility_, tip);
    // The icon is swapped only when the button's child is a Label, which is what makeIcon returns.
    if (auto* icon = dynamic_cast<Gtk::Label*>(apiKeyVisibility_.get_child())) {
      icon->set_text(glyph(apiKeyShown_ ? ui::icon::kVisibilityOff : ui::icon::kVisibility));
    }
  });
  keyRow->pack_start(apiKeyVisibility_, false, false);
  keyBox->pack_start(*labelled("API key", *keyRow), false, false);
  apiKeyError_.set_name("settings_api_key_error");
  apiKeyError_.set_xalign(0);
  apiKeyError_.get_style_context()->add_class("body-small");
  apiKeyError_.get_style_context()->add_class("settings-field-error");
  // no_show_all keeps the error hidden through show_all; only validate() shows it, and any edit of
  // the key hides it again.
  apiKeyError_.set_no_show_all(true);
  keyBox->pack_start(apiKeyError_, false, false);
  keyBox->set_margin_top(16);
  apiKeyBlock_.add(*keyBox);
  blocks->pack_start(apiKeyBlock_, false, false);
  column->pack_start(*blocks, false, false);
  for (Gtk::Revealer* block :
       {&baseUrlBlock_, &requiresKeyBlock_, &defaultUrlBlock_, &apiKeyBlock_}) {
    block->set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_DOWN);
    block->set_transition_duration(kBlockAnimationMs);
  }

  // Model.
  auto* modelHeader = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
  modelHeader->pack_start(*sectionTitle("Model"), true, true);
  reloadModels_.set_name("settings_reload_models");
  reloadModels_.get_style_context()->add_class("text");
  auto* reloadContent = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
  reloadContent->pack_start(*ui::makeIcon(kRefreshGlyph, 18), false, false);
  reloadContent->pack_start(*Gtk::manage(new Gtk::Label("Reload model list")), false, false);
  reloadModels_.add(*reloadContent);
  ui::setAccessibleName(reloadModels_, "Reload model list");
  reloadModels_.signal_clicked().connect([this] { reloadModelList(); });
  modelHeader->pack_start(reloadModels_, false, false);
  column->pack_start(*modelHeader, false, false);

  fetchingBox_.set_orientation(Gtk::ORIENTATION_VERTICAL);
  fetchingBox_.set_spacing(6);
  fetchingBox_.set_name("settings_fetching_models");
  // Each pulse moves the bar by this step; the timeout in reloadModelList pulses it every 100 ms
  // while a fetch runs.
  fetchingBar_.set_pulse_step(0.1);
  fetchingBox_.pack_start(fetchingBar_, false, false);
  fetchingBox_.pack_start(*smallLine("settings_fetching_text", "Fetching models…"), false, false);
  column->pack_start(fetchingBox_, false, false);

  // The store's id column is not drawn. The three renderers show the label, the size in grey and
  // the status glyph, in that order.
  modelStore_ = Gtk::ListStore::create(modelColumns_);
  modelList_.set_model(modelStore_);
  modelList_.set_name("settings_model_list");
  ui::setAccessibleName(modelList_, "Model");
  auto* labelCell = Gtk::manage(new Gtk::CellRendererText());
  labelCell->property_xpad() = 4;
  modelList_.pack_start(*labelCell, true);
  modelList_.add_attribute(labelCell->property_text(), modelColumns_.label);
  auto* sizeCell = Gtk::manage(new Gtk::CellRendererText());
  sizeCell->property_foreground_rgba() = Gdk::RGBA("#808080");
  sizeCell->property_xpad() = 12;
  modelList_.pack_start(*sizeCell, false);
  modelList_.add_attribute(sizeCell->property_text(), modelColumns_.size);
  auto* statusCell = Gtk::manage(new Gtk::CellRendererText());
  // Status cells hold a single glyph, kCheckGlyph or kDownloadGlyph, so they need the icon font.
  statusCell->property_family() = "Material Icons";
  statusCell->property_size_points() = 12;
  modelList_.pack_start(*statusCell, false);
  modelList_.add_attribute(statusCell->property_text(), modelColumns_.status);
  modelList_.signal_changed().connect([this] {
    // fillingModels_ is set while refreshModelControl rebuilds the store, so the change signals
    // raised by clearing and re-selecting do not count as a user choice.
    if (!fillingModels_) onModelChosen();
  });
  column->pack_start(modelList_, false, false);
  modelCaption_.set_name("settings_model_caption");
  modelCaption_.set_xalign(0);
  modelCaption_.get_style_context()->add_class("body-small");
  modelCaption_.get_style_context()->add_class("settings-supporting");
  column->pack_start(modelCaption_, false, false);
  downloadNote_.set_name("settings_model_download_note");
  downloadNote_.set_xalign(0);
  downloadNote_.get_style_context()->add_class("body-small");
  downloadNote_.get_style_context()->add_class("settings-download-note");
  column->pack_start(downloadNote_, false, false);

  modelEntry_.set_name("settings_model_entry");
  modelEntry_.set_placeholder_text("gpt-4o");
  ui::setAccessibleName(modelEntry_, "Model");
  modelEntry_.signal_changed().connect([this] {
    // The entry writes model_ directly. refreshModelControl rewrites the entry only when it
    // differs, so this handler and that refresh do not feed each other.
    model_ = modelEntry_.get_text();
    modelError_.hide();
  });
  column->pack_start(modelEntry_, false, false);
  modelWarningBox_.set_orientation(Gtk::ORIENTATION_HORIZONTAL);
  modelWarningBox_.set_spacing(6);
  modelWarningBox_.set_name("settings_model_warning_box");
  Gtk::Label* warnIcon = ui::makeIcon(ui::icon::kWarning, 16);
  warnIcon->get_style_context()->add_class("settings-warning-line");
  modelWarningBox_.pack_start(*warnIcon, false, false);
  modelWarning_.set_name("settings_model_warning");
  modelWarning_.set_xalign(0);
  modelWarning_.set_line_wrap(true);
  modelWarning_.get_style_context()->add_class("body-small");
  modelWarning_.get_style_context()->add_class("settings-warning-line");
  modelWarningBox_.pack_start(modelWarning_, true, true);
  column->pack_start(modelWarningBox_, false, false);
  modelError_.set_name("settings_model_error");
  modelError_.set_xalign(0);
  modelError_.get_style_context()->add_class("body-small");
  modelError_.get_style_context()->add_class("settings-field-error");
  modelError_.set_no_show_all(true);
  column->pack_start(modelError_, false, false);

  // Embedding model.
  column->pack_start(*sectionTitle("Embedding model"), false, false);
  // The status card is optional; without a factory, or with a null result, the section starts with
  // the combo.
  if (seams_.embeddingStatusCard) {
    if (std::unique_ptr<Gtk::Widget> card = seams_.embeddingStatusCard()) {
      column->pack_start(*Gtk::manage(card.release()), false, false);
    }
  }
  embeddingModel_.set_name("settings_embedding_model");
  embeddingModel_.append(kLocalHashId, "Local hash 384 (offline, no setup)");
  embeddingModel_.append(kMiniLmId, "all-MiniLM-L6-v2 (TFLite, requires setup)");
  ui::setAccessibleName(embeddingModel_, "Embedding model");
  column->pack_start(embeddingModel_, false, false);
  column->pack_start(*smallLine("settings_embedding_note",
                                "Changing embedding model triggers full re-indexing on next "
                                "semantic search."),
                     false, false);
  recompute_.set_name("settings_recompute_embeddings");
  recompute_.set_label("Recompute embeddings now");
  recompute_.get_style_context()->add_class("outlined");
  recompute_.set_halign(Gtk::ALIGN_START);
  ui::setAccessibleName(recompute_, "Recompute embeddings now");
  recompute_.signal_clicked().connect([this] {
    try {
      // Errors from clearing are shown in the snack bar instead of the success text. setSaving
      // disables this button while a save is in progress.
      if (deps_.clearEmbeddings) deps_.clearEmbeddings();
      notify("Embeddings marked for recompute. Open semantic search to backfill.", 4);
    } catch (const std::exception& e) {
      notify(e.what(), 4);
    }
  });
  column->pack_start(recompute_, false, false);

  // Context.
  column->pack_start(*sectionTitle("Context"), false, false);
  column->pack_start(
      *switchRow(useMapContext_, "settings_use_map_context", "Include map in system prompt",
                 "Sends the current map outline with every request."),
      false, false);

  return page("settings_ai_tab", *column);
}

Gtk::Widget* SettingsScreen::buildDataTab() {
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 16));
  column->pack_start(*sectionTitle("Database location"), false, false);
  dataDir_.set_name("settings_data_dir");
  // The field cannot be typed in. Only the chooser and Reset change it, and empty text stands for
  // the default directory.
  dataDir_.set_editable(false);
  dataDir_.set_can_focus(true);
  ui::setAccessibleName(dataDir_, "Data directory");
  dataDir_.signal_changed().connect([this] { refreshDataDirSupport(); });
  auto* fieldBox = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
  fieldBox->pack_start(*labelled("Data directory", dataDir_), false, false);
  dataDirSupport_.set_name("settings_data_dir_default");
  dataDirSupport_.set_xalign(0);
  dataDirSupport_.set_line_wrap(true);
  dataDirSupport_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  dataDirSupport_.get_style_context()->add_class("body-small");
  dataDirSupport_.get_style_context()->add_class("settings-supporting");
  // Visibility is left entirely to refreshDataDirSupport, which show_all must not override.
  dataDirSupport_.set_no_show_all(true);
  fieldBox->pack_start(dataDirSupport_, false, false);
  column->pack_start(*fieldBox, false, false);

  auto* buttons = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
  chooseDir_.set_name("settings_choose_dir");
  auto* chooseContent = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
  chooseContent->pack_start(*ui::makeIcon(ui::icon::kFolderOpen, 18), false, false);
  chooseContent->pack_start(*Gtk::manage(new Gtk::Label("Choose directory")), false, false);
  chooseDir_.add(*chooseContent);
  chooseDir_.get_style_context()->add_class("tonal");
  ui::setAccessibleName(chooseDir_, "Choose directory");
  chooseDir_.signal_clicked().connect([this] {
    if (!deps_.fileDialogs) return;
    // A cancelled dialog returns no path and leaves the field as it was.
    if (auto chosen = deps_.fileDialogs->pickDirectory("Choose directory")) {
      dataDir_.set_text(chosen->string());
    }
  });
  buttons->pack_start(chooseDir_, false, false);
  resetDir_.set_name("settings_reset_dir");
  resetDir_.set_label("Reset to default");
  resetDir_.get_style_context()->add_class("text");
  ui::setAccessibleName(resetDir_, "Reset to default");
  // An empty field is what finishSave stores to go back to the default. For example, stored "/a"
  // and an empty field save "" without opening the migration dialog.
  resetDir_.signal_clicked().connect([this] { dataDir_.set_text(""); });
  buttons->pack_start(resetDir_, false, false);
  column->pack_start(*buttons, false, false);
  column->pack_start(
      *infoCard("settings_data_info", "Change takes effect after restarting the app"), false,
      false);
  return page("settings_data_tab", *column);
}

Gtk::Widget* SettingsScreen::buildDisplayTab() {
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 16));
  app::App& app = deps_.app;
  const storage::AppSettingsFile& file = deps_.settingsFile;

  column->pack_start(*sectionTitle("Theme"), false, false);
  Gtk::Box* themes = segmented("settings_theme");
  Gtk::RadioButton::Group themeGroup;
  const std::pair<theme::ThemeMode, const char*> modes[] = {{theme::ThemeMode::system, "System"},
                                                            {theme::ThemeMode::light, "Light"},
                                                            {theme::ThemeMode::dark, "Dark"}};
  for (const auto& [mode, label] : modes) {
    Gtk::RadioButton* button = segment(
        *themes, themeGroup, "settings_theme_" + std::string(theme::themeModeName(mode)), label);
    // The starting state is set before the handler is connected, so opening the screen stores
    // nothing.
    button->set_active(app.themeMode() == mode);
    button->signal_toggled().connect([button, mode, &app, &file] {
      // toggled fires on both the button that loses and the one that gains, so only the newly
      // active button acts, and only if the mode actually changes.
      if (!button->get_active() || app.themeMode() == mode) return;
      app.setThemeMode(mode);
      storeAppearance(file, storage::kThemeModeKey, std::string(theme::themeModeName(mode)));
    });
  }
  column->pack_start(*themes, false, false);

  column->pack_start(*sectionTitle("Text size"), false, false);
  Gtk::Box* sizes = segmented("settings_text_size");
  Gtk::RadioButton::Group sizeGroup;
  for (const TextScaleChoice& choice : kTextScales) {
    Gtk::RadioButton* button = segment(*sizes, sizeGroup, choice.name, choice.label);
    // The comparison uses a 0.001 tolerance rather than ==, since the multipliers are doubles. A
    // stored 1.15 still selects Large even if it came back with rounding error.
    button->set_active(std::abs(app.textScaleMultiplier() - choice.value) < 0.001);
    const double value = choice.value;
    button->signal_toggled().connect([button, value, &app, &file] {
      if (!button->get_active() || std::abs(app.textScaleMultiplier() - value) < 0.001) return;
      app.setTextScaleMultiplier(value);
      // The multiplier is stored as a number, unlike the theme, which is stored by its mode name.
      storeAppearance(file, storage::kUiTextScaleKey, value);
    });
  }
  column->pack_start(*sizes, false, false);
  column->pack_start(
      *infoCard("settings_display_info", "Affects all text in the app except the map canvas"),
      false, false);
  return page("settings_display_tab", *column);
}

void SettingsScreen::refreshDataDirSupport() {
  // The hint shows only while the field is empty and a default is known. For example, an empty
  // field with default "/d" shows "Default: /d".
  dataDirSupport_.set_visible(dataDir_.get_text().empty() && !defaultDirectory_.empty());
  dataDirSupport_.set_text("Default: " + defaultDirectory_);
}

void SettingsScreen::fillAiDraft(const ai::AiSettings& settings) {
  const ai::KnownAiProvider& provider = ai::providerById(settings.providerId);
  // providerId_ takes the id of the provider that providerById returns, not the stored string
  // itself.
  providerId_ = std::string(provider.id);
  if (providerChoice_.get_model()) providerChoice_.set_active_id(providerId_);
  baseUrl_.set_text(settings.baseUrl);
  apiKey_.set_text(settings.apiKey);
  model_ = settings.model;
  modelEntry_.set_text(settings.model);
  customRequiresKey_ = settings.customRequiresApiKey;
  requiresKey_.set_active(settings.customRequiresApiKey);
  useMapContext_.set_active(settings.useMapContext);
  // An embedding id the combo does not list falls back to the local hash model.
  if (!embeddingModel_.set_active_id(settings.embeddingModel)) {
    embeddingModel_.set_active_id(kLocalHashId);
  }
  // The revealers and the model control must follow the new provider and model, so they are
  // refreshed last.
  refreshProviderBlocks();
  refreshModelControl();
}

std::string SettingsScreen::effectiveBaseUrl() const {
  return settings::effectiveBaseUrl(providerId_, baseUrl_.get_text().raw());
}

std::string SettingsScreen::draftModel() const {
  return model_;
}

// The server's reported size wins. Otherwise the size comes from the curated catalogue for the
// Ollama provider, and with neither it is nullopt.
std::optional<std::int64_t> SettingsScreen::sizeOf(const std::string& model) const {
  if (auto it = installedSizes_.find(model); it != installedSizes_.end()) return it->second;
  if (const ai::CuratedModel* curated = ai::curatedFor(ai::kOllamaProviderId, model)) {
    return static_cast<std::int64_t>(curated->sizeBytes);
  }
  return std::nullopt;
}

void SettingsScreen::refreshProviderBlocks() {
  // The custom and Ollama providers take a typed URL; every other provider shows its fixed default
  // URL.
  const bool ownsUrl = providerId_ == "custom" || providerId_ == ai::kOllamaProviderId;
  baseUrlBlock_.set_reveal_child(ownsUrl);
  requiresKeyBlock_.set_reveal_child(providerId_ == "custom");
  defaultUrlBlock_.set_reveal_child(!ownsUrl);
  defaultUrl_.set_text(std::string(ai::providerById(providerId_).defaultBaseUrl));
  const bool showsKey =
      providerId_ == "custom" ? customRequiresKey_ : ai::providerById(providerId_).requiresApiKey;
  apiKeyBlock_.set_reveal_child(showsKey);
  reachWarning_.setReach(ai::classifyEndpointReach(effectiveBaseUrl()));
}

void SettingsScreen::refreshModelControl() {
  fetchingBox_.set_visible(fetchingModels_);
  reloadModels_.set_sensitive(!fetchingModels_);
  const bool listed = modelIds_.has_value();
  modelList_.set_visible(listed);
  modelCaption_.set_visible(listed);
  modelEntry_.set_visible(!listed);
  // The unreachable-server warning appears only in entry mode, since a fetched list means the
  // server answered.
  modelWarningBox_.set_visible(!listed && modelWarningText_.has_value());
  modelWarning_.set_text(modelWarningText_.value_or(""));
  if (listed) {
    const bool ollama = providerId_ == ai::kOllamaProviderId;
    // Rebuilding the store fires change signals; the flag stops them from reaching onModelChosen.
    fillingModels_ = true;
    modelStore_->clear();
    int active = -1, index = 0;
    for (const std::string& id : *modelIds_) {
      Gtk::TreeRow row = *modelStore_->append();
      row[modelColumns_.id] = id;
      const ai::CuratedModel* curated = ollama ? ai::curatedFor(providerId_, id) : nullptr;
      row[modelColumns_.label] = curated ? std::string(curated->label) : id;
      // Sizes and status glyphs apply to the Ollama provider only; other providers' rows show only
      // their id.
      row[modelColumns_.size] = ollama ? modelSizeLabel(sizeOf(id)).value_or("") : "";
      std::string status;
      if (ollama) {
        // No status is shown until a probe has answered. Then a check means installed and a
        // download glyph means known missing.
        if (auto it = installed_.find(id); it != installed_.end()) {
          status = glyph(it->second ? kCheckGlyph : kDownloadGlyph);
        }
      }
      row[modelColumns_.status] = status;
      // A model_ not in the list leaves active at -1, so nothing is selected.
      if (id == model_) active = index;
      ++index;
    }
    modelList_.set_active(active);
    fillingModels_ = false;
  } else if (modelEntry_.get_text().raw() != model_) {
    modelEntry_.set_text(model_);
  }
  refreshModelCaption();
}

void SettingsScreen::refreshModelCaption() {
  const bool ollama = providerId_ == ai::kOllamaProviderId;
  // The caption is model_, followed by " · " and the size label when one is known.
  const std::optional<std::string> size = ollama ? modelSizeLabel(sizeOf(model_)) : std::nullopt;
  modelCaption_.set_text(model_ + (size ? " · " + *size : ""));
  const ai::AiSettings& stored = deps_.aiSettings.value();
  const bool changed = model_ != stored.model || providerId_ != stored.providerId;
  const auto it = installed_.find(model_);
  const bool knownMissing = it != installed_.end() && !it->second;
  // The download note appears only in list mode, for the Ollama provider, when the draft model or
  // provider differs from the stored one and a probe has said the model is missing. A model never
  // probed gets no note.
  const bool note = modelIds_.has_value() && ollama && changed && knownMissing;
  downloadNote_.set_visible(note);
  downloadNote_.set_text(size ? "will download " + *size + " on Save" : "will download on Save");
}

void SettingsScreen::reloadModelList() {
  const std::string baseUrl = effectiveBaseUrl();
  // Without a usable URL there is nothing to ask, and the current list stays as it is.
  if (baseUrl.empty()) return;
  // A new generation is started before either branch, so answers from any earlier fetch or probe
  // are dropped.
  const std::uint64_t generation = modelLoads_->start();
  std::weak_ptr<bool> alive = alive_;
  // The Ollama provider's list is the curated catalogue and is not fetched; only the installed
  // state is then probed.
  if (providerId_ == ai::kOllamaProviderId) {
    std::vector<std::string> ids;
    for (const ai::CuratedModel& curated : ai::curatedModels()) {
      if (curated.providerId == ai::kOllamaProviderId) ids.emplace_back(curated.id);
    }
    modelIds_ = ids;
    modelWarningText_.reset();
    // A draft model outside the catalogue is replaced by its first entry. An empty catalogue
    // leaves model_ as it is.
    if (std::find(ids.begin(), ids.end(), model_) == ids.end() && !ids.empty())
      model_ = ids.front();
    refreshModelControl();
    refreshInstalledState();
    return;
  }
  fetchingModels_ = true;
  refreshModelControl();
  Glib::signal_timeout().connect(
      [this, alive] {
        // Returning false removes the timeout, so pulsing ends when the screen is gone or the
        // fetch has finished.
        if (auto still = alive.lock(); !still || !*still || !fetchingModels_) return false;
        fetchingBar_.pulse();
        return true;
      },
      100);
  // The probe is a throwaway AiSettings carrying the draft URL and key, not the stored settings.
  // Its provider is fixed to "openai" and its model left empty.
  ai::AiSettings probe;
  probe.baseUrl = baseUrl;
  probe.apiKey =
      settings::effectiveApiKey(providerId_, apiKey_.get_text().raw(), customRequiresKey_);
  probe.providerId = "openai";
  probe.model = "";
  auto fetch = deps_.fetchModels;
  state::runOnWorker(
      deps_.mainThread,
      [this, alive, generation, fetch, probe, baseUrl]() -> std::function<void()> {
        std::vector<std::string> ids;
        try {
          if (fetch) ids = fetch(probe);
        } catch (const std::exception&) {
          // A failed fetch is treated like an empty answer: the screen falls back to the entry
          // with a warning.
          ids.clear();
        }
        return [this, alive, generation, ids, baseUrl] {
          if (auto still = alive.lock(); !still || !*still) return;
          // Once a newer reload has started, this answer is dropped whole.
          if (!modelLoads_->isCurrent(generation)) return;
          std::optional<std::string> chosen;
          if (ids.empty()) {
            modelIds_.reset();
            modelWarningText_ = "Could not reach " + baseUrl + " — enter model manually.";
          } else {
            modelIds_ = ids;
            modelWarningText_.reset();
            // A draft model the server does not offer becomes the first offered id. chosen records
            // that swap so the stored settings can follow.
            if (std::find(ids.begin(), ids.end(), model_) == ids.end()) {
              model_ = ids.front();
              chosen = model_;
            }
          }
          fetchingModels_ = false;
          refreshModelControl();
          // A stored model the server no longer offers is replaced at once.
          const ai::AiSettings& stored = deps_.aiSettings.value();
          // The stored settings are updated only when they are loaded and point at the same
          // provider and URL as the draft. For example, stored model "a" on this server, with the
          // server offering only "b", saves "b" at once.
          if (chosen && stored.loaded && stored.providerId == providerId_ &&
              util::trim(stored.baseUrl) == effectiveBaseUrl() && stored.model != *chosen) {
            deps_.aiSettings.save(stored.copyWith({.model = *chosen}));
          }
        };
      });
}

void SettingsScreen::refreshInstalledState() {
  const std::string baseUrl = effectiveBaseUrl();
  // start() runs before the client check, so pending loads become stale even when there is no
  // client.
  const std::uint64_t generation = modelLoads_->start();
  std::weak_ptr<bool> alive = alive_;
  std::vector<std::string> ids = modelIds_.value_or(std::vector<std::string>{});
  auto client = deps_.ollama;
  if (!client) return;
  // What another server said no longer holds.
  installed_.clear();
  installedSizes_.clear();
  refreshModelControl();
  // The sizes first, then each model's flag in catalogue order; the list is
  // redrawn after each answer.
  state::Executor* mainThread = &deps_.mainThread;
  // Each result goes back to the main thread on its own. It is applied only while the screen is
  // alive and this generation is still current, and the list is redrawn after each one.
  auto post = [this, mainThread, alive, generation](std::function<void()> apply) {
    mainThread->post([this, alive, generation, apply = std::move(apply)] {
      if (auto still = alive.lock(); !still || !*still) return;
      if (!modelLoads_->isCurrent(generation)) return;
      apply();
      refreshModelControl();
    });
  };
  // The worker never touches the screen: it only posts what it read.
  std::shared_ptr<state::Generation> loads = modelLoads_;
  state::runOnWorker(
      deps_.mainThread,
      [this, client, baseUrl, ids, post, loads, generation]() -> std::function<void()> {
        // Sizes are fetched before any flag, so rows show their sizes while the per-model probes
        // are still running.
        auto sizes = client->installedSizes(baseUrl);
        post([this, sizes] { installedSizes_ = sizes; });
        for (const std::string& id : ids) {
          // Probing stops as soon as a newer load starts, rather than finishing the old list.
          if (!loads->isCurrent(generation)) break;
          const bool has = client->hasModel(baseUrl, id);
          post([this, id, has] { installed_[id] = has; });
        }
        // Every result has already been posted, so the closure returned here is empty.
        return {};
      });
}

// Probes one model after the user picks it. Only the alive flag guards the answer, which updates
// that model's entry in installed_.
void SettingsScreen::checkInstalled(const std::string& model) {
  auto client = deps_.ollama;
  if (!client || providerId_ != ai::kOllamaProviderId) return;
  const std::string baseUrl = effectiveBaseUrl();
  std::weak_ptr<bool> alive = alive_;
  state::runOnWorker(deps_.mainThread,
                     [this, client, baseUrl, model, alive]() -> std::function<void()> {
                       const bool has = client->hasModel(baseUrl, model);
                       return [this, alive, model, has] {
                         if (auto still = alive.lock(); !still || !*still) return;
                         installed_[model] = has;
                         refreshModelControl();
                       };
                     });
}

void SettingsScreen::onModelChosen() {
  Gtk::TreeIter active = modelList_.get_active();
  // An empty selection, such as after set_active(-1), leaves the draft model unchanged.
  if (!active) return;
  model_ = Glib::ustring((*active)[modelColumns_.id]).raw();
  modelError_.hide();
  refreshModelCaption();
  checkInstalled(model_);
}

void SettingsScreen::setSaving(bool saving) {
  saving_ = saving;
  saveSlot_.set_visible_child(saving ? "saving" : "save");
  if (saving) {
    saveSpinner_.start();
  } else {
    saveSpinner_.stop();
  }
  // While saving, the recompute button is disabled along with the Save button being swapped for
  // the spinner.
  recompute_.set_sensitive(!saving);
}

bool SettingsScreen::validate() {
  bool valid = true;
  // Only revealed blocks are checked, and every failing field shows its error instead of stopping
  // at the first. The model is always checked.
  if (baseUrlBlock_.get_reveal_child()) {
    if (auto error = validateBaseUrl(baseUrl_.get_text().raw())) {
      baseUrlSupport_.set_text(*error);
      baseUrlSupport_.get_style_context()->add_class("settings-field-error");
      valid = false;
    }
  }
  if (apiKeyBlock_.get_reveal_child()) {
    if (auto error = validateApiKey(providerId_, apiKey_.get_text().raw())) {
      apiKeyError_.set_text(*error);
      apiKeyError_.show();
      valid = false;
    }
  }
  if (auto error = validateModel(model_)) {
    modelError_.set_text(*error);
    modelError_.show();
    valid = false;
  }
  return valid;
}

void SettingsScreen::save() {
  // saving_ also covers the time the provisioning sheet is open, so a second click does nothing.
  if (saving_ || !validate()) return;
  setSaving(true);
  std::optional<bool> installed;
  // installed stays nullopt for a model never probed, and needsProvisioning receives that unknown
  // state as it is.
  if (auto it = installed_.find(model_); it != installed_.end()) installed = it->second;
  if (!needsProvisioning(providerId_, model_, installed) || !deps_.provisioner) {
    saveAfterProvisioning();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  // The model is copied so the sheet's answer refers to the model being provisioned, even if the
  // draft changes meanwhile.
  const std::string model = model_;
  OllamaProvisionSheet::open(ui::windowOf(*this), deps_.provisioner, effectiveBaseUrl(), model,
                             [this, alive, model](bool ready) {
                               if (auto still = alive.lock(); !still || !*still) return;
                               // A sheet that ends without the model ready re-enables Save and
                               // keeps the screen open.
                               if (!ready) {
                                 setSaving(false);
                                 return;
                               }
                               installed_[model] = true;
                               refreshModelControl();
                               saveAfterProvisioning();
                             });
}

void SettingsScreen::saveAfterProvisioning() {
  // The stored settings are built fresh from the draft. The model is trimmed, an empty embedding
  // choice falls back to the local hash id, and loaded is set.
  ai::AiSettings next;
  next.baseUrl = effectiveBaseUrl();
  next.apiKey =
      settings::effectiveApiKey(providerId_, apiKey_.get_text().raw(), customRequiresKey_);
  next.model = util::trim(model_);
  next.useMapContext = useMapContext_.get_active();
  next.providerId = providerId_;
  next.customRequiresApiKey = customRequiresKey_;
  next.embeddingModel = embeddingModel_.get_active_id().empty()
                            ? std::string(kLocalHashId)
                            : embeddingModel_.get_active_id().raw();
  next.loaded = true;
  try {
    deps_.aiSettings.save(next);
  } catch (const std::exception& e) {
    // A failed save re-enables Save and shows the error; the data directory is not touched.
    setSaving(false);
    notify(e.what(), 4);
    return;
  }
  finishSave();
}

void SettingsScreen::finishSave() {
  const std::string stored = deps_.dataSettings.value();
  const std::string typed = util::trim(dataDir_.get_text().raw());
  // The spinner stops before the migration dialog opens, so the dialog's outcome does not depend
  // on it.
  setSaving(false);
  // Only a non-empty directory that differs from the stored one needs migration; an empty field is
  // saved directly as a reset.
  if (typed != stored && !typed.empty()) {
    // An empty stored value means the default directory was in use, so migration starts from the
    // path resolved at construction.
    const std::string oldPath = stored.empty() ? defaultDirectory_ : stored;
    std::weak_ptr<bool> alive = alive_;
    app::App* app = &deps_.app;
    MigrationDialogDeps migration{deps_.dataSettings, deps_.databaseProvider, deps_.reloadSession,
                                  deps_.mainThread, deps_.migrationHooks};
    DatabaseMigrationDialog::open(
        ui::windowOf(*this), std::move(migration), typed, oldPath,
        [this, alive, app, typed](std::optional<storage::MigrationResult> result) {
          // A cancelled or failed migration leaves the screen open and shows nothing here.
          if (!result || !result->success) return;
          app->showSnackBar(result->switched ? "Switched to existing database at " + typed
                                             : "Database migrated successfully");
          // The snack bar is shown even when the screen has gone, but close() is called only while
          // it is still alive.
          if (auto still = alive.lock(); still && *still) close();
        });
    return;
  }
  deps_.dataSettings.save(typed);
  notify("Settings saved", 4);
  close();
}

// seconds is passed through as the snack bar's display time.
void SettingsScreen::notify(const std::string& text, unsigned seconds) {
  deps_.app.showSnackBar(text, seconds);
}

// Only the screen on top pops itself, so a second close, for example from a late dialog callback,
// does nothing.
void SettingsScreen::close() {
  // pop() frees this screen only after the handler that asked has returned.
  if (deps_.app.currentScreen() == this) deps_.app.pop();
}

}  // namespace peltrix::settings
