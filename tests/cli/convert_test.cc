// "peltrix-cli convert", run as the built program on the importer fixtures
// and on broken files.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"

// Passed to posix_spawn so the child sees the test's own environment.
extern char** environ;

namespace peltrix {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::TempDir;

// exitCode stays -1 when the spawn fails or the child ends by a signal.
struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// A missing or unreadable file yields an empty string, which is how absent output shows up in the
// checks.
std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void spill(const fs::path& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
}

// Runs the built CLI with "convert" put before the given arguments, standard input from /dev/null,
// and standard output and error sent to files in a fresh temporary directory. It blocks until the
// child exits. If posix_spawn fails, the exit code stays -1 and both texts come back empty.
CliRun convert(const std::vector<std::string>& args) {
  TempDir io;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, (io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<std::string> all{PELTRIX_CLI_PATH, "convert"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  CliRun run;
  if (posix_spawn(&pid, PELTRIX_CLI_PATH, &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = slurp(io / "out");
  run.err = slurp(io / "err");
  return run;
}

// Builds a zip archive in memory and returns its bytes. The kept buffer source outlives zip_close,
// which writes the finished archive into it, and is then read back in 8 KiB chunks. Entry contents
// are not copied, so the strings must live until zip_close.
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  for (const auto& [name, content] : entries) {
    zip_file_add(archive, name.c_str(),
                 zip_source_buffer(archive, content.data(), content.size(), 0), 0);
  }
  zip_close(archive);
  std::string bytes;
  zip_source_open(buffer);
  char chunk[8192];
  for (zip_int64_t got; (got = zip_source_read(buffer, chunk, sizeof chunk)) > 0;) {
    bytes.append(chunk, static_cast<size_t>(got));
  }
  zip_source_close(buffer);
  zip_source_free(buffer);
  return bytes;
}

// Fixtures in the repository; kShared points at files kept outside it, which may be absent.
const std::string kFixtures = std::string(PELTRIX_SOURCE_DIR) + "/tests/fixtures/";
const std::string kShared = std::string(PELTRIX_SHARED_FIXTURES) + "/";

// Only names directly inside dir, not recursive; used to prove no temporary or extra file is left
// beside the output.
std::set<std::string> filesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// The Markdown shape: a title heading, the root as a linked list item, and notes as blockquote
// lines indented under their node.
TEST(ConvertCommand, FreeplaneToMarkdown) {
  TempDir dir;
  const auto target = dir / "plan.md";
  const CliRun run = convert({kFixtures + "freeplane/project_plan.mm", target.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Wrote " + target.string() + "\n");
  EXPECT_EQ(run.err, "");
  const std::string md = slurp(target);
  EXPECT_THAT(md, StartsWith("# Project plan\n\n- [Project plan](https://example.org/plan)\n"
                             "  > Plan for the spring launch.\n"
                             "  > \n"  // the white space between the note's paragraphs
                             "  > \n"
                             "  > \n"
                             "  > Second paragraph & more.\n"
                             "  - Research phase one\n"
                             "    - Interviews\n"
                             "    - Survey\n"
                             "      > Ask everyone\n"
                             "      - Draft questions\n"));
  EXPECT_THAT(md, HasSubstr("\n*Made with Peltrix"));
}

// The outline read back by an XML parser: titles nested as the map, notes as
// plain text, the whole file in place of the temporary one.
TEST(ConvertCommand, FreeplaneToOpml) {
  // The upper-case extension still selects OPML, so extensions are matched without regard to case.
  TempDir dir;
  const auto target = dir / "plan.OPML";
  const CliRun run = convert({kFixtures + "freeplane/project_plan.mm", target.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Wrote " + target.string() + "\n");
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"plan.OPML"}));
  pugi::xml_document doc;
  const std::string xml = slurp(target);
  ASSERT_TRUE(doc.load_buffer(xml.data(), xml.size())) << xml;
  const auto opml = doc.child("opml");
  EXPECT_STREQ(opml.attribute("version").value(), "2.0");
  EXPECT_STREQ(opml.child("head").child("title").text().get(), "Project plan");
  const auto root = opml.child("body").child("outline");
  EXPECT_STREQ(root.attribute("text").value(), "Project plan");
  EXPECT_STREQ(root.attribute("url").value(), "https://example.org/plan");
  EXPECT_THAT(root.attribute("_note").value(), StartsWith("Plan for the spring launch.\n"));
  EXPECT_THAT(root.attribute("_note").value(), HasSubstr("Second paragraph & more."));
  const auto research = root.child("outline");
  EXPECT_STREQ(research.attribute("text").value(), "Research phase one");
  const auto interviews = research.child("outline");
  EXPECT_STREQ(interviews.attribute("text").value(), "Interviews");
  const auto survey = interviews.next_sibling("outline");
  EXPECT_STREQ(survey.attribute("text").value(), "Survey");
  EXPECT_STREQ(survey.attribute("_note").value(), "Ask everyone");
  EXPECT_STREQ(survey.child("outline").attribute("text").value(), "Draft questions");
}

// Pictures and a Freeplane file from the same fixture: each file is what its
// extension says, the options reach the picture, and the .mm converts back.
TEST(ConvertCommand, FreeplaneToPicturesAndBackToFreeplane) {
  TempDir dir;
  const std::string input = kFixtures + "freeplane/project_plan.mm";
  struct Case {
    std::string name;
    std::vector<std::string> options;
    std::string magic;
  };
  // Each case pairs options with the expected leading bytes of the file its extension selects.
  // plan-1x.png uses the default scale as the baseline for the --scale 2 check.
  const std::vector<Case> cases{{"plan.pdf", {"--page", "a4", "--theme=dark"}, "%PDF-"},
                                {"plan.svg", {}, "<?xml"},
                                {"plan.png", {"--scale", "2"}, "\x89PNG"},
                                {"plan-1x.png", {}, "\x89PNG"},
                                {"plan.mm", {}, "<map version=\"freeplane"}};
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(input);
    args.push_back((dir / c.name).string());
    const CliRun run = convert(args);
    ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
    EXPECT_THAT(slurp(dir / c.name), StartsWith(c.magic)) << c.name;
  }
  // PNG width is big-endian at offset 16.
  const auto width = [&](const std::string& name) {
    const std::string png = slurp(dir / name);
    // The width field is four bytes. Only its low two are read, which is enough for widths below
    // 65536.
    return (static_cast<unsigned char>(png[18]) << 8) | static_cast<unsigned char>(png[19]);
  };
  // Allows two pixels of rounding between the doubled and the plain picture.
  EXPECT_NEAR(width("plan.png"), 2 * width("plan-1x.png"), 2);
  // The picture shows what the canvas shows: the folded node's child is not drawn.
  EXPECT_THAT(slurp(dir / "plan.svg"), HasSubstr(">Interviews</text>"));
  EXPECT_THAT(slurp(dir / "plan.svg"), Not(HasSubstr("Draft questions")));

  // Converting the written .mm back brings the folded node's child back, so folding only hides it
  // from pictures and keeps it in the data.
  const auto back = dir / "back.md";
  const CliRun again = convert({(dir / "plan.mm").string(), back.string()});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_THAT(slurp(back),
              HasSubstr("    - Survey\n      > Ask everyone\n      - Draft questions\n"));
}

// A whole archive as XMind 8 saves it; a single output file takes the first sheet.
TEST(ConvertCommand, XMind8FileToHtml) {
  TempDir dir;
  // The upper-case .HTML again selects HTML by extension.
  const auto target = dir / "allotment.HTML";
  const CliRun run = convert({kFixtures + "xmind/allotment-xmind8.xmind", target.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Wrote " + target.string() + "\n");
  const std::string html = slurp(target);
  EXPECT_THAT(html, StartsWith("<!DOCTYPE html>\n"));
  EXPECT_THAT(html, HasSubstr("<h1>Allotment season</h1>\n"));
  EXPECT_THAT(html, HasSubstr("<li><span class=\"node\">Cover with mulch</span>\n"));
  EXPECT_THAT(html, HasSubstr("<li><span class=\"node\"><a "
                              "href=\"https://example.org/tools/watering-can\">Watering can</a>"
                              "</span>\n"));
  // The note's two xhtml paragraphs stay two lines.
  EXPECT_THAT(html, HasSubstr("<div class=\"note\">Kit is in the shed.\nAim for 6.5</div>"));
  EXPECT_THAT(html, HasSubstr("<li><span class=\"node\">Swap extras with neighbours</span>"));
  // Its absence shows that a single output file takes only the first sheet.
  EXPECT_THAT(html, ::testing::Not(HasSubstr("Crown Prince")));  // second sheet
}

// An existing directory as output gives one file per sheet, named by the sheet title, with the
// format taken from --format.
TEST(ConvertCommand, XMind8FileIntoADirectoryGivesOneFilePerSheet) {
  TempDir dir;
  const CliRun run =
      convert({kFixtures + "xmind/allotment-xmind8.xmind", dir.path().string(), "--format", "md"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(filesIn(dir.path()),
            (std::set<std::string>{"Allotment season.md", "Seed swap.md", "Rota.md"}));
  EXPECT_THAT(slurp(dir / "Seed swap.md"),
              StartsWith("# Seed swap\n\n- Seed swap\n  - Tomatoes\n    - Gardener's Delight\n"));
  EXPECT_THAT(slurp(dir / "Rota.md"), HasSubstr("\n  - Weekdays\n"));
}

// Skipped rather than failed when the shared fixture is not present.
TEST(ConvertCommand, RealXMindFileToHtml) {
  const std::string input = kShared + "xmind/welcome-xmind8.xmind";
  if (!fs::exists(input)) {
    GTEST_SKIP() << input
                 << " is not there (files written by XMind itself, kept beside the "
                    "repository); XMind8FileToHtml covers the same shapes";
  }
  TempDir dir;
  const auto target = dir / "welcome.HTML";
  const CliRun run = convert({input, target.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string html = slurp(target);
  EXPECT_THAT(html, StartsWith("<!DOCTYPE html>\n"));
  EXPECT_THAT(html, HasSubstr("<h1>Welcome to XMIND</h1>\n"));
  EXPECT_THAT(html, HasSubstr("<li><span class=\"node\">Save to Evernote</span>\n"));
}

TEST(ConvertCommand, SeveralSheetsIntoADirectoryGiveOneFilePerSheet) {
  TempDir dir;
  // The archive holds only content.json, built on the fly from the fixture.
  spill(dir / "roadmap.xmind",
        zipOf({{"content.json", slurp(kFixtures + "xmind/roadmap_zen/content.json")}}));
  fs::create_directory(dir / "out");
  const CliRun run =
      convert({(dir / "roadmap.xmind").string(), (dir / "out").string(), "--format", "html"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(filesIn(dir / "out"),
            (std::set<std::string>{"Product roadmap.html", "Risks.html", "Team notes.html"}));
  EXPECT_THAT(slurp(dir / "out" / "Risks.html"), HasSubstr("<h1>Risks</h1>"));
  EXPECT_THAT(slurp(dir / "out" / "Risks.html"), HasSubstr("Hiring"));
  EXPECT_THAT(slurp(dir / "out" / "Risks.html"), ::testing::Not(HasSubstr("Q1")));
}

// Both titles become "A-B" once the slash is replaced. The second sheet gets a "-2" suffix, and
// .md is used when no --format is given.
TEST(ConvertCommand, SheetsWithTheSameTitleDoNotOverwriteEachOther) {
  TempDir dir;
  spill(dir / "same.xmind",
        zipOf({{"content.json",
                R"([{"rootTopic":{"title":"A/B"}},{"rootTopic":{"title":"A/B"}}])"}}));
  const CliRun run = convert({(dir / "same.xmind").string(), dir.path().string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(fs::exists(dir / "A-B.md"));
  EXPECT_TRUE(fs::exists(dir / "A-B-2.md"));
}

// One failing invocation and its exact single-line error. Empty names leave that argument out, and
// "$DIR" in error stands for the temporary directory.
struct FailureCase {
  const char* name;
  std::string inputName;
  std::string inputBytes;
  std::string outputName;
  int exitCode;
  std::string error;  // the whole standard error, one line
  std::vector<std::string> options = {};
};

class ConvertFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Arguments go in the order options, input, output. Every case must exit with the given code,
// print nothing to standard output, and leave no output file behind.
TEST_P(ConvertFailureTest, ReportsOneLineAndWritesNothing) {
  const auto& c = GetParam();
  TempDir dir;
  std::vector<std::string> args = c.options;
  if (!c.inputName.empty()) {
    // "missing.mm" is passed as a path but never created, to exercise the unreadable-input
    // message.
    if (c.inputName != "missing.mm") spill(dir / c.inputName, c.inputBytes);
    args.push_back((dir / c.inputName).string());
  }
  if (!c.outputName.empty()) args.push_back((dir / c.outputName).string());
  const CliRun run = convert(args);
  EXPECT_EQ(run.exitCode, c.exitCode);
  std::string expected = c.error;
  // Only the first "$DIR" is replaced.
  const auto at = expected.find("$DIR");
  if (at != std::string::npos) expected.replace(at, 4, dir.path().string());
  EXPECT_EQ(run.err, expected + "\n");
  EXPECT_EQ(run.out, "");
  if (!c.outputName.empty()) {
    EXPECT_FALSE(fs::exists(dir / c.outputName));
  }
}

// Each case's name field becomes its test name. NoOutput alone expects exit code 2, the usage
// error, while every other failure exits with 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertFailureTest,
    ::testing::Values(
        FailureCase{"NotAZip", "broken.xmind", "this is not a zip", "out.md", 1,
                    "Import failed: Could not read the .xmind archive: Not a zip archive"},
        FailureCase{"NoRoot", "empty.mm", "<map/>", "out.md", 1,
                    "Import failed: No root node in .mm file"},
        FailureCase{"Placeholder", "new.xmind",
                    zipOf({{"content.xml",
                            "<c><sheet><topic><title>Warning: this file can not be opened "
                            "normally</title></topic></sheet></c>"}}),
                    "out.html", 1,
                    "Import failed: XMind warning placeholder detected. Please open and resave "
                    "this file in XMind 8 Update 3+ (or a newer XMind version), then import "
                    "again."},
        FailureCase{"UnsupportedInput", "notes.txt", "hello", "out.md", 1,
                    "Unsupported format: notes.txt"},
        FailureCase{"UnsupportedOutput", "ok.mm", "<map><node/></map>", "out.docx", 1,
                    "Unsupported output format: \"docx\" (use html, md, opml, mm, pdf, svg or "
                    "png)"},
        FailureCase{"PngScaleOutOfRange",
                    "ok.mm",
                    "<map><node TEXT=\"x\"/></map>",
                    "out.png",
                    1,
                    "Conversion failed: The PNG scale must be between 0.10 and 8.00",
                    {"--scale", "9"}},
        FailureCase{"MissingInput", "missing.mm", "", "out.md", 1,
                    "Cannot read $DIR/missing.mm: no such file"},
        FailureCase{"NoOutput", "ok.mm", "<map><node/></map>", "", 2,
                    "Usage: peltrix-cli convert [--format md|html|opml|mm|pdf|svg|png] [--theme "
                    "light|dark] [--page map|a4|letter] [--scale N] INPUT OUTPUT"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace peltrix
