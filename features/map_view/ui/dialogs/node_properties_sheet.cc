/*
 * Shows a node's properties in a modal sheet: its link, tags, attributes, details, note and the AI
 * contributions. show() allocates the sheet; the constructor builds the compact "No properties"
 * form when there is nothing to list and no AI focus was asked for, otherwise the full form. The
 * seams supply the contributions, the URL launcher, the research opener and the clock, and each
 * part that needs a missing seam is left out. Any response, a click on another window or the
 * research button ends in close(), which hides the sheet and deletes it on idle, while alive_
 * stops a scroll animation still running.
 */
#include "features/map_view/ui/dialogs/node_properties_sheet.h"

#include <gdkmm/monitor.h>
#include <glib.h>
#include <glibmm/main.h>
#include <glibmm/markup.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/label.h>
#include <gtkmm/separator.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include "core/ui/widgets.h"
#include "core/util/text.h"
#include "features/map_view/node_properties.h"
#include "features/map_view/ui/dialogs/dialogs_css.h"
#include "features/map_view/ui/dialogs/rich_content.h"

namespace peltrix::ui {

namespace {

constexpr int kMaxWidth = 520;
constexpr double kHeightShare = 0.8;
constexpr int kMinMaxHeight = 400;
constexpr int kMaxMaxHeight = 700;
constexpr int kKeyColumn = 110;
constexpr int kPreviewLines = 10;
// An ARGB value; rgba() below uses only its low three bytes, taking opacity separately.
constexpr std::uint32_t kSparkleColor = 0xFF7C4DFFu;
constexpr char32_t kSparkleGlyph = 0xE65F;
constexpr char32_t kCloseGlyph = 0xE5CD;
constexpr int kScrollMs = 350;
// Both research buttons, compact and full, carry this same widget name.
const char* const kResearchKey = "node-properties-ai-research-button";

// to_chars keeps a point in any locale: 0xFF102030 at 0.12 gives "rgba(16,32,48,0.12)".
std::string rgba(std::uint32_t argb, double opacity) {
  // CSS wants a point whatever the locale says.
  char alpha[32];
  const auto end =
      std::to_chars(alpha, alpha + sizeof alpha, opacity, std::chars_format::fixed, 2).ptr;
  return "rgba(" + std::to_string((argb >> 16) & 0xFF) + "," + std::to_string((argb >> 8) & 0xFF) +
         "," + std::to_string(argb & 0xFF) + "," + std::string(alpha, end) + ")";
}

// Styles one widget only (colours that come from data, not from the theme).
void styleWidget(Gtk::Widget& widget, const std::string& css) {
  // A provider per widget, two above application priority, so these colours apply to this widget
  // only and take precedence over rules added at application priority.
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(css);
  widget.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
}

// Left-aligned, wrapping at words or, for long unbroken strings, characters.
Gtk::Label* text(const std::string& value, const std::string& name = {}) {
  auto* label = Gtk::manage(new Gtk::Label(value));
  if (!name.empty()) label->set_name(name);
  label->set_xalign(0);
  label->set_line_wrap(true);
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  return label;
}

// Absent values and text that util::isBlank treats as blank count as no text.
bool hasText(const std::optional<std::string>& value) {
  return value && !util::isBlank(*value);
}

// Ten lines at most, cut with an ellipsis; links open when clicked.
RichContentOptions preview(const std::string& name, const std::string& accessibleName,
                           std::shared_ptr<platform::UrlLauncher> launcher) {
  // Links in the content open through the launcher, and the content is limited to ten lines.
  RichContentOptions options;
  options.name = name;
  options.accessibleName = accessibleName;
  options.maxLines = kPreviewLines;
  options.urlLauncher = std::move(launcher);
  return options;
}

// Uses the monitor of the parent's window, else the primary one, else the first, else assumes 720
// pixels.
int maxSheetHeight(Gtk::Window* parent) {
  int screenHeight = 720;
  auto display = Gdk::Display::get_default();
  if (display) {
    Glib::RefPtr<Gdk::Monitor> monitor;
    if (parent && parent->get_window()) {
      monitor = display->get_monitor_at_window(parent->get_window());
    }
    if (!monitor) monitor = display->get_primary_monitor();
    if (!monitor && display->get_n_monitors() > 0) monitor = display->get_monitor(0);
    if (monitor) {
      Gdk::Rectangle area;
      monitor->get_geometry(area);
      screenHeight = area.get_height();
    }
  }
  // A 1080 screen gives 864, capped at 700; 768 gives 614; 400 gives 320, raised to 400.
  return std::clamp(static_cast<int>(screenHeight * kHeightShare), kMinMaxHeight, kMaxMaxHeight);
}

}  // namespace

// The sheet owns itself and deletes itself after close(); the returned pointer is only valid until
// then.
NodePropertiesSheet* NodePropertiesSheet::show(Gtk::Window* parent, const models::MindMapNode& node,
                                               std::vector<models::MindMapNode> sheetNodes,
                                               bool focusAiSection, PropertiesSheetSeams seams) {
  auto* sheet = new NodePropertiesSheet(parent, node, std::move(sheetNodes), focusAiSection,
                                        std::move(seams));
  sheet->show_all();
  sheet->present();
  // Scrolling waits for the first frame, when the sections have their heights; returning false
  // runs the callback once.
  if (sheet->focusAiSection_ && sheet->aiSection_) {
    // On the first frame, when the sections have their heights.
    sheet->add_tick_callback([sheet](const Glib::RefPtr<Gdk::FrameClock>&) {
      sheet->scrollToAiSection();
      return false;
    });
  }
  return sheet;
}

NodePropertiesSheet::NodePropertiesSheet(Gtk::Window* parent, const models::MindMapNode& node,
                                         std::vector<models::MindMapNode> sheetNodes,
                                         bool focusAiSection, PropertiesSheetSeams seams)
    : node_(node),
      sheetNodes_(std::move(sheetNodes)),
      focusAiSection_(focusAiSection),
      seams_(std::move(seams)) {
  installDialogsCss();
  set_name("node_properties_sheet");
  set_title("Properties");
  set_modal(true);
  if (parent) set_transient_for(*parent);
  set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
  set_border_width(0);
  set_resizable(false);
  get_style_context()->add_class("material-dialog");
  get_content_area()->set_spacing(0);
  std::vector<storage::DbAiContribution> contributions;
  if (seams_.contributions) contributions = seams_.contributions(node_);
  // Without the contributions seam there is no AI section to focus.
  if (!seams_.contributions) focusAiSection_ = false;
  // Only when the node has nothing to list and no AI focus is wanted does the compact form appear.
  if (!map_view::hasProperties(node_, contributions.size()) && !focusAiSection_) {
    buildCompact();
  } else {
    buildFull(contributions);
  }
}

void NodePropertiesSheet::buildCompact() {
  // The compact form is narrower than the full width of 520.
  set_default_size(360, -1);
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12));
  box->set_name("node_properties_compact");
  box->get_style_context()->add_class("material-dialog-content");
  auto* icon = makeIcon(icon::kInfo, 36);
  icon->get_style_context()->add_class("properties-icon");
  box->pack_start(*icon, false, false);
  auto* title = Gtk::manage(new Gtk::Label("No properties"));
  title->set_name("node_properties_empty_title");
  title->get_style_context()->add_class("headline-small");
  box->pack_start(*title, false, false);
  auto* message =
      Gtk::manage(new Gtk::Label("This node has no links, tags, attributes, or notes yet."));
  message->set_name("node_properties_empty_text");
  message->set_line_wrap(true);
  message->set_max_width_chars(40);
  message->set_justify(Gtk::JUSTIFY_CENTER);
  message->get_style_context()->add_class("dim-label");
  box->pack_start(*message, false, false);
  // The button opens AI research only when the seam exists, so it is left out without it.
  if (seams_.openResearch) {
    Gtk::Button* generate = researchButton("Generate first note with AI");
    generate->set_halign(Gtk::ALIGN_CENTER);
    box->pack_start(*generate, false, false);
  }
  get_content_area()->pack_start(*box, true, true);
  Gtk::Button* close = add_button("Close", Gtk::RESPONSE_CLOSE);
  close->set_name("node_properties_close");
}

