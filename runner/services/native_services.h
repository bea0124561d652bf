// Real implementations of the headless platform services.
#pragma once

#include "core/platform/services.h"

namespace peltrix::runner {

// Opens addresses with the desktop's default handler (GIO).
class GioUrlLauncher : public platform::UrlLauncher {
 public:
  bool canLaunch(const std::string& url) override;
  bool launch(const std::string& url) override;
};

// Reports the cipher version of the SQLite library linked into the process.
class LinkedSqlCipherLibrary : public platform::SqlCipherLibrary {
 public:
  std::string cipherVersion() override;
};

// ONNX Runtime from lib/ beside the executable.
class LinkedOnnxRuntime : public platform::OnnxRuntimeBridge {
 public:
  bool available() override;
  std::string version() override;
};

}  // namespace peltrix::runner
