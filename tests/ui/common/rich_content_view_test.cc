// The rich-content views in a real window: a note with headings, lists, a
// table, code, links and math in both themes; links that open only on a
// click and only when safe; selection and copying; the text scale; a line
// limit; formulas on the text baseline and display formulas centred.
#include "features/common/ui/rich_content_view.h"

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/scrolledwindow.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/theme/color_scheme.h"
#include "core/theme/gtk_css.h"
#include "support/ui/ui_harness.h"

namespace peltrix::ui {
namespace {

using peltrix::testing::runUntil;

// Builds view options with a widget name and a line limit; with the default of 0 the view is
// expected to be laid out in full (the "full" view in the line-limit test is checked as not
// truncated).
RichViewOptions named(const std::string& name, int maxLines = 0) {
  RichViewOptions options;
  options.name = name;
  options.maxLines = maxLines;
  return options;
}

// Accepts every URL and records each launch, so a link that does not open can only have been
// refused by the view itself, never by the launcher.
class FakeUrlLauncher : public platform::UrlLauncher {
 public:
  bool canLaunch(const std::string&) override { return true; }
  bool launch(const std::string& url) override {
    launched.push_back(url);
    return true;
  }
  // URLs in the order launch was called; tests compare the whole vector to check that exactly one
  // launch happened.
  std::vector<std::string> launched;
};

// A note as the editor stores it, written in Markdown by its author.
const std::string kNote =
    "<p># Project notes</p>"
    "<p>The <b>quadratic formula</b> solves $ax^2+bx+c=0$ for $x$; see "
    "<a href=\"https://example.com/quadratic\">the derivation</a>.</p>"
    "<p>$$x = \\frac{-b \\pm \\sqrt{b^2-4ac}}{2a}$$</p>"
    "<p>## Steps</p>"
    "<p>1. Compute the discriminant $\\Delta = b^2 - 4ac$</p>"
    "<p>2. Take its root</p>"
    "<p>   - nested: $\\sqrt{\\Delta}$ and <i>italic</i> text</p>"
    "<p></p>"
    "<p>- [x] checked task</p>"
    "<p>- [ ] open task with <mark>highlight</mark></p>"
    "<p></p>"
    "<p>| Symbol | Meaning |</p>"
    "<p>|:--|--:|</p>"
    "<p>| $a$ | leading coefficient |</p>"
    "<p>| $c$ | constant term |</p>"
    "<p></p>"
    "<p>```</p><p>def solve(a, b, c):</p><p>    return roots</p><p>```</p>"
    "<p>&gt; A quoted remark with `inline code` and <u>underline</u>.</p>"
    "<p></p>"
    "<p>Do not <a href=\"javascript:alert(1)\">run me</a>, and $\\unknowncmd{q}$ stays "
    "source.</p>"
    "<p>$$\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}$$</p>";

// Every test packs its views into one vertical box inside a scroller inside a test window. The
// views live until the fixture is destroyed, so views from earlier steps of a test stay on screen.
class RichContentViewTest : public ::testing::Test {
 protected:
  // The horizontal policy NEVER makes the views take the window's width and wrap instead of
  // growing sideways; the vertical policy AUTOMATIC lets tall notes such as the 1500-paragraph one
  // scroll. The light theme at scale 1.0 is the baseline the theme and scale tests compare
  // against.
  void SetUp() override {
    peltrix::testing::ensureGtk();
    applyTheme(theme::Brightness::light, 1.0);
    box_.set_margin_start(16);
    box_.set_margin_end(16);
    box_.set_margin_top(12);
    box_.set_margin_bottom(12);
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller_.add(box_);
    window_.setContent(scroller_);
  }

  // CSS providers are added to the whole default screen, so the provider is removed here;
  // otherwise one test's theme or text scale would still apply in the next test.
  void TearDown() override {
    if (css_) {
      Gtk::StyleContext::remove_provider_for_screen(Gdk::Screen::get_default(), css_);
    }
  }

  // Removes the previous provider before adding the new one, so only one test theme is on the
  // screen at a time. Draining events afterwards lets GTK apply the new style before the caller
  // checks it.
  void applyTheme(theme::Brightness brightness, double textScale) {
    if (css_) Gtk::StyleContext::remove_provider_for_screen(Gdk::Screen::get_default(), css_);
    css_ = Gtk::CssProvider::create();
    css_->load_from_data(
        theme::gtkCss(theme::ColorScheme::tonalSpot(theme::kSeedColor, brightness), textScale));
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css_,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    peltrix::testing::drainEvents();
  }

