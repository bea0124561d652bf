// What scripts/bench-launch prepares before each start of the program:
//
//   launch_setup library DIR PASSPHRASE
//     a library in DIR as the program leaves it after "Remember on this
//     device": the credentials header, the database with its tables, and the
//     master key in the keyring of the current session (Secret Service).
//   launch_setup mm NODES FILE
//     a generated Freeplane file of NODES nodes.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "core/crypto/key_manager.h"
#include "core/crypto/master_key.h"
#include "core/storage/database_provider.h"
#include "runner/services/libsecret_storage.h"
#include "support/freeplane_file_generator.h"

namespace fs = std::filesystem;
using namespace peltrix;

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  try {
    if (command == "library" && argc == 4) {
      const fs::path dir = argv[2];
      fs::create_directories(dir);
      runner::LibsecretStorage keyring;
      crypto::KeyManager keys([dir] { return dir; }, keyring);
      const auto key = keys.initialize(crypto::Credentials(argv[3]));
      storage::openAppConnection(dir / storage::kDatabaseFileName).close();
      keys.enableCache(*key);
      crypto::ActiveMasterKey::clear();
      return 0;
    }
    if (command == "mm" && argc == 4) {
      const std::size_t nodes = std::stoul(argv[2]);
      std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
      out << testing::generateFreeplaneFile(nodes);
      out.close();
      return out ? 0 : 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "launch_setup: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "Usage: launch_setup library DIR PASSPHRASE | launch_setup mm NODES FILE\n";
  return 64;
}