void NodePropertiesSheet::buildFull(const std::vector<storage::DbAiContribution>& contributions) {
  set_default_size(kMaxWidth, -1);
  auto* outer = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
  outer->set_size_request(kMaxWidth, -1);

  // Header: icon, the node's text (two lines at most), close button.
  auto* header = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
  header->set_name("node_properties_header");
  header->get_style_context()->add_class("properties-header");
  auto* icon = makeIcon(icon::kInfo, 24);
  icon->get_style_context()->add_class("properties-icon");
  header->pack_start(*icon, false, false);
  // A node with empty text is titled "(node)".
  auto* title = text(node_.text.empty() ? "(node)" : node_.text, "node_properties_title");
  title->get_style_context()->add_class("title-large");
  title->set_lines(2);
  title->set_ellipsize(Pango::ELLIPSIZE_END);
  title->set_max_width_chars(30);
  header->pack_start(*title, true, true);
  auto* close = Gtk::manage(new Gtk::Button());
  close->set_name("node_properties_close_button");
  close->add(*makeIcon(kCloseGlyph, 20));
  close->set_relief(Gtk::RELIEF_NONE);
  close->set_tooltip_text("Close");
  setAccessibleName(*close, "Close");
  close->signal_clicked().connect([this] { response(Gtk::RESPONSE_CLOSE); });
  header->pack_start(*close, false, false);
  outer->pack_start(*header, false, false);

  auto* body = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
  body->set_name("node_properties_body");
  body->get_style_context()->add_class("properties-body");
  bool anySection = false;
  // Each section title is shown in upper case and named after its section, and marks that some
  // section came before the AI section.
  auto sectionTitle = [&](const std::string& title, const std::string& name) {
    auto* label = Gtk::manage(new Gtk::Label(util::toUpperUnicode(title)));
    label->set_name(name + "_title");
    label->set_xalign(0);
    label->get_style_context()->add_class("properties-section-title");
    body->pack_start(*label, false, false);
    anySection = true;
  };

  if (node_.link && !node_.link->empty()) {
    sectionTitle("Link", "node_properties_link");
    auto* link = Gtk::manage(new Gtk::Button());
    link->set_name("node_properties_link");
    link->set_relief(Gtk::RELIEF_NONE);
    link->get_style_context()->add_class("properties-link");
    auto* label = Gtk::manage(new Gtk::Label());
    // The address is escaped so markup characters in it show as text and cannot break the label.
    label->set_markup("<u>" + Glib::Markup::escape_text(*node_.link) + "</u>");
    label->set_xalign(0);
    // Middle ellipsis keeps both the start and the end of a long address visible.
    label->set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
    link->add(*label);
    link->set_halign(Gtk::ALIGN_START);
    link->set_tooltip_text(*node_.link);
    setAccessibleName(*link, "Open link " + *node_.link);
    link->signal_clicked().connect([this] {
      // Only a well-formed address the system says it can open is opened.
      const std::string url = util::trim(*node_.link);
      // Nothing happens without a launcher or when the trimmed address is not a valid URI.
      if (!seams_.urlLauncher || !g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) return;
      // An exception from the launcher is swallowed, so a failed launch leaves the sheet as it is.
      try {
        if (seams_.urlLauncher->canLaunch(url)) seams_.urlLauncher->launch(url);
      } catch (const std::exception&) {
      }
    });
    body->pack_start(*link, false, false);
  }

  if (!node_.tags.empty()) {
    sectionTitle("Tags", "node_properties_tags");
    auto* chips = Gtk::manage(new Gtk::FlowBox());
    chips->set_name("node_properties_tags");
    chips->set_selection_mode(Gtk::SELECTION_NONE);
    chips->set_column_spacing(6);
    chips->set_row_spacing(6);
    // Up to thirty chips per line, so short tags fill a line before wrapping.
    chips->set_max_children_per_line(30);
    chips->set_homogeneous(false);
    for (const std::string& tag : node_.tags) {
      auto* chip = Gtk::manage(new Gtk::Label(tag));
      chip->set_name("node_properties_tag");
      chip->get_style_context()->add_class("properties-chip");
      auto* child = Gtk::manage(new Gtk::FlowBoxChild());
      child->add(*chip);
      child->set_can_focus(false);
      chips->add(*child);
    }
    body->pack_start(*chips, false, false);
  }

  if (!node_.attributes.empty()) {
    sectionTitle("Attributes", "node_properties_attributes");
    auto* rows = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
    rows->set_name("node_properties_attributes");
    for (const models::NodeAttribute& attribute : node_.attributes) {
      auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
      row->set_name("node_properties_attribute");
      auto* key = text(attribute.key);
      // A fixed key column so the values of all rows start at the same place.
      key->set_size_request(kKeyColumn, -1);
      key->set_max_width_chars(12);
      key->get_style_context()->add_class("properties-key");
      auto* value = text(attribute.value);
      value->set_selectable(true);
      value->set_can_focus(false);
      row->pack_start(*key, false, false);
      row->pack_start(*value, true, true);
      rows->pack_start(*row, false, false);
    }
    body->pack_start(*rows, false, false);
  }

  // The details section appears only for non-blank details.
  if (hasText(node_.detailHtml)) {
    sectionTitle("Details", "node_properties_details");
    body->pack_start(*makeRichContent(*node_.detailHtml, preview("node_properties_details",
                                                                 "Details", seams_.urlLauncher)),
                     false, false);
  }

  // The note section is always there: it says when there is no note yet.
  sectionTitle("Note", "node_properties_note");
  // The note preview follows the same ten-line limit as the details.
  if (hasText(node_.noteHtml)) {
    body->pack_start(*makeRichContent(*node_.noteHtml,
                                      preview("node_properties_note", "Note", seams_.urlLauncher)),
                     false, false);
  } else {
    // Without AI research the hint would point at a button that is not there.
    auto* none =
        text(seams_.openResearch ? "No note yet. Use AI Research to generate one." : "No note yet.",
             "node_properties_no_note");
    none->get_style_context()->add_class("dim-label");
    body->pack_start(*none, false, false);
  }
  if (seams_.openResearch) {
    Gtk::Button* research = researchButton("AI Research");
    research->set_halign(Gtk::ALIGN_START);
    body->pack_start(*research, false, false);
  }

  // The AI section appears when contributions can be fetched and there are some, or when the
  // caller asked to focus it; in the latter case an empty section says so.
  if (seams_.contributions && (!contributions.empty() || focusAiSection_)) {
    auto* section = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
    section->set_name("node_properties_ai");
    if (anySection) section->pack_start(*Gtk::manage(new Gtk::Separator()), false, false);
    auto* heading = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
    auto* sparkle = makeIcon(kSparkleGlyph, 16);
    styleWidget(*sparkle, "label { color: " + rgba(kSparkleColor, 1) + "; }");
    heading->pack_start(*sparkle, false, false);
    auto* title = Gtk::manage(new Gtk::Label("AI CONTRIBUTIONS"));
    title->set_name("node_properties_ai_title");
    title->get_style_context()->add_class("properties-section-title");
    heading->pack_start(*title, false, false);
    section->pack_start(*heading, false, false);
    if (contributions.empty()) {
      auto* none = Gtk::manage(new Gtk::Label());
      none->set_markup("<i>No AI contributions yet.</i>");
      none->set_name("node_properties_no_ai");
      none->set_xalign(0);
      none->get_style_context()->add_class("dim-label");
      section->pack_start(*none, false, false);
    }
    // One time taken for all rows, from the seam when given, so every relative date is measured
    // from the same moment.
    const util::DateTime now = seams_.now ? seams_.now() : util::DateTime::now();
    for (const storage::DbAiContribution& contribution : contributions) {
      auto* entry = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
      entry->set_name("node_properties_contribution");
      const map_view::ContributionBadge badge =
          map_view::contributionBadge(contribution.contributionType);
      auto* tag = Gtk::manage(new Gtk::Label(std::string(badge.label)));
      tag->set_name("node_properties_contribution_badge");
      tag->set_halign(Gtk::ALIGN_START);
      // Each badge uses its own colour: opaque text, a 12% fill and a 35% border.
      styleWidget(*tag, "label { color: " + rgba(badge.argb, 1) +
                            "; background-color: " + rgba(badge.argb, 0.12) +
                            "; border: 1px solid " + rgba(badge.argb, 0.35) +
                            "; border-radius: 4px; padding: 1px 6px; font-size: 10px;"
                            " font-weight: 700; }");
      entry->pack_start(*tag, false, false);
      auto* line = text(
          contribution.modelName + "  \u00B7  " + map_view::relativeDate(now, contribution.addedAt),
          "node_properties_contribution_line");
      line->get_style_context()->add_class("dim-label");
      entry->pack_start(*line, false, false);
      if (contribution.contentPreview) {
        auto* preview = text(*contribution.contentPreview, "node_properties_contribution_preview");
        preview->set_lines(2);
        preview->set_ellipsize(Pango::ELLIPSIZE_END);
        entry->pack_start(*preview, false, false);
      }
      section->pack_start(*entry, false, false);
    }
    body->pack_start(*section, false, false);
    // Remembered so scrollToAiSection() can find the section.
    aiSection_ = section;
  }

  scroller_ = Gtk::manage(new Gtk::ScrolledWindow());
  scroller_->set_name("node_properties_scroller");
  scroller_->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller_->set_propagate_natural_height(true);
  // The header stays; the sections scroll within the height limit.
  scroller_->set_max_content_height(maxSheetHeight(get_transient_for()) - 80);
  scroller_->add(*body);
  outer->pack_start(*scroller_, true, true);
  get_content_area()->pack_start(*outer, true, true);
  Gtk::Button* closeButton = add_button("Close", Gtk::RESPONSE_CLOSE);
  closeButton->set_name("node_properties_close");
}

