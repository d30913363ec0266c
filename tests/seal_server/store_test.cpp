// The store over SQLite: numbered migrations and values that only ever travel as parameters.
#include "seal-server/store.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace veqserver {
namespace {

// Each test gets its own database file in the temporary directory, removed before the test starts
// and again after it ends, so every test begins without a schema or rows.
class StoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id in the file name keeps test processes that run at the same time from opening
    // one shared file.
    path_ =
        (std::filesystem::temp_directory_path() / ("veq-store-" + std::to_string(getpid()) + ".db"))
            .string();
    std::filesystem::remove(path_);
  }
  void TearDown() override {
    // SQLite keeps its write-ahead log and shared-memory files beside the database under these
    // suffixes; std::filesystem::remove only returns false for a file that is not there, so absent
    // ones cost nothing.
    for (const char* suffix : {"", "-wal", "-shm"})
      std::filesystem::remove(path_ + suffix);
  }

  std::unique_ptr<Store> Open() {
    std::string error;
    auto database = OpenDatabase(path_, error);
    // A failed open is recorded as a non-fatal expectation carrying the error text, and null is
    // returned in place of a store.
    EXPECT_TRUE(database) << error;
    return database ? std::make_unique<Store>(std::move(database)) : nullptr;
  }

  std::string path_;
};

TEST_F(StoreTest, MigrationsRunOnceAndKeepTheData) {
  auto store = Open();
  ASSERT_TRUE(store->Migrate()) << store->error();
  EXPECT_EQ(store->SchemaVersion(), Store::LatestSchemaVersion());
  User user;
  user.name = "alice";
  user.ident = "A";
  user.password_hash = "hash";
  ASSERT_TRUE(store->AddUser(user)) << store->error();
  // Closing the store first means the second Open reads only what reached the file.
  store.reset();

  auto again = Open();
  // Migrate on an already migrated file must succeed and keep the row added above, so migrations
  // that were already applied are not run again.
  ASSERT_TRUE(again->Migrate()) << again->error();
  std::optional<User> found;
  ASSERT_TRUE(again->FindUser("alice", found));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->ident, "A");
}

TEST_F(StoreTest, ADatabaseFromANewerProgramIsLeftAlone) {
  auto store = Open();
  ASSERT_TRUE(store->Migrate());
  // Execute takes no parameters and no result pointer here; it only forces the recorded version
  // above LatestSchemaVersion.
  ASSERT_TRUE(store->database().Execute("UPDATE schema_version SET version = 999", {}, nullptr));
  // Migrate refuses a schema newer than the program knows, and the error text names it as newer;
  // the version stays at 999, so nothing was rolled back or rewritten.
  EXPECT_FALSE(store->Migrate());
  EXPECT_NE(store->error().find("newer"), std::string::npos) << store->error();
  EXPECT_EQ(store->SchemaVersion(), 999);
}

TEST_F(StoreTest, TextsAndBytesTravelAsTheyAre) {
  auto store = Open();
  ASSERT_TRUE(store->Migrate());
  // These names carry SQL quote and comment characters, non-ASCII text and the placeholder markers
  // of several SQL dialects; each comes back unchanged only if values are bound as parameters and
  // never pasted into statement text.
  const std::string names[] = {"o'brien'); DROP TABLE users; --", "张三", "$1 ?1 :a @b"};
  for (const std::string& name : names) {
    User user;
    user.name = name;
    user.ident = name + "-id";
    user.password_hash = "hash";
    ASSERT_TRUE(store->AddUser(user)) << store->error();
  }
  for (const std::string& name : names) {
    std::optional<User> found;
    ASSERT_TRUE(store->FindUser(name, found)) << store->error();
    ASSERT_TRUE(found) << name;
    EXPECT_EQ(found->ident, name + "-id");
  }
  Seal seal;
  seal.name = "binary";
  // The length 6 is passed explicitly because the literal holds NUL bytes, and a construction from
  // the pointer alone would stop at the first of them.
  seal.image = std::string("\0\x01\xff\x00zz", 6);
  ASSERT_TRUE(store->AddSeal(seal, 1)) << store->error();
  std::vector<Seal> seals;
  ASSERT_TRUE(store->SealsOfUser(1, 0, seals));
  ASSERT_EQ(seals.size(), 1u);
  EXPECT_EQ(seals[0].image, seal.image);
}

// A bound of 0 leaves that side of the window open; the end bound is inclusive, since "until 100"
// is still listed at 100 and gone at 101.
TEST_F(StoreTest, OnlySealsValidAtTheMomentAreTheUsers) {
  auto store = Open();
  ASSERT_TRUE(store->Migrate());
  User user;
  user.name = "alice";
  user.ident = "A";
  user.password_hash = "hash";
  ASSERT_TRUE(store->AddUser(user));
  const struct {
    const char* name;
    int64_t from;
    int64_t to;
  } seals[] = {{"always", 0, 0}, {"until 100", 0, 100}, {"from 50", 50, 0}, {"50-60", 50, 60}};
  for (const auto& s : seals) {
    Seal seal;
    seal.name = s.name;
    seal.valid_from = s.from;
    seal.valid_to = s.to;
    ASSERT_TRUE(store->AddSeal(seal, user.id));
  }
  // At 55 all four seals apply; at 100 "50-60" has ended; at 101 "until 100" has ended as well.
  const struct {
    int64_t now;
    std::vector<std::string> names;
  } cases[] = {{10, {"always", "until 100"}},
               {55, {"always", "until 100", "from 50", "50-60"}},
               {100, {"always", "until 100", "from 50"}},
               {101, {"always", "from 50"}}};
  for (const auto& c : cases) {
    std::vector<Seal> found;
    ASSERT_TRUE(store->SealsOfUser(user.id, c.now, found));
    std::vector<std::string> names;
    for (const Seal& seal : found)
      names.push_back(seal.name);
    // Vector equality also checks order, so the seals must come back in the order they were added.
    EXPECT_EQ(names, c.names) << "at " << c.now;
  }
}

} // namespace
} // namespace veqserver
