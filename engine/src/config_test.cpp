/*
 * Checks Config from outside through its setters, getters and debug text, and reaches into the
 * shared record with inner() where the public calls do not go. The folder and name tests work on
 * paths alone and create nothing on disk. The last two use a TempDir, one to open a real store
 * folder and so freeze the record, the other to query the file system.
 */
#include "kovra/config.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "config_inner.hpp"
#include "store_folder.hpp"
#include "temp_dir.hpp"

namespace kovra {
namespace {

TEST(Config, Defaults) {
  Config c;
  EXPECT_EQ(c.cache_capacity(), 1073741824u);
  EXPECT_EQ(c.flush_every_ms(), 500u);
  EXPECT_EQ(c.segment_size(), 524288u);
  EXPECT_EQ(c.path(), "default.kovra");
  EXPECT_FALSE(c.create_new());
  EXPECT_EQ(c.mode(), Mode::LowSpace);
  EXPECT_FALSE(c.temporary());
  EXPECT_FALSE(c.use_compression());
  EXPECT_EQ(c.compression_factor(), 5);
  EXPECT_FALSE(c.print_profile_on_drop());
  EXPECT_EQ(c.idgen_persist_interval(), 1000000u);
  EXPECT_EQ(c.version(), (std::pair<std::size_t, std::size_t>{0, 34}));
  EXPECT_FALSE(c.inner().global_error.is_set());
}

TEST(Config, DebugFormListsEveryFieldInOrder) {
  Config c;
  c.path("/srv/velmora_db").flush_every_ms(std::nullopt).mode(Mode::HighThroughput);
  // The whole text is compared, so a field added, renamed or moved in debug_string() must be
  // changed here too. tmp_path differs for each Config and is therefore spliced in from the
  // object.
  EXPECT_EQ(c.debug_string(),
            "Config { cache_capacity: 1073741824, flush_every_ms: None, segment_size: 524288, "
            "path: \"/srv/velmora_db\", create_new: false, mode: HighThroughput, temporary: false, "
            "use_compression: false, compression_factor: 5, print_profile_on_drop: false, "
            "idgen_persist_interval: 1000000, version: (0, 34), tmp_path: \"" +
                c.tmp_path().native() + "\", global_error: None }");
  // Set on the record itself rather than through a setter, since Config's setters do not cover the
  // error.
  c.inner().global_error.set(Error(IoError::write_zero()));
  EXPECT_NE(c.debug_string().find("flush_every_ms: None"), std::string::npos);
  EXPECT_NE(c.debug_string().find(
                "global_error: Some(Io(Custom { kind: WriteZero, error: \"failed to write whole "
                "buffer\" })) }"),
            std::string::npos);
}

// The copy is made before the setters run, so b can show the new values only if both handles point
// at one record.
TEST(Config, SettersChainAndCopiesShareTheRecord) {
  Config a;
  Config b = a;
  a.cache_capacity(4096).segment_size(1024).create_new(true).compression_factor(22).temporary(true);
  EXPECT_EQ(b.cache_capacity(), 4096u);
  EXPECT_EQ(b.segment_size(), 1024u);
  EXPECT_TRUE(b.create_new());
  EXPECT_EQ(b.compression_factor(), 22);
  EXPECT_TRUE(b.temporary());
}

TEST(Config, FolderInUse) {
  struct Case {
    const char* path;
    bool temporary;
    bool uses_tmp_path;
  };
  // The temporary folder is used only when the flag is set and the path's components equal the
  // default's. Trailing separators are ignored, but a leading "." or a parent folder makes it a
  // different path, which is kept.
  const Case cases[] = {
      {"default.kovra", false, false},  {"default.kovra", true, true},
      {"default.kovra/", true, true},   {"default.kovra//", true, true},
      {"./default.kovra", true, false}, {"/data/default.kovra", true, false},
      {"velmora_db", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Config config;
    config.path(c.path).temporary(c.temporary);
    const std::filesystem::path expected = c.uses_tmp_path ? config.tmp_path() : c.path;
    EXPECT_EQ(config.get_path(), expected);
    EXPECT_EQ(config.conf_path(), expected / "conf");
    EXPECT_EQ(config.db_path(), expected / "db");
  }
}

TEST(Config, TmpPathIsUniqueAndCarriesTheProcessId) {
  Config a;
  Config b;
  EXPECT_NE(a.tmp_path(), b.tmp_path());
  EXPECT_EQ(a.tmp_path().parent_path(), std::filesystem::temp_directory_path());
  const std::string name = a.tmp_path().filename().native();
  const std::string prefix = "pagecache.tmp.";
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
  __extension__ typedef unsigned __int128 u128;
  // The decimal name is read back into 128 bits, since the shifted nanoseconds do not fit in 64,
  // and then taken apart by shifts.
  u128 number = 0;
  for (char ch : name.substr(prefix.size())) {
    ASSERT_TRUE(ch >= '0' && ch <= '9') << name;
    number = number * 10 + static_cast<unsigned>(ch - '0');
  }
  // (nanoseconds << 48) + (pid << 16) + counter, the counter being small.
  EXPECT_EQ(static_cast<std::uint64_t>((number >> 16) & 0xFFFFFFFFu),
            static_cast<std::uint64_t>(::getpid()));
  // Dropping the low 48 bits removes pid and counter and leaves the nanoseconds; the bound is 1.5
  // billion seconds, so a clock clamped to 0 would fail here.
  EXPECT_GT(static_cast<std::uint64_t>(number >> 48), 1'500'000'000ULL * 1'000'000'000ULL);
}

TEST(ConfigDeathTest, ChangingAnOpenedConfigEndsTheProcess) {
  TempDir dir;
  Config c;
  c.path(dir / "store");
  // The result stays in scope so that the store folder is still open when the setter is tried.
  // EXPECT_DEATH runs the setter in a child process, so the test itself goes on.
  auto running = open_store_folder(c);
  ASSERT_TRUE(running.has_value()) << running.error().to_string();
  EXPECT_DEATH(c.segment_size(1024), "a Config was changed after a store was opened with it");
}

TEST(PathExists, ReportsWhatTheFileSystemKnows) {
  TempDir dir;
  EXPECT_TRUE(path_exists(dir.path()));
  // Nothing creates this name in the fresh folder, so the answer must be false.
  EXPECT_FALSE(path_exists(dir / "absent"));
}

}  // namespace
}  // namespace kovra