Gtk::Button* NodePropertiesSheet::researchButton(const std::string& label) {
  auto* button = Gtk::manage(new Gtk::Button());
  button->set_name(kResearchKey);
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
  row->pack_start(*makeIcon(kSparkleGlyph, 16), false, false);
  row->pack_start(*Gtk::manage(new Gtk::Label(label)), false, false);
  button->add(*row);
  setAccessibleName(*button, label);
  // The seam, the node and the sheet's nodes are copied before close(), so the research call works
  // on its own copies, not on the sheet that close() schedules for deletion.
  button->signal_clicked().connect([this] {
    auto research = seams_.openResearch;
    const models::MindMapNode node = node_;
    const std::vector<models::MindMapNode> nodes = sheetNodes_;
    close();
    if (research) research(node, nodes);
  });
  return button;
}

// Scrolls smoothly so the AI section's top is at the top of the view, as far as the content
// allows.
void NodePropertiesSheet::scrollToAiSection() {
  if (!scroller_ || !aiSection_) return;
  int x = 0, y = 0;
  Gtk::Widget* content = scroller_->get_child();
  if (!content || !aiSection_->translate_coordinates(*content, 0, 0, x, y)) return;
  auto adjustment = scroller_->get_vadjustment();
  const double from = adjustment->get_value();
  // The target is clamped to the scrollable range: with lower 0, upper 900 and a page of 500, a
  // section at 620 scrolls only to 400.
  const double to = std::clamp(
      static_cast<double>(y), adjustment->get_lower(),
      std::max(adjustment->get_lower(), adjustment->get_upper() - adjustment->get_page_size()));
  // Less than half a pixel to go is not worth animating.
  if (std::abs(to - from) < 0.5) return;
  const auto start = std::chrono::steady_clock::now();
  // A weak pointer to the alive flag, so the timer stops once close() has cleared it or the sheet
  // is gone.
  std::weak_ptr<bool> alive = alive_;
  // Ease-out over the duration, one step per frame.
  Glib::signal_timeout().connect(
      [this, alive, adjustment, from, to, start] {
        const auto a = alive.lock();
        if (!a || !*a) return false;
        const double elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        // t runs from 0 to 1 over 350 ms, and the cubic ease-out puts the view 87.5% of the way
        // there at t = 0.5.
        const double t = std::min(elapsed / kScrollMs, 1.0);
        const double eased = 1 - std::pow(1 - t, 3);
        adjustment->set_value(from + (to - from) * eased);
        // Runs about every 16 ms and stops after the step that reaches the target.
        return t < 1.0;
      },
      16);
}

// Every response, Close or otherwise, goes through close().
void NodePropertiesSheet::on_response(int) {
  close();
}

bool NodePropertiesSheet::on_button_press_event(GdkEventButton* event) {
  const Glib::RefPtr<Gdk::Window> own = get_window();
  // A press whose toplevel window is not this sheet's closes it and is consumed; presses on the
  // sheet itself are handled normally.
  if (own && event->window && gdk_window_get_toplevel(event->window) != own->gobj()) {
    close();
    return true;
  }
  return Gtk::Dialog::on_button_press_event(event);
}

void NodePropertiesSheet::close() {
  // Guarded so a second call, from a response and a click for example, does nothing.
  if (closed_) return;
  closed_ = true;
  *alive_ = false;
  // Hides at once but deletes on idle, so the object is not freed while one of its own handlers is
  // still running.
  hide();
  Glib::signal_idle().connect_once([this] { delete this; });
}

}  // namespace peltrix::ui
