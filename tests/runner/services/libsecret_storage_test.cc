// Against the real Secret Service: scripts/test runs these inside a private
// D-Bus session with a fresh, unlocked gnome-keyring.
#include "runner/services/libsecret_storage.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/temp_dir.h"

namespace peltrix::runner {
namespace {

using namespace std::chrono_literals;

// Items whose attributes say they belong to the application's schema.
int itemsUnderAppSchema(const std::string& key) {
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("xdg:schema"),
                      const_cast<char*>("app.peltrix.Peltrix"));
  g_hash_table_insert(attributes, const_cast<char*>("key"), const_cast<char*>(key.c_str()));
  GError* error = nullptr;
  GList* items =
      secret_service_search_sync(nullptr, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
  g_hash_table_unref(attributes);
  if (error != nullptr) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return -1;
  }
  const int count = static_cast<int>(g_list_length(items));
  g_list_free_full(items, g_object_unref);
  return count;
}

class LibsecretStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
        << "These tests need a session bus with an unlocked keyring: run scripts/test, or "
           "follow the keyring recipe in the setup notes.";
  }
  void TearDown() override {
    storage_.remove(key_);
    storage_.remove(otherKey_);
  }

  // Names unique per process, as ctest may run tests side by side.
  const std::string key_ = "peltrix_test_" + std::to_string(::getpid()) + "_a";
  const std::string otherKey_ = "peltrix_test_" + std::to_string(::getpid()) + "_b";
  LibsecretStorage storage_;
};

TEST_F(LibsecretStorageTest, StoresReplacesAndDeletesOneEntry) {
  EXPECT_EQ(storage_.read(key_), std::nullopt);

  storage_.write(key_, "first value");
  EXPECT_EQ(storage_.read(key_), "first value");

  const std::string base64Key = "q83vASNFZ4mrze8BI0VniavN7wEjRWeJq83vASNFZ4k=";
  storage_.write(key_, base64Key);
  EXPECT_EQ(storage_.read(key_), base64Key);
  EXPECT_EQ(itemsUnderAppSchema(key_), 1);

  storage_.remove(key_);
  EXPECT_EQ(storage_.read(key_), std::nullopt);
  EXPECT_EQ(itemsUnderAppSchema(key_), 0);
  EXPECT_NO_THROW(storage_.remove(key_));
}

TEST_F(LibsecretStorageTest, KeysAreSeparateEntries) {
  storage_.write(key_, "one");
  storage_.write(otherKey_, "zwei — ✓");
  EXPECT_EQ(storage_.read(key_), "one");
  EXPECT_EQ(storage_.read(otherKey_), "zwei — ✓");
  storage_.remove(key_);
  EXPECT_EQ(storage_.read(key_), std::nullopt);
  EXPECT_EQ(storage_.read(otherKey_), "zwei — ✓");
}

TEST_F(LibsecretStorageTest, ASecondInstanceSeesTheSameEntry) {
  storage_.write(key_, "shared");
  LibsecretStorage other(2s);
  EXPECT_EQ(other.read(key_), "shared");
}

// The failure cases change the process's bus address, so they run in a child
// process of their own.
class LibsecretStorageFailureTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Exit code 0 when `call` throws SecureStorageException, 1 when it returns.
template <typename Call>
void exitWithOutcome(Call call) {
  alarm(30);  // a hang fails the test instead of stalling it
  try {
    call();
    std::_Exit(1);
  } catch (const platform::SecureStorageException&) {
    std::_Exit(0);
  }
}

TEST_F(LibsecretStorageFailureTest, NoServiceIsAnError) {
  EXPECT_EXIT(
      {
        testing::TempDir dir;
        const std::string address = "unix:path=" + (dir / "no-bus").string();
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        LibsecretStorage storage(2s);
        exitWithOutcome([&] { storage.read("peltrix_master_key_v1"); });
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(LibsecretStorageFailureTest, AServiceThatNeverAnswersIsAnErrorNotAHang) {
  EXPECT_EXIT(
      {
        // A bus socket that accepts connections and never says a word, as a
        // keyring waiting on an unanswered prompt would.
        testing::TempDir dir;
        const std::string path = (dir / "silent-bus").string();
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(fd, 8) != 0) {
          std::_Exit(2);
        }
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
        LibsecretStorage storage(300ms);
        for (int op = 0; op < 3; ++op) {
          alarm(30);
          try {
            if (op == 0) storage.read("k");
            if (op == 1) storage.write("k", "v");
            if (op == 2) storage.remove("k");
            std::_Exit(1);
          } catch (const platform::SecureStorageException&) {
          }
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace peltrix::runner
