// peltrix-cli's create, import and export, run as the built program against
// real encrypted libraries in temporary directories; what they leave behind
// is read back with the program's own key, database and settings code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_process.h"
#include "core/crypto/key_manager.h"
#include "core/crypto/master_key.h"
#include "core/crypto/secure_settings.h"
#include "core/storage/database.h"
#include "core/storage/sqlite.h"
#include "core/storage/tables.h"
#include "features/export/exporter_registry.h"
#include "features/map_view/map_loader.h"
#include "features/security/encryption_session.h"
#include "support/fake_secure_storage.h"
#include "support/freeplane_file_generator.h"
#include "support/temp_dir.h"

namespace peltrix {
namespace {

namespace fs = std::filesystem;
using testing::CliResult;
using testing::readFile;
using testing::runPeltrixCli;
using testing::TempDir;
using testing::writeFile;

constexpr const char* kPassphrase = "correct horse battery";
// PELTRIX_SOURCE_DIR points at the source tree, so the fixtures are read in place.
const std::string kFixtures = std::string(PELTRIX_SOURCE_DIR) + "/tests/fixtures/";
// peltrix-cli's size from which an import tells its steps.
constexpr std::uintmax_t kProgressFileSize = 1024 * 1024;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  // Only the top level is listed, without recursing into subdirectories.
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// Every file of a directory with its bytes, to see that a command changed nothing.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // A subdirectory is recorded as "<dir>" without its contents. A directory placed in the way
    // therefore counts as unchanged as long as it is still there.
    files[entry.path().filename()] = entry.is_regular_file() ? readFile(entry.path()) : "<dir>";
  }
  return files;
}

// There is no SetUp, so dir_ does not exist until a test runs create. This lets the create tests
// check that a failed create leaves no directory behind.
class CliWriteTest : public ::testing::Test {
 protected:
  void TearDown() override { crypto::ActiveMasterKey::clear(); }

  CliResult cli(std::vector<std::string> args,
                const std::string& input = std::string(kPassphrase) + "\n",
                std::optional<std::uintmax_t> fileSizeLimit = std::nullopt) {
    // Every run gets --data-dir dir_ ahead of its own arguments. By default, standard input
    // carries kPassphrase and a newline. fileSizeLimit is forwarded to runPeltrixCli, and the
    // tests use it to make writes past that size fail.
    args.insert(args.begin(), {"--data-dir", dir_.string()});
    return runPeltrixCli(args, input, {}, fileSizeLimit);
  }

  void create() {
    const CliResult run = cli({"create", "--passphrase-stdin"});
    // An ASSERT in a helper returns only from the helper, so the calling test goes on even if
    // create failed.
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }

  // The map ids and titles `import` printed.
  std::vector<std::pair<std::string, std::string>> import(const std::vector<std::string>& files) {
    std::vector<std::string> args = {"import"};
    args.insert(args.end(), files.begin(), files.end());
    const CliResult run = cli(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::pair<std::string, std::string>> maps;
    // Splits each output line at its first tab into id and title. A line without a tab has npos +
    // 1 wrap to 0, so the whole line becomes the title.
    for (const std::string& line : lines(run.out)) {
      const size_t tab = line.find('\t');
      maps.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return maps;
  }

  std::vector<std::string> listed() { return lines(cli({"list"}).out); }

  // Unlocks with the key manager as the program does and opens the database.
  storage::AppDatabase openInProcess() {
    crypto::KeyManager keys([dir = dir_] { return dir; }, keyring_);
    EXPECT_EQ(keys.unlock(crypto::Credentials(kPassphrase)).status, crypto::UnlockStatus::success);
    return storage::AppDatabase(storage::AppDatabase::openEncrypted(
        dir_ / "peltrix.db", crypto::ActiveMasterKey::get()->hex()));
  }

  TempDir temp_;
  fs::path dir_ = temp_.path() / "my library";
  testing::FakeSecureStorage keyring_;
};

TEST_F(CliWriteTest, CreateWritesAHeaderDatabaseAndSettingsFileTheProgramUnlocks) {
  const CliResult run = cli({"create", "--passphrase-stdin"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Created a new library in " + dir_.string() + "\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(namesIn(dir_),
            (std::set<std::string>{"crypto_header.json", "peltrix.db", "settings.enc"}));
  for (const auto& entry : fs::directory_iterator(dir_)) {
    struct stat info {};
    ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
    // Masking with 077 keeps the group and other permission bits, which must all be zero for each
    // of the three files.
    EXPECT_EQ(info.st_mode & 077, 0u) << entry.path() << " is readable by others";
  }

  crypto::KeyManager keys([dir = dir_] { return dir; }, keyring_);
  EXPECT_FALSE(keys.requiresKeyFile());
  // A prefix of the passphrase must be rejected, not just an unrelated one.
  EXPECT_EQ(keys.unlock(crypto::Credentials("correct horse")).status,
            crypto::UnlockStatus::wrongCredentials);
  ASSERT_EQ(keys.unlock(crypto::Credentials(kPassphrase)).status, crypto::UnlockStatus::success);
  const auto key = crypto::ActiveMasterKey::get();
  // The settings file decrypts under the key (a wrong key or damage throws).
  const std::string settings = readFile(dir_ / "settings.enc");
  EXPECT_EQ(
      crypto::SecureSettingsCodec::decrypt(
          std::span(reinterpret_cast<const std::uint8_t*>(settings.data()), settings.size()), *key),
      crypto::SettingsMap::object());
  storage::AppDatabase database(
      storage::AppDatabase::openEncrypted(dir_ / "peltrix.db", key->hex()));
  // The new database carries the current schema version and no maps.
  EXPECT_EQ(storage::Schema::userVersion(database.connection()), storage::Schema::kVersion);
  EXPECT_TRUE(database.allMaps().empty());
  database.close();

  // The library that create wrote must also pass the program's own check.
  const CliResult check = cli({"check"});
  EXPECT_EQ(check.exitCode, 0) << check.err;
  EXPECT_NE(check.out.find("Integrity: ok"), std::string::npos) << check.out;
}

TEST_F(CliWriteTest, CreateWithAKeyFileNeedsItToUnlock) {
  writeFile(temp_ / "my.key", "key file bytes");
  const std::string keyFile = (temp_ / "my.key").string();
  ASSERT_EQ(cli({"create", "--key-file", keyFile, "--passphrase-stdin"}).exitCode, 0);

  crypto::KeyManager keys([dir = dir_] { return dir; }, keyring_);
  EXPECT_TRUE(keys.requiresKeyFile());
  // Without --key-file, a library created with one must fail to unlock with status 2.
  EXPECT_EQ(cli({"list"}).exitCode, 2);
  const CliResult withKey = cli({"--key-file", keyFile, "list"});
  EXPECT_EQ(withKey.exitCode, 0) << withKey.err;
}

TEST_F(CliWriteTest, CreateRefusesOrFailsAndLeavesTheDirectoryAsItWas) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> prepare;  // null: the directory does not exist
    std::vector<std::string> args;
    std::string input;
    int exitCode;
    std::string message;  // the whole standard error after "peltrix-cli: "
    std::optional<std::uintmax_t> fileSizeLimit = std::nullopt;
  };
  // Each case must fail with the given status and a message that is the whole of standard error.
  // An empty message accepts any single line starting with "peltrix-cli: ". The directory must be
  // byte-for-byte as it was before, or must not exist when there was no prepare step.
  const std::string pass = std::string(kPassphrase) + "\n";
  const std::vector<std::string> fromStdin = {"create", "--passphrase-stdin"};
  const std::vector<Case> cases = {
      {"a library is there", [&](const fs::path&) { ASSERT_EQ(cli(fromStdin).exitCode, 0); },
       fromStdin, pass, 1, security::EncryptionSession::kAlreadySetUpMessage},
      {"a database without header is there",
       [](const fs::path& d) { writeFile(d / "peltrix.db", "old bytes"); }, fromStdin, pass, 1,
       "The data directory \"" + dir_.string() +
           "\" already holds a database (peltrix.db); nothing was changed. Open it in Peltrix "
           "instead."},
      {"empty passphrase", nullptr, fromStdin, "\n", 1, "The passphrase must not be empty."},
      {"nothing on standard input", nullptr, fromStdin, "", 1, "No passphrase on standard input"},
      {"standard input is not a terminal",
       nullptr,
       {"create"},
       pass,
       64,
       "Standard input is not a terminal: give --passphrase-stdin to read the passphrase from "
       "it"},
      {"key file missing",
       nullptr,
       {"create", "--key-file", (temp_ / "absent.key").string(), "--passphrase-stdin"},
       pass,
       1,
       "Cannot read key file \"" + (temp_ / "absent.key").string() + "\": not a file"},
      // The settings file cannot be written: the header and database written
      // before it go again, the directory in its way stays.
      {"settings file cannot be written",
       [](const fs::path& d) { fs::create_directory(d / "settings.enc"); }, fromStdin, pass, 1, ""},
      // The disk fills up while the database is written.
      {"disk full", nullptr, fromStdin, pass, 1, "", 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case without a directory. Only cases with a prepare step create one.
    fs::remove_all(dir_);
    std::map<std::string, std::string> before;
    if (c.prepare) {
      fs::create_directories(dir_);
      c.prepare(dir_);
      before = snapshot(dir_);
    }

    // The disk-full case passes a 4096-byte limit, so writing the database fails partway.
    const CliResult run = cli(c.args, c.input, c.fileSizeLimit);

    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.out, "");
    if (c.message.empty()) {
      EXPECT_TRUE(run.err.starts_with("peltrix-cli: ")) << run.err;
      EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
    } else {
      EXPECT_EQ(run.err, "peltrix-cli: " + c.message + "\n");
    }
    if (c.prepare) {
      EXPECT_EQ(snapshot(dir_), before);
    } else {
      // A create that failed must remove the directory it created, not only the files in it.
      EXPECT_FALSE(fs::exists(dir_)) << "the directory it made is left behind";
    }
  }
}

// A stored map exports exactly as the file it came from converts: import and
// export lose nothing an export shows.
TEST_F(CliWriteTest, ImportedMapsExportAsTheirFilesConvert) {
  create();
  const std::string mm = kFixtures + "freeplane/project_plan.mm";
  const std::string xmind = kFixtures + "xmind/allotment-xmind8.xmind";
  // The Freeplane file gives one map and the XMind file gives three, in file order, so import
  // prints four id-and-title lines.
  const auto maps = import({mm, xmind});
  ASSERT_EQ(maps.size(), 4u);
  EXPECT_EQ(maps[0].second, "Project plan");
  EXPECT_EQ(maps[1].second, "Allotment season");
  EXPECT_EQ(maps[2].second, "Seed swap");
  EXPECT_EQ(maps[3].second, "Rota");
  const std::vector<std::string> list = listed();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], maps[0].first + "\tProject plan\tfreeplane\t12");
  // The list follows import order here, since no map has been opened. Each line names the source
  // format and the node count.
  EXPECT_EQ(list[2], maps[2].first + "\tSeed swap\txmind\t8");

