// Owner-only permissions for the data directory and the library's files in
// it: the database with its sidecars, the credentials header, the settings
// and every backup and temporary copy of them hold (or protect) everything the
// user keeps, and must not be readable by other accounts on the machine.
// Modes are set explicitly, so they do not depend on the process's umask.
#pragma once

#include <filesystem>
#include <string_view>

namespace peltrix::storage {

inline constexpr std::filesystem::perms kPrivateDirectoryPerms = std::filesystem::perms::owner_all;
inline constexpr std::filesystem::perms kPrivateFilePerms =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// Creates `dir` with its missing parents; every directory made here is 0700.
// Throws std::filesystem::filesystem_error.
void createPrivateDirectories(const std::filesystem::path& dir);

// Makes an empty 0600 file unless something already exists at `file`, so that
// SQLite (which would create it 0644 less the umask) opens a private file; its
// journal and sidecar files take the database file's mode. Throws
// std::filesystem::filesystem_error.
void createPrivateFileIfMissing(const std::filesystem::path& file);

// Sets 0600 on an existing file. Throws std::filesystem::filesystem_error.
void makeFilePrivate(const std::filesystem::path& file);

// A name that belongs to the library in a data directory: the database and
// everything named after it, the credentials header, the settings files, and
// their backups and temporaries.
bool isLibraryFileName(std::string_view name);

// Narrows an existing data directory: the directory itself to 0700 and each
// library file directly in it to 0600. Other files, subdirectories and
// symbolic links are left alone. Failures are logged and otherwise ignored: a
// file system without Unix permissions must not keep the library closed.
void tightenDataDirectory(const std::filesystem::path& dir);

}  // namespace peltrix::storage
