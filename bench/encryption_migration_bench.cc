// Re-keying the database after a passphrase change, and the first encryption
// of a plain database: the wait behind the progress indicator, by library
// size (nodes across several maps).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "core/crypto/master_key.h"
#include "core/storage/database.h"
#include "core/storage/encryption_migration.h"
#include "core/storage/sqlite.h"
#include "core/storage/tables.h"
#include "core/util/secure_bytes.h"
#include "support/map_generator.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using peltrix::storage::AppDatabase;
using peltrix::storage::Connection;
using peltrix::storage::EncryptionMigration;

// Each call draws 32 fresh secure random bytes and returns them as 64 hex characters, so the two
// keys of a rotation differ.
std::string randomKeyHex() {
  peltrix::util::SecureBytes bytes = peltrix::util::secureRandomBytes(32);
  return peltrix::util::toHex(bytes.data(), bytes.size());
}

// Maps of 500 nodes each until the library holds `nodes` nodes.
void fillLibrary(Connection connection, int64_t nodes) {
  AppDatabase database(std::move(connection));
  // One 500-node map per seed, starting at seed 1, until the remaining count reaches zero or
  // below, so the total rounds up to a multiple of 500: 1,000 gives two maps, 1,200 would give
  // three (1,500 nodes).
  for (uint32_t seed = 1; nodes > 0; ++seed, nodes -= 500) {
    database.saveMindMap(peltrix::testing::generateMap(500, seed));
  }
  // Closed here, before anything else opens the same file.
  database.close();
}

void BM_ReencryptDatabase(benchmark::State& state) {
  peltrix::testing::TempDir dir;
  std::string from = randomKeyHex();
  std::string to = randomKeyHex();
  fillLibrary(AppDatabase::openEncrypted(dir / "peltrix.db", from), state.range(0));
  // The migration only gets the folder; it finds the database file there by itself.
  EncryptionMigration migration(dir.path());
  for (auto _ : state) {
    // The new key comes first, then the current one. Finalizing is part of the timed rotation.
    migration.reencryptDatabase(to, from);
    migration.finalizeRotation();
    // After the swap, `from` holds the key the file now has, so the next iteration re-keys it
    // back.
    std::swap(from, to);
  }
  // File size after the last rotation, in millions of bytes.
  state.counters["MB"] = static_cast<double>(fs::file_size(dir / "peltrix.db")) / 1e6;
}
BENCHMARK(BM_ReencryptDatabase)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FirstEncryption(benchmark::State& state) {
  peltrix::testing::TempDir dir;
  const fs::path original = dir / "original.db";
  {
    // The plain library is built once, with the schema created before the maps are saved, and kept
    // as the source of every timed copy.
    Connection plain = Connection::open(original);
    peltrix::storage::Schema::migrate(plain);
    fillLibrary(std::move(plain), state.range(0));
  }
  // The migration needs an active master key to encrypt with. It is cleared when the benchmark
  // ends.
  peltrix::crypto::ActiveMasterKey::set(
      std::make_shared<peltrix::crypto::MasterKey>(peltrix::util::secureRandomBytes(32)));
  EncryptionMigration migration(dir.path());
  for (auto _ : state) {
    state.PauseTiming();
    // Untimed: each run starts from the same plain file, overwriting what the previous run left.
    fs::copy_file(original, dir / "peltrix.db", fs::copy_options::overwrite_existing);
    state.ResumeTiming();
    benchmark::DoNotOptimize(migration.runIfNeeded());
  }
  peltrix::crypto::ActiveMasterKey::clear();
}
BENCHMARK(BM_FirstEncryption)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