  fs::create_directory(temp_ / "converted");
  // convert runs without a library and with empty input. Given a directory and html, it writes one
  // file per map, named after the map's title.
  ASSERT_EQ(
      runPeltrixCli({"convert", xmind, (temp_ / "converted").string(), "--format", "html"}, "")
          .exitCode,
      0);
  ASSERT_EQ(runPeltrixCli({"convert", mm, (temp_ / "converted" / "plan.md").string()}, "").exitCode,
            0);
  const std::vector<std::tuple<std::string, std::string, std::string>> pairs = {
      {maps[0].first, "md", "plan.md"},
      {maps[1].first, "html", "Allotment season.html"},
      {maps[3].first, "html", "Rota.html"}};
  // Each stored map must export byte-for-byte as its source file converts directly, so storing
  // loses nothing an export shows.
  for (const auto& [id, format, converted] : pairs) {
    SCOPED_TRACE(converted);
    const fs::path target = temp_ / ("exported." + format);
    const CliResult run = cli({"export", id, "--format", format, target.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Wrote " + target.string() + "\n");
    EXPECT_EQ(readFile(target), readFile(temp_ / "converted" / converted));
  }
}

// What two exports of one map must share: every byte, except that a PDF
// names the moment it was made and an SVG numbers its glyphs per process;
// of those, the kind of file (their content is checked by the exporters'
// own tests).
std::string comparable(const std::string& format, const std::string& bytes) {
  // Other formats are compared whole. A PDF or SVG is reduced to its first five bytes, or to an
  // empty string when it is shorter than 64 bytes. A 3-byte output therefore yields "" and does
  // not match a full file's five-byte start.
  if (format != "pdf" && format != "svg") return bytes;
  return bytes.size() < 64 ? std::string() : bytes.substr(0, 5);
}

// Every format of the export registry is offered, by its id or its
// extension, and writes what that exporter makes of the stored map.
TEST_F(CliWriteTest, ExportOffersEveryFormatOfTheRegistry) {
  create();
  const auto maps = import({kFixtures + "freeplane/project_plan.mm"});
  ASSERT_EQ(maps.size(), 1u);
  const exporting::ExporterRegistry registry;
  ASSERT_FALSE(registry.exporters().empty());
  std::map<std::string, std::string> expected;
  {
    // The block ends this in-process database before any program run. The expected output comes
    // from each exporter applied to the map as loaded back from the library.
    storage::AppDatabase database = openInProcess();
    const models::MindMap map = map_view::loadMindMap(database, maps[0].first);
    for (const auto& exporter : registry.exporters()) {
      expected[exporter->id()] = exporter->exportMap(map);
    }
  }
  for (const auto& exporter : registry.exporters()) {
    SCOPED_TRACE(exporter->id());
    const fs::path byId = temp_ / ("by-id." + exporter->extension());
    // Uses the --format=ID form, while the failures test uses the separate-value form.
    const CliResult first = cli({"export", maps[0].first, "--format=" + exporter->id(), byId});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(comparable(exporter->id(), readFile(byId)),
              comparable(exporter->id(), expected[exporter->id()]));
    // Without --format the extension (in any case) picks the exporter.
    std::string upper = exporter->extension();
    // Upper-cases the extension byte by byte, "md" becoming "MD" for example, to show that
    // extension matching ignores case.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const fs::path byExtension = temp_ / ("by-extension." + upper);
    const CliResult second = cli({"export", maps[0].first, byExtension.string()});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(comparable(exporter->id(), readFile(byExtension)),
              comparable(exporter->id(), expected[exporter->id()]));
  }
}

TEST_F(CliWriteTest, ExportFailuresWriteNoFile) {
  create();
  const auto maps = import({kFixtures + "freeplane/project_plan.mm"});
  ASSERT_EQ(maps.size(), 1u);
  const exporting::ExporterRegistry registry;
  std::string formats;
  for (const auto& exporter : registry.exporters()) {
    // Joins the extensions with ", " in registry order. This is the same list the program quotes
    // in its format errors.
    formats += (formats.empty() ? "" : ", ") + exporter->extension();
  }
  const fs::path target = temp_ / "out.md";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string input;
    int exitCode;
    std::string message;
  };
  const std::string pass = std::string(kPassphrase) + "\n";
  // Exit status 4 marks a map id the library lacks. 64 marks misuse, 2 wrong credentials and 1 a
  // write failure. An empty message accepts any single line starting with "peltrix-cli: Cannot
  // write ".
  const std::vector<Case> cases = {
      {"missing map",
       {"export", "no-such-id", target.string()},
       pass,
       4,
       "No map with id no-such-id in the library"},
      {"wrong passphrase",
       {"export", maps[0].first, target.string()},
       "wrong\n",
       2,
       "Wrong passphrase or key file"},
      {"unknown format",
       {"export", maps[0].first, "--format", "docx", target.string()},
       pass,
       64,
       "Unknown format \"docx\" (use one of " + formats + ")"},
      {"no format",
       {"export", maps[0].first, (temp_ / "out").string()},
       pass,
       64,
       "Give --format (one of " + formats + ") or an OUTPUT with one of those extensions"},
      {"no output",
       {"export", maps[0].first},
       pass,
       64,
       "Usage: peltrix-cli export MAP-ID [--format FORMAT] OUTPUT"},
      {"output directory missing",
       {"export", maps[0].first, (temp_ / "absent" / "out.md").string()},
       pass,
       1,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliResult run = cli(c.args, c.input);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.out, "");
    if (c.message.empty()) {
      EXPECT_TRUE(run.err.starts_with("peltrix-cli: Cannot write ")) << run.err;
      EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
    } else {
      EXPECT_EQ(run.err, "peltrix-cli: " + c.message + "\n");
    }
    // Only the library directory may remain in temp_. No output file, partial file or created
    // parent directory may be left behind.
    EXPECT_EQ(namesIn(temp_.path()), (std::set<std::string>{"my library"}));
  }
}

// Any file that fails stops the whole import before anything is stored.
TEST_F(CliWriteTest, ImportIsAllOrNothing) {
  create();
  const std::string good = kFixtures + "freeplane/project_plan.mm";
  writeFile(temp_ / "broken.mm", "<map/>");
  writeFile(temp_ / "notes.txt", "hello");
  writeFile(temp_ / "empty.mm", "");
  struct Case {
    std::string name;
    std::vector<std::string> files;
    std::string input;
    int exitCode;
    std::string message;
  };
  const std::string pass = std::string(kPassphrase) + "\n";
  // Every case includes a good file alongside the bad one, so an import that stored the good file
  // first would fail the snapshot and list checks below.
  const std::vector<Case> cases = {
      {"a file does not parse",
       {good, (temp_ / "broken.mm").string()},
       pass,
       1,
       "broken.mm: Import failed: No root node in .mm file"},
      {"an empty file",
       {good, (temp_ / "empty.mm").string()},
       pass,
       1,
       "Import failed: empty.mm is empty"},
      // Told before the passphrase is even read.
      {"a format no importer reads",
       {good, (temp_ / "notes.txt").string()},
       "",
       1,
       "Unsupported format: notes.txt"},
      {"a file that is not there",
       {good, (temp_ / "absent.mm").string()},
       "",
       1,
       "Cannot read \"" + (temp_ / "absent.mm").string() + "\": no such file"},
      {"wrong passphrase", {good}, "wrong\n", 2, "Wrong passphrase or key file"},
      {"no file", {}, pass, 64, "Usage: peltrix-cli import FILE..."},
  };
  // The snapshot of the freshly created library is reused for every case.
  const auto before = snapshot(dir_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"import"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const CliResult run = cli(args, c.input);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "peltrix-cli: " + c.message + "\n");
    EXPECT_EQ(snapshot(dir_), before);
  }
  // After all the failures, the library still holds no map.
  EXPECT_TRUE(listed().empty());
}

