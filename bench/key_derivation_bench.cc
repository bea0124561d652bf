// One master-key derivation with the credentials header's default parameters
// (Argon2id, 32 MiB, 3 passes, 4 lanes): the wait a user sees on unlocking.
#include <benchmark/benchmark.h>

#include "core/crypto/key_manager.h"
#include "core/crypto/primitives.h"

namespace {

using peltrix::crypto::Credentials;
using peltrix::crypto::CryptoHeader;
using peltrix::crypto::KeyManager;

CryptoHeader defaultHeader() {
  CryptoHeader header;  // default parameters
  header.salt.assign(16, 0x5a);
  return header;
}

void BM_DeriveKeyDefaultParameters(benchmark::State& state) {
  const CryptoHeader header = defaultHeader();
  const Credentials credentials("correct horse battery staple");
  for (auto _ : state) {
    auto key = KeyManager::deriveKey(credentials, header);
    benchmark::DoNotOptimize(key->bytes().data());
  }
}
BENCHMARK(BM_DeriveKeyDefaultParameters)->Unit(benchmark::kMillisecond)->UseRealTime();

// With a key file: the extra SHA-256 of a 1 MiB file on top of the derivation.
void BM_DeriveKeyWithKeyFile(benchmark::State& state) {
  const CryptoHeader header = defaultHeader();
  const std::vector<std::uint8_t> keyFile(1 << 20, 0xa5);
  for (auto _ : state) {
    auto key = KeyManager::deriveKey(Credentials("pw", keyFile), header);
    benchmark::DoNotOptimize(key->bytes().data());
  }
}
BENCHMARK(BM_DeriveKeyWithKeyFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Creating a passphrase: derivation plus salt, nonce and verifier.
void BM_BuildKeyAndHeader(benchmark::State& state) {
  for (auto _ : state) {
    auto built = KeyManager::buildKeyAndHeader(Credentials("correct horse battery staple"));
    benchmark::DoNotOptimize(built.header.verifyCipher.data());
  }
}
BENCHMARK(BM_BuildKeyAndHeader)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