  // The box only holds a reference; ownership moves into views_, and the returned reference stays
  // valid because the pointee does not move when the vector grows. It waits until the view is
  // mapped and wider than 100 px, so a width-based layout exists, then runs 50 ms more so any
  // relayout that follows can settle.
  template <typename View>
  View& show(std::unique_ptr<View> view) {
    View& ref = *view;
    box_.pack_start(ref, Gtk::PACK_SHRINK);
    views_.push_back(std::move(view));
    window_.window().show_all();
    EXPECT_TRUE(runUntil([&] { return ref.get_allocated_width() > 100 && ref.get_mapped(); }));
    peltrix::testing::runFor(std::chrono::milliseconds(50));
    return ref;
  }

  // Returns the first box found. An empty list is reported as a test failure, and a default Box is
  // returned so the caller can go on without indexing an empty vector.
  static Box centre(const std::vector<Box>& boxes) {
    EXPECT_FALSE(boxes.empty());
    return boxes.empty() ? Box{} : boxes.front();
  }

  // Rec. 709 luma weights: white gives 1.0, black 0. The bounds 0.4 and 0.6 used below tell dark
  // text on the light theme apart from light text on the dark theme.
  static double luminance(const Rgba& c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

  // The view drawn into an image, for reading pixels.
  static Cairo::RefPtr<Cairo::ImageSurface> render(RichDocumentView& view) {
    // The surface is the view's width and the layout's height rounded up plus one row, so a
    // fractional last row is still drawn. It is painted opaque white first, so every pixel has
    // full alpha and the premultiplied ARGB32 values read later are plain colours.
    RichTextLayout& layout = view.textLayout();
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, view.get_allocated_width(),
                                               static_cast<int>(std::ceil(layout.height())) + 1);
    auto cr = Cairo::Context::create(surface);
    cr->set_source_rgb(1, 1, 1);
    cr->paint();
    layout.draw(cr->cobj());
    surface->flush();
    return surface;
  }