TEST_F(CliWriteTest, ImportOfABigFileTellsItsStepsOnStandardError) {
  create();
  const std::string big = testing::generateFreeplaneFile(12000);
  ASSERT_GE(big.size(), kProgressFileSize);
  writeFile(temp_ / "big.mm", big);
  char megabytes[32];
  // Megabytes are decimal with one digit after the point, so for example 1,234,567 bytes prints as
  // "1.2 MB".
  std::snprintf(megabytes, sizeof megabytes, "%.1f MB", static_cast<double>(big.size()) / 1e6);

  const CliResult run =
      cli({"import", (temp_ / "big.mm").string(), kFixtures + "freeplane/project_plan.mm"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The small file says nothing.
  EXPECT_EQ(lines(run.err),
            (std::vector<std::string>{"big.mm: reading " + std::string(megabytes),
                                      "big.mm: 1 map, 12000 nodes", "big.mm: storing map 1 of 1"}));
  const std::vector<std::string> out = lines(run.out);
  // Both files still each print one id-and-title line on standard output.
  ASSERT_EQ(out.size(), 2u);
  const std::vector<std::string> list = listed();
  ASSERT_EQ(list.size(), 2u);
  // The big file is imported first, so it is listed first with its 12000 nodes.
  EXPECT_TRUE(list[0].ends_with("\tfreeplane\t12000")) << list[0];
}

// Another program holds the database: every command gives up after --wait
// with its own status, changing nothing; once free, the library is intact.
TEST_F(CliWriteTest, ALockedLibraryEndsWithStatusThreeAndChangesNothing) {
  create();
  import({kFixtures + "freeplane/project_plan.mm"});
  const auto maps = listed();
  ASSERT_EQ(maps.size(), 1u);
  const std::string id = maps[0].substr(0, maps[0].find('\t'));
  storage::AppDatabase holder = openInProcess();
  // An exclusive transaction with a pending write keeps the database locked against the program's
  // connections until the rollback below.
  holder.connection().exec("BEGIN EXCLUSIVE");
  holder.connection().exec("UPDATE maps SET title = title");
  const std::string locked =
      "peltrix-cli: The library is locked by another program; nothing was changed. Try again "
      "when it is done, or wait longer with --wait SECONDS.\n";
  // Covers --wait with a separate value, --wait=VALUE, and a wait of zero, across import, export
  // and list.
  const std::vector<std::vector<std::string>> commands = {
      {"--wait", "0.2", "import", kFixtures + "xmind/allotment-xmind8.xmind"},
      {"--wait=0.2", "export", id, (temp_ / "out.md").string()},
      {"--wait", "0", "list"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[2]);
    const CliResult run = cli(args);
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_EQ(run.err, locked);
    EXPECT_EQ(run.out, "");
  }
  // The refused export must not create its output file.
  EXPECT_FALSE(fs::exists(temp_ / "out.md"));
  holder.connection().exec("ROLLBACK");
  holder.close();
  // After the lock is released, the list matches what it was before the refused commands.
  EXPECT_EQ(listed(), maps);
}

// The disk fills up: the import is rolled back whole and the library stays
// sound; an export leaves no file.
TEST_F(CliWriteTest, AFullDiskLeavesNothingHalfWritten) {
  create();
  import({kFixtures + "freeplane/project_plan.mm"});
  const std::vector<std::string> before = listed();
  ASSERT_EQ(before.size(), 1u);
  writeFile(temp_ / "big.mm", testing::generateFreeplaneFile(12000));
  // The cap allows the database to grow by only 64 KiB. For example, a 200,000-byte database gets
  // a limit of 265,536 bytes, well short of what a 12000-node map needs.
  const std::uintmax_t limit = fs::file_size(dir_ / "peltrix.db") + 64 * 1024;

  const CliResult run =
      cli({"import", (temp_ / "big.mm").string()}, std::string(kPassphrase) + "\n", limit);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  // The steps of the big file, then one line that tells the failure.
  const std::vector<std::string> err = lines(run.err);
  ASSERT_FALSE(err.empty());
  // Progress lines for the big file come first. The failure must be the only line prefixed
  // "peltrix-cli: " and must come last.
  EXPECT_TRUE(err.back().starts_with("peltrix-cli: ")) << run.err;
  EXPECT_TRUE(err.back().ends_with("nothing was changed.")) << run.err;
  EXPECT_EQ(std::count_if(err.begin(), err.end(),
                          [](const std::string& l) { return l.starts_with("peltrix-cli: "); }),
            1)
      << run.err;
  EXPECT_EQ(listed(), before);
  const CliResult check = cli({"check"});
  EXPECT_EQ(check.exitCode, 0) << check.out;
  // The rollback leaves no journal, and check still passes.
  EXPECT_FALSE(fs::exists(dir_ / "peltrix.db-journal"));

  const std::string id = before[0].substr(0, before[0].find('\t'));
  fs::create_directory(temp_ / "out");
  const CliResult exported = cli({"export", id, (temp_ / "out" / "plan.html").string()},
                                 std::string(kPassphrase) + "\n", std::uintmax_t{100});
  EXPECT_EQ(exported.exitCode, 1);
  EXPECT_TRUE(exported.err.starts_with("peltrix-cli: Cannot write ")) << exported.err;
  EXPECT_EQ(lines(exported.err).size(), 1u) << exported.err;
  EXPECT_TRUE(fs::is_empty(temp_ / "out"));
}

}  // namespace
}  // namespace peltrix
