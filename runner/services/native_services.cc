/*
 * Implements the desktop-side services: opening addresses through GIO's default handler, reading
 * the SQLCipher version of the linked SQLite, and probing the linked ONNX Runtime. Each method
 * stands alone and keeps no state between calls.
 */
#include "runner/services/native_services.h"

#include <gio/gio.h>
#include <onnxruntime_c_api.h>
#include <sqlite3.h>

#include "core/util/text.h"

namespace peltrix::runner {

bool GioUrlLauncher::canLaunch(const std::string& url) {
  for (const char* scheme : {"http://", "https://", "mailto:", "file://"}) {
    if (util::startsWith(url, scheme)) return true;
  }
  return false;
}

// Refused schemes never reach GIO; a launch error is freed unread and only shows as false.
bool GioUrlLauncher::launch(const std::string& url) {
  if (!canLaunch(url)) return false;
  GError* error = nullptr;
  const bool ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  return ok;
}

// Asks a throwaway in-memory database; a SQLite without the cipher gives no row, so the result is
// empty.
std::string LinkedSqlCipherLibrary::cipherVersion() {
  sqlite3* db = nullptr;
  std::string version;
  if (sqlite3_open(":memory:", &db) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA cipher_version", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0)) {
      version = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return util::trim(version);
}

bool LinkedOnnxRuntime::available() {
  return OrtGetApiBase() != nullptr;
}

std::string LinkedOnnxRuntime::version() {
  // Empty text when the runtime gives no API base.
  const OrtApiBase* base = OrtGetApiBase();
  return base ? base->GetVersionString() : "";
}

}  // namespace peltrix::runner