  // GTK must be up before the widget members are made.
  bool gtkReady_ = (peltrix::testing::ensureGtk(), true);
  // Null until the first applyTheme call; TearDown and applyTheme check it before removing.
  Glib::RefPtr<Gtk::CssProvider> css_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box box_{Gtk::ORIENTATION_VERTICAL};
  // Owns every widget passed to show. Members are destroyed in reverse declaration order, so
  // window_ goes first, then these views, then box_ and scroller_.
  std::vector<std::unique_ptr<Gtk::Widget>> views_;
  peltrix::testing::TestWindow window_{760, 1000};
};

TEST_F(RichContentViewTest, NoteWithMarkdownAndMathInBothThemes) {
  auto& view = show(std::make_unique<RichContentView>(kNote, named("note_view")));
  ASSERT_EQ(peltrix::testing::findByName(window_.window(), "note_view"), &view);
  // The accessible name is the same fixed label for the whole view, whatever text it holds.
  EXPECT_EQ(view.get_accessible()->get_name(), "Formatted text");
  // Assistive technologies can read the text itself.
  EXPECT_EQ(view.get_accessible()->get_description().rfind("Project notes\nThe quadratic", 0), 0u);

  window_.screenshot("rich-note-light");
  RichTextLayout& light = view.textLayout();
  const double lightText = luminance(light.theme().text);
  EXPECT_LT(lightText, 0.4);

  // Formulas: inline ones typeset on the baseline of the line they sit on
  // and inside that line; display ones centred in the view.
  int inlineCount = 0;
  int displayCount = 0;
  // Each formula the layout placed, inline and display, with its source, whether it typeset, its
  // box and baselines.
  for (const auto& f : light.formulas()) {
    // The unknown macro cannot be typeset, so it is left out of both counts and kept as source.
    if (f.tex == "\\unknowncmd{q}") {
      EXPECT_FALSE(f.typeset);
      continue;
    }
    EXPECT_TRUE(f.typeset) << f.tex;
    if (f.display) {
      ++displayCount;
      // A display formula's horizontal centre must lie within 1 px of half the view's width.
      EXPECT_NEAR(f.box.x + f.box.width / 2, view.get_allocated_width() / 2.0, 1.0) << f.tex;
    } else {
      ++inlineCount;
      EXPECT_NEAR(f.baseline, f.lineBaseline, 0.01) << f.tex;
    }
  }
  // The two display formulas are the quadratic formula and the sum.
  EXPECT_EQ(displayCount, 2);
  EXPECT_EQ(inlineCount, 6);  // two in the text, one in the list, one nested, two in the table

  // Blocks drawn: the heading, list items, the table's cells, the code, the quote.
  for (const char* text :
       {"Project notes", "Steps", "Compute the discriminant", "checked task", "Symbol",
        "leading coefficient", "def solve(a, b, c):", "A quoted remark", "inline code"}) {
    // A non-empty list of boxes means that text was laid out and drawn somewhere in the view.
    EXPECT_FALSE(light.textBoxes(text).empty()) << text;
  }
  // Markdown syntax itself is not shown.
  for (const char* text : {"# Project", "|:--", "```", "- [x]"}) {
    // These strings only exist in the Markdown source; finding none of them shows the markers were
    // parsed rather than shown.
    EXPECT_TRUE(light.textBoxes(text).empty()) << text;
  }

  applyTheme(theme::Brightness::dark, 1.0);
  // The view picks up the new CSS through GTK, not synchronously, so the test waits until the text
  // colour's luminance rises above 0.6.
  ASSERT_TRUE(runUntil([&] { return luminance(view.textLayout().theme().text) > 0.6; }));
  peltrix::testing::runFor(std::chrono::milliseconds(50));
  window_.screenshot("rich-note-dark");
}

TEST_F(RichContentViewTest, FailedFormulaShowsItsSourceInTheErrorColour) {
  auto& view = show(std::make_unique<RichContentView>("<p>before $\\unknowncmd{q}$ after</p>"));
  RichTextLayout& layout = view.textLayout();
  // The failed formula is laid out as its own source, dollar signs included, as a single text run.
  const auto boxes = layout.textBoxes("$\\unknowncmd{q}$");
  ASSERT_EQ(boxes.size(), 1u);
  const Rgba error = layout.theme().error;
  auto surface = render(view);
  int errorPixels = 0;
  const Box b = boxes.front();
  for (int y = static_cast<int>(b.y); y < static_cast<int>(b.y + b.height); ++y) {
    for (int x = static_cast<int>(b.x); x < static_cast<int>(b.x + b.width); ++x) {
      // Row offset uses the surface stride, not width times 4, since Cairo may pad rows.
      const unsigned char* p = surface->get_data() + y * surface->get_stride() + x * 4;
      // Bytes 2, 1 and 0 are read as red, green and blue of a little-endian ARGB32 pixel; alpha is
      // full because of the white paint.
      const double r = p[2] / 255.0, g = p[1] / 255.0, bl = p[0] / 255.0;
      // A tolerance of 0.12 per channel lets anti-aliased glyph edges count as long as they are
      // close to the error colour.
      if (std::abs(r - error.r) < 0.12 && std::abs(g - error.g) < 0.12 &&
          std::abs(bl - error.b) < 0.12) {
        ++errorPixels;
      }
    }
  }
  EXPECT_GT(errorPixels, 10);
  // The text around it keeps the ordinary colour.
  const Box around = centre(layout.textBoxes("before"));
  int errorAround = 0;
  for (int y = static_cast<int>(around.y); y < static_cast<int>(around.y + around.height); ++y) {
    for (int x = static_cast<int>(around.x); x < static_cast<int>(around.x + around.width); ++x) {
      const unsigned char* p = surface->get_data() + y * surface->get_stride() + x * 4;
      if (std::abs(p[2] / 255.0 - error.r) < 0.12 && std::abs(p[1] / 255.0 - error.g) < 0.12 &&
          std::abs(p[0] / 255.0 - error.b) < 0.12) {
        ++errorAround;
      }
    }
  }
  // Not a single pixel of the neighbouring word may be near the error colour.
  EXPECT_EQ(errorAround, 0);
}

TEST_F(RichContentViewTest, ClickOnALinkGoesToTheUrlLauncher) {
  auto launcher = std::make_shared<FakeUrlLauncher>();
  auto& view = show(std::make_unique<RichContentView>(kNote));
  view.setUrlLauncher(launcher);
  RichTextLayout& layout = view.textLayout();
  // Link boxes are looked up by URL; the click point is the centre of the first box.
  const Box link = centre(layout.linkBoxes("https://example.com/quadratic"));
  const double x = link.x + link.width / 2;
  const double y = link.y + link.height / 2;

  // Pressing and dragging away selects text and opens nothing.
  peltrix::testing::mouseDrag(view, x, y, x + 120, y + 40);
  // The drag's events must be handled before the launcher is checked.
  peltrix::testing::drainEvents();
  EXPECT_TRUE(launcher->launched.empty());
  EXPECT_TRUE(view.hasSelection());

  peltrix::testing::mouseClick(view, x, y);
  // Waits because the launch may be dispatched after the click's events are handled.
  ASSERT_TRUE(runUntil([&] { return !launcher->launched.empty(); }));
  EXPECT_EQ(launcher->launched, std::vector<std::string>{"https://example.com/quadratic"});
}

TEST_F(RichContentViewTest, JavascriptLinkIsNotClickable) {
  auto launcher = std::make_shared<FakeUrlLauncher>();
  auto& view = show(std::make_unique<RichContentView>(kNote));
  view.setUrlLauncher(launcher);
  RichTextLayout& layout = view.textLayout();
  // A javascript: URL gets no link boxes at all, so its text is laid out like plain text.
  EXPECT_TRUE(layout.linkBoxes("javascript:alert(1)").empty());
  const Box text = centre(layout.textBoxes("run me"));
  const double x = text.x + text.width / 2;
  const double y = text.y + text.height / 2;
  // No link is hit-tested at the centre of the text "run me".
  EXPECT_EQ(layout.linkAt(x, y), "");
  peltrix::testing::mouseClick(view, x, y);
  // Nothing is expected to happen, so the test waits a fixed 100 ms instead of polling for a
  // condition.
  peltrix::testing::runFor(std::chrono::milliseconds(100));
  EXPECT_TRUE(launcher->launched.empty());
}

TEST_F(RichContentViewTest, MarkdownLinksGoToTheLinkCallbackWhenThereIsOne) {
  std::vector<std::string> opened;
  auto& chat = show(std::make_unique<MathMarkdownView>("see [docs](https://example.com/docs)"));
  // Without a link callback the view's links are not clickable.
  EXPECT_FALSE(chat.linksClickable());

  auto& help = show(std::make_unique<MathMarkdownView>(
      "see [docs](https://example.com/docs)",
      [&](const std::string& url) { opened.push_back(url); }, named("help_view")));
  const Box helpLink = centre(help.textLayout().linkBoxes("https://example.com/docs"));
  peltrix::testing::mouseClick(help, helpLink.x + helpLink.width / 2,
                               helpLink.y + helpLink.height / 2);
  ASSERT_TRUE(runUntil([&] { return !opened.empty(); }));
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/docs"});
}

TEST_F(RichContentViewTest, TabMovesThroughTheLinksAndEnterOpensTheFocusedOne) {
  std::vector<std::string> opened;
  auto& before = show(std::make_unique<Gtk::Button>("Before"));
  auto& view = show(std::make_unique<MathMarkdownView>(
      "read [one](https://example.com/1), then [two](https://example.com/2); "
      "never [this](javascript:alert(1)).",
      [&](const std::string& url) { opened.push_back(url); }, named("links_view")));
  auto& after = show(std::make_unique<Gtk::Button>("After"));
  Gtk::Window& window = window_.window();
  // Sends Tab, or Shift+Tab as ISO_Left_Tab with the Shift mask, to whichever widget has focus.
  // The ASSERT inside the lambda only returns from the lambda.
  const auto tab = [&](bool back) {
    Gtk::Widget* focused = window.get_focus();
    ASSERT_NE(focused, nullptr);
    peltrix::testing::pressKey(*focused, back ? GDK_KEY_ISO_Left_Tab : GDK_KEY_Tab,
                               back ? GDK_SHIFT_MASK : GdkModifierType(0));
  };

  before.grab_focus();
  tab(false);
  // Tabbing from the button before the view lands on the view's first link, not just on the view.
  EXPECT_TRUE(view.has_focus());
  EXPECT_EQ(view.focusedLink(), "https://example.com/1");
  tab(false);
  EXPECT_EQ(view.focusedLink(), "https://example.com/2");
  window_.screenshot("rich-text-link-focus");
  // Return opens the focused link at once, so the list is checked without waiting.
  peltrix::testing::pressKey(view, GDK_KEY_Return);
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/2"});

  // The script link is no link at all: the next step leaves the view.
  tab(false);
  EXPECT_TRUE(after.has_focus());
  EXPECT_EQ(view.focusedLink(), "");

  tab(true);
  // Shift+Tab from the button after the view goes back into the view at its last safe link.
  EXPECT_EQ(view.focusedLink(), "https://example.com/2");
  tab(true);
  EXPECT_EQ(view.focusedLink(), "https://example.com/1");
  // Space opens the focused link just like Return.
  peltrix::testing::pressKey(view, GDK_KEY_space);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/2", "https://example.com/1"}));
  tab(true);
  EXPECT_TRUE(before.has_focus());

  // Without a link handler the view is one focus stop and Enter opens nothing.
  auto& plain = show(std::make_unique<MathMarkdownView>("see [docs](https://example.com/docs)"));
  plain.grab_focus();
  peltrix::testing::pressKey(plain, GDK_KEY_Return);
  EXPECT_EQ(plain.focusedLink(), "");
  EXPECT_EQ(opened.size(), 2u);
}

TEST_F(RichContentViewTest, LineHeightIsAMultipleOfTheFontSize) {
  std::vector<std::string> words;
  std::string text;
  // 150 distinct words, w100 to w249; none is a substring of another, so each textBoxes lookup
  // finds exactly one word.
  for (int i = 0; i < 150; ++i) {
    words.push_back("w" + std::to_string(100 + i));
    text += words.back() + " ";
  }
  for (double lineHeight : {1.35, 2.0}) {
    RichViewOptions options = named("spaced_view");
    options.lineHeight = lineHeight;
    // Each pass adds a new view; the first one stays in the box below the second.
    auto& view = show(std::make_unique<MathMarkdownView>(text, nullptr, options));
    RichTextLayout& layout = view.textLayout();
    // Rounded tops of the words: one entry per distinct line.
    std::set<long> tops;
    for (const std::string& word : words)
      tops.insert(std::lround(centre(layout.textBoxes(word)).y));
    ASSERT_GE(tops.size(), 3u) << "the text should wrap";
    // Mean line pitch: for example tops of 0, 30 and 60 give (60 − 0) / 2 = 30 px.
    const double pitch =
        static_cast<double>(*tops.rbegin() - *tops.begin()) / static_cast<double>(tops.size() - 1);
    // Within 1 px of the line-height factor times the font size in pixels.
    EXPECT_NEAR(pitch, lineHeight * layout.theme().fontSizePx, 1.0) << lineHeight;
  }
}

// A reply streams in below what the reader has selected: the selection in
// the text that stays as it was survives each update; one in text that
// changes goes.
TEST_F(RichContentViewTest, ASelectionAboveTextStillStreamingInStays) {
  auto& view = show(
      std::make_unique<MathMarkdownView>("First paragraph with $x^2$ inside.\n\nSecond paragraph"));
  auto selectWord = [&](const std::string& word) {
    const Box box = centre(view.textLayout().textBoxes(word));
    // Button 1 clicked twice, a double click, selects the word under the point, 2 px into it.
    peltrix::testing::mouseClick(view, box.x + 2, box.y + box.height / 2, 1, 2);
    peltrix::testing::drainEvents();
  };
  selectWord("First");
  ASSERT_EQ(view.selectedText(), "First");

  // Only the second paragraph grows; the first stays unchanged, so its selection survives.
  view.setMarkdown("First paragraph with $x^2$ inside.\n\nSecond paragraph grows");
  peltrix::testing::drainEvents();
  EXPECT_TRUE(view.hasSelection());
  EXPECT_EQ(view.selectedText(), "First");
  view.setMarkdown("First paragraph with $x^2$ inside.\n\nSecond paragraph grows on");
  // Two updates in a row with no event processing in between must keep the selection as well.
  view.setMarkdown("First paragraph with $x^2$ inside.\n\nSecond paragraph grows on and on");
  EXPECT_EQ(view.selectedText(), "First");

  selectWord("Second");
  ASSERT_EQ(view.selectedText(), "Second");
  // The selection was in the paragraph that changed, so it is dropped.
  view.setMarkdown("First paragraph with $x^2$ inside.\n\nSecond paragraph grows on and on.");
  EXPECT_FALSE(view.hasSelection());

  selectWord("First");
  ASSERT_EQ(view.selectedText(), "First");
  // Changing "First" to "Fist" changes the first paragraph itself, so the selection there goes
  // too.
  view.setMarkdown("Fist paragraph with $x^2$ inside.\n\nSecond paragraph grows on and on.");
  EXPECT_FALSE(view.hasSelection());
}

TEST_F(RichContentViewTest, SelectionAndCopyPutTheTextOnTheClipboard) {
  auto& view = show(std::make_unique<MathMarkdownView>(
      "First paragraph with $x^2$ inside.\n\nSecond paragraph here."));
  RichTextLayout& layout = view.textLayout();
  const Box first = centre(layout.textBoxes("First"));
  const Box second = centre(layout.textBoxes("Second"));
  // From the start of "First" to the end of "Second".
  peltrix::testing::mouseDrag(view, first.x + 1, first.y + first.height / 2,
                              second.x + second.width - 1, second.y + second.height / 2);
  peltrix::testing::drainEvents();
  ASSERT_TRUE(view.hasSelection());
  // Copied text keeps a formula as its dollar-delimited source and joins paragraphs with a single
  // newline.
  EXPECT_EQ(view.selectedText(), "First paragraph with $x^2$ inside.\nSecond");

  peltrix::testing::pressKey(view, GDK_KEY_c, GDK_CONTROL_MASK);
  auto clipboard = Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD);
  // Polls until the clipboard reports text, because the copy is handed to it through GTK.
  ASSERT_TRUE(runUntil([&] { return clipboard->wait_is_text_available(); }));
  EXPECT_EQ(clipboard->wait_for_text(), "First paragraph with $x^2$ inside.\nSecond");

  // Control+A takes all of it; a double click one word.
  peltrix::testing::pressKey(view, GDK_KEY_a, GDK_CONTROL_MASK);
  EXPECT_EQ(view.selectedText(), "First paragraph with $x^2$ inside.\nSecond paragraph here.");
  const Box word = centre(layout.textBoxes("paragraph here"));
  // Five pixels into "paragraph here" lies in the word "paragraph", and a double click takes only
  // that word.
  peltrix::testing::mouseClick(view, word.x + 5, word.y + word.height / 2, 1, 2);
  peltrix::testing::drainEvents();
  EXPECT_EQ(view.selectedText(), "paragraph");

  // The context menu offers the same, by name.
  peltrix::testing::mouseClick(view, word.x + 5, word.y + word.height / 2, 3);
  ASSERT_TRUE(runUntil([&] { return view.contextMenu() && view.contextMenu()->get_visible(); }));
  // The menu items are found by their widget names; the accessible names are checked separately.
  auto* copy = peltrix::testing::findByName(*view.contextMenu(), "rich_text_copy");
  auto* all = peltrix::testing::findByName(*view.contextMenu(), "rich_text_select_all");
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(copy->get_accessible()->get_name(), "Copy");
  EXPECT_EQ(all->get_accessible()->get_name(), "Select all");
  // Closes the menu so it does not stay open over the window.
  view.contextMenu()->popdown();
}

TEST_F(RichContentViewTest, TextScaleEnlargesTextAndFormulas) {
  auto& view = show(std::make_unique<RichContentView>("<p>Some text with $\\frac{a}{b}$.</p>"));
  const double size = view.textLayout().theme().fontSizePx;
  const double height = view.textLayout().height();
  double formulaWidth = 0;
  // The note has one formula, so the loop leaves its width.
  for (const auto& f : view.textLayout().formulas()) formulaWidth = f.box.width;
  ASSERT_GT(formulaWidth, 0);

  applyTheme(theme::Brightness::light, 1.5);
  // Waits until the restyled font size shows up, more than 1.4 times the old size.
  ASSERT_TRUE(runUntil([&] { return view.textLayout().theme().fontSizePx > size * 1.4; }));
  EXPECT_NEAR(view.textLayout().theme().fontSizePx, size * 1.5, 0.01);
  // Height grows at least 1.3 times, close to the 1.5 scale but allowing for margins that do not
  // scale.
  EXPECT_GT(view.textLayout().height(), height * 1.3);
  for (const auto& f : view.textLayout().formulas()) {
    // The formula is typeset at the new size: 1.5 times as wide, within 10%.
    EXPECT_NEAR(f.box.width, formulaWidth * 1.5, formulaWidth * 0.1);
  }
}

TEST_F(RichContentViewTest, LineLimitEndsInAnEllipsis) {
  std::string longNote = "<p>";
  // 80 words, enough to wrap past two lines at the window's width.
  for (int i = 0; i < 80; ++i) longNote += "word" + std::to_string(i) + " ";
  longNote += "</p><p></p><p>second paragraph</p>";
  auto& limited = show(std::make_unique<RichContentView>(longNote, named("limited", 2)));
  auto& full = show(std::make_unique<RichContentView>(longNote, named("full")));
  EXPECT_TRUE(limited.textLayout().truncated());
  EXPECT_FALSE(full.textLayout().truncated());
  EXPECT_LT(limited.get_allocated_height(), full.get_allocated_height() / 2);
  // Text cut off by the limit is not laid out, so it has no boxes.
  EXPECT_TRUE(limited.textLayout().textBoxes("second paragraph").empty());
  // Exactly two lines: twice the height of a one-line view.
  auto& oneLine = show(std::make_unique<RichContentView>("<p>word</p>", named("one")));
  // Two lines come to twice the height of a one-line view, within 1 px.
  EXPECT_NEAR(limited.textLayout().height(), 2 * oneLine.textLayout().height(), 1.0);
  window_.screenshot("rich-note-two-lines");
}

TEST_F(RichContentViewTest, LongParagraphIsCutIntoSeveralLayoutsWithoutChangingItsText) {
  std::string html;
  // 1500 short paragraphs, each with bold text and a formula with a distinct subscript.
  for (int i = 0; i < 1500; ++i) {
    html += "<p>line " + std::to_string(i) + " with <b>bold</b> and $x_{" + std::to_string(i) +
            "}$</p>";
  }
  std::string huge = "<p>";
  while (huge.size() < 30'000) huge += "wordy ";
  // The empty paragraph before the long one is the only vertical gap expected below.
  html += "<p></p>" + huge + "</p>";
  auto& view = show(std::make_unique<RichContentView>(html));
  RichTextLayout& layout = view.textLayout();
  // More than four leaves means the content was split into several layouts.
  EXPECT_GT(layout.leaves().size(), 4u);
  // Splitting into leaves must neither add nor drop text compared with the document's plain text.
  EXPECT_EQ(layout.allText(), common::plainText(view.document()));
  // The pieces follow each other without gaps; the one gap is the empty
  // paragraph between the two paragraphs.
  const auto leaves = layout.leaves();
  int gaps = 0;
  for (size_t i = 1; i < leaves.size(); ++i) {
    // The 0.01 px tolerance lets rounding pass as no gap between consecutive leaves.
    if (leaves[i].box.y > leaves[i - 1].box.y + leaves[i - 1].box.height + 0.01) ++gaps;
  }
  EXPECT_EQ(gaps, 1);
}

TEST_F(RichContentViewTest, ArrayWithColumnAlignmentsIsTypesetAsAMatrix) {
  auto& view = show(
      std::make_unique<MathMarkdownView>("$$\\begin{array}{cc}1&2\\\\3&4\\end{array}$$\n\n$$1$$"));
  const auto formulas = view.textLayout().formulas();
  ASSERT_EQ(formulas.size(), 2u);
  // The array with its column spec is reported rewritten as a matrix, with the same cells.
  EXPECT_EQ(formulas[0].tex, "\\begin{matrix}1&2\\\\3&4\\end{matrix}");
  EXPECT_TRUE(formulas[0].typeset);
  // Two rows stand taller than one.
  EXPECT_GT(formulas[0].box.height, 1.8 * formulas[1].box.height);
}

TEST_F(RichContentViewTest, WideDisplayFormulaScrollsSideways) {
  std::string wide = "$$";
  // 60 terms, far wider than the view.
  for (int i = 0; i < 60; ++i) wide += "a_{" + std::to_string(i) + "} + ";
  wide += "z$$";
  auto& view = show(std::make_unique<MathMarkdownView>(wide));
  RichTextLayout& layout = view.textLayout();
  auto formulas = layout.formulas();
  ASSERT_EQ(formulas.size(), 1u);
  EXPECT_GT(formulas[0].box.width, view.get_allocated_width());
  // A display formula wider than the view starts at the left edge instead of being centred.
  EXPECT_NEAR(formulas[0].box.x, 0, 0.5);
  const double y = formulas[0].baseline;
  // A scroll event over the formula's baseline row, at x = 100.
  peltrix::testing::scrollAt(view, 100, y, 3, 0);
  peltrix::testing::drainEvents();
  // The scroll shifts the formula's box left by more than 50 px.
  EXPECT_LT(layout.formulas()[0].box.x, -50);
}

}  // namespace
}  // namespace peltrix::ui
