/*
 * Exercises the opening of a store folder on real directories, with exact error texts and exact
 * bytes of `conf`. The fixture names a store that does not exist yet, and tests seed it with
 * put_file and conf_file or let a first open create it. EventEnv records the order of file
 * operations and FaultEnv makes a chosen one fail. The lock tests hold `db` open in this process
 * or in a forked child and check that another open is refused until the holder lets go.
 */
#include "store_folder.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "config_inner.hpp"
#include "crc32.hpp"
#include "event_env.hpp"
#include "fault_env.hpp"
#include "temp_dir.hpp"

namespace kovra {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The text the fixture's Config leads to: 21 + 23 + 14 = 58 bytes, before the four of the
// checksum.
const std::string kProgramConf = "segment_size: 524288\nuse_compression: false\nversion: 0.34\n";

// A file that cannot be opened gives an empty result rather than a failure.
Bytes file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes to_bytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// Creates the parent folders too, so `conf` can be seeded before the store's first open.
void put_file(const std::filesystem::path& p, std::string_view content) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

// A conf text followed by its checksum (or by four other bytes).
std::string conf_file(const std::string& text, bool right_checksum = true) {
  // Flipping all bits gives a value sure to differ from the right one. The loop below appends it
  // low byte first, as put_u32 writes it.
  std::uint32_t crc = right_checksum ? crc32(text) : ~crc32(text);
  std::string out = text;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(crc >> (8 * i)));
  return out;
}

// The members are initialised in this order, and each one uses the one before it. Nothing is
// created at `store` until a test opens or seeds it.
class StoreFolderTest : public testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path store = dir / "velmora_db";
  Config config = Config().path(store);

  // The result owns the locked `db`. A test that drops it, as ASSERT_TRUE(open().has_value())
  // does, releases the lock at once and can open again.
  Result<RunningConfig> open() { return open_store_folder(config); }

  std::string open_error() {
    // Should the open succeed by mistake, the placeholder text keeps the helper from asking for an
    // error that is not there.
    auto r = open();
    EXPECT_FALSE(r.has_value());
    return r ? std::string("opened") : r.error().to_string();
  }
};

TEST_F(StoreFolderTest, RefusedSettingsInTheOrderOfTheChecks) {
  struct Case {
    std::size_t segment_size;
    bool use_compression;
    std::int32_t compression_factor;
    std::uint64_t idgen;
    const char* text;  // nullptr: accepted
  };
  // Rows with several bad settings pin the order of the checks. {0, true, 0, 0} must name the
  // segment size, {512, true, 0, 0} compression, and {512, false, 23, 0} the factor rather than
  // the idgen interval. 256, 16777216, 1 and 22 are the accepted ends of their ranges.
  const Case cases[] = {
      {0, false, 5, 1, "Unsupported: segment_size should be a power of 2"},
      {1000, false, 5, 1, "Unsupported: segment_size should be a power of 2"},
      {128, false, 5, 1,
       "Unsupported: segment_size should be hundreds of kb at minimum, and we won't start if "
       "below 256"},
      {256, false, 5, 1, nullptr},
      {16777216, false, 5, 1, nullptr},
      {33554432, false, 5, 1, "Unsupported: segment_size should be <= 16mb"},
      {0, true, 0, 0, "Unsupported: segment_size should be a power of 2"},
      {512, true, 0, 0, "Unsupported: the 'compression' feature must be enabled"},
      {512, false, 0, 0, "Unsupported: compression_factor must be >= 1"},
      {512, false, 1, 1, nullptr},
      {512, false, 22, 1, nullptr},
      {512, false, 23, 0, "Unsupported: compression_factor must be <= 22"},
      {512, false, 5, 0, "Unsupported: idgen_persist_interval must be above 0"},
  };
  for (const auto& c : cases) {
    Config cfg;
    cfg.segment_size(c.segment_size)
        .use_compression(c.use_compression)
        .compression_factor(c.compression_factor)
        .idgen_persist_interval(c.idgen);
    auto r = validate_config(cfg);
    if (c.text == nullptr) {
      EXPECT_TRUE(r.has_value()) << c.segment_size << " " << c.compression_factor;
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().to_string(), c.text);
    }
  }
}

TEST_F(StoreFolderTest, RefusedSettingsTouchNothing) {
  config.segment_size(0);
  EXPECT_EQ(open_error(), "Unsupported: segment_size should be a power of 2");
  EXPECT_FALSE(std::filesystem::exists(store));
}

TEST_F(StoreFolderTest, FreshFolderGetsBlobsConfAndLockedDb) {
  auto r = open();
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  EXPECT_TRUE(std::filesystem::is_directory(store / "blobs"));
  const Bytes conf = file_bytes(store / "conf");
  // 58 bytes of text and a 4-byte checksum.
  ASSERT_EQ(conf.size(), 62u);
  EXPECT_EQ(std::string(conf.begin(), conf.begin() + 58), kProgramConf);
  // Literal bytes, not a call to crc32(): conf_file uses that function itself, so a change in it
  // would go unseen by the tests that compare against conf_file.
  EXPECT_EQ(Bytes(conf.begin() + 58, conf.end()), (Bytes{0x76, 0x19, 0x51, 0xC1}));
  EXPECT_TRUE(std::filesystem::exists(store / "db"));
  EXPECT_FALSE(std::filesystem::exists(store / "conf.tmp"));
  EXPECT_EQ(r->file->path(), store / "db");
  // Opening the folder creates and locks the log but writes nothing into it.
  EXPECT_EQ(std::filesystem::file_size(store / "db"), 0u);
}

TEST_F(StoreFolderTest, ReopenReadsConfAndLeavesItAsItIs) {
  ASSERT_TRUE(open().has_value());
  // A rewrite would go through a new temporary file renamed over `conf`, and so would bring a new
  // write time.
  const auto before = std::filesystem::last_write_time(store / "conf");
  auto again = open();
  ASSERT_TRUE(again.has_value()) << again.error().to_string();
  EXPECT_EQ(std::filesystem::last_write_time(store / "conf"), before);
}

TEST_F(StoreFolderTest, ConfIsWrittenThroughASyncedTemporaryFileAndRename) {
  auto env = std::make_shared<EventEnv>();
  config.env(env);
  ASSERT_TRUE(open().has_value());
  const std::string folder = store.filename().native();
  // The order is what keeps `conf` whole after a crash: its bytes are synced under the temporary
  // name before the rename, and the folder after it. The second folder sync is needed because `db`
  // is created later than the first.
  EXPECT_EQ(env->events(), (std::vector<std::string>{
                               "syncdir " + dir.path().filename().native(),  // new store folder
                               "write conf.tmp", "sync conf.tmp", "rename conf.tmp conf",
                               "syncdir " + folder,  // conf's new name
                               "syncdir " + folder,  // the new db file
                           }));
}

TEST_F(StoreFolderTest, StoredParametersThatAreRead) {
  struct Case {
    const char* name;
    std::string file;
  };
  // Each text differs from kProgramConf or carries a wrong checksum, yet all must yield the same
  // parameters: 524288, false, 0.34.
  const Case cases[] = {
      {"wrong checksum", conf_file(kProgramConf, false)},
      {"three-part version", conf_file("segment_size: 524288\nuse_compression: false\n"
                                       "version: 0.34.7\n")},
      {"CR LF line ends", conf_file("segment_size: 524288\r\nuse_compression: false\r\n"
                                    "version: 0.34\r\n")},
      {"last line without line end", conf_file("segment_size: 524288\nuse_compression: false\n"
                                               "version: 0.34")},
      {"later key wins, other keys ignored",
       conf_file("segment_size: 1024\nsegment_size: 524288\nuse_compression: false\n"
                 "colour: blue\nversion: 0.34\n")},
      {"a third piece after the value", conf_file("segment_size: 524288: x\n"
                                                  "use_compression: false\nversion: 0.34\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put_file(store / "conf", c.file);
    auto p = read_stored_params(*Env::posix(), store / "conf");
    ASSERT_TRUE(p.has_value()) << p.error().to_string();
    ASSERT_TRUE(p->has_value());
    EXPECT_EQ(**p, (StoredParams{524288, false, {0, 34}}));
    // Goes through the whole open as well, so the parameters must also pass compare_params, and
    // `conf` must keep its unusual bytes.
    ASSERT_TRUE(open().has_value());
    EXPECT_EQ(file_bytes(store / "conf"), to_bytes(c.file)) << "a readable conf is never rewritten";
  }
}

TEST_F(StoreFolderTest, ConfOfEightBytesOrLessIsRewrittenInFull) {
  // Both ends of the range taken as no `conf`: an empty file and one of exactly 8 bytes.
  for (const std::string& content : {std::string(), std::string("12345678")}) {
    put_file(store / "conf", content);
    ASSERT_TRUE(open().has_value());
    EXPECT_EQ(file_bytes(store / "conf"), to_bytes(conf_file(kProgramConf)));
  }
}

TEST_F(StoreFolderTest, UnreadableConfIsCorruptionWithoutLocation) {
  // One defect a row, among them a wrong spelling of true, an empty line, a missing ": ", each key
  // left out in turn, a negative and an overflowing number, and a version without a dot. conf_file
  // adds the right checksum, so the refusal comes from the text.
  const char* cases[] = {
      "segment_size: 524288\nuse_compression: TRUE\nversion: 0.34\n",
      "segment_size: 524288\n\nuse_compression: false\nversion: 0.34\n",
      "segment_size 524288\nuse_compression: false\nversion: 0.34\n",
      "use_compression: false\nversion: 0.34\n",
      "segment_size: 524288\nversion: 0.34\n",
      "segment_size: 524288\nuse_compression: false\n",
      "segment_size: -1\nuse_compression: false\nversion: 0.34\n",
      "segment_size: 99999999999999999999999\nuse_compression: false\nversion: 0.34\n",
      "segment_size: 524288\nuse_compression: false\nversion: 34\n",
      "segment_size: 524288\nuse_compression: false\nversion: 0.x\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    put_file(store / "conf", conf_file(text));
    EXPECT_EQ(open_error(), "Read corrupted data at file offset None backtrace ()");
  }
}

TEST_F(StoreFolderTest, ConfThatIsNotUtf8IsRefused) {
  // The byte 0xFF cannot occur in UTF-8. The text also lacks a version, which alone would be
  // Corruption, so the expected message shows that the encoding is checked before the lines.
  put_file(store / "conf", conf_file("segment_size: 524288\xff\nuse_compression: false\n"));
  EXPECT_EQ(open_error(),
            "Unsupported: failed to open database that may have been created using a kovra "
            "version earlier than 0.29");
}

TEST_F(StoreFolderTest, OtherStoredParametersAreRefusedAndTouchNothing) {
  struct Case {
    std::string conf;
    const char* text;
  };
  // The third row differs in all three parameters and must report compression, the first one
  // compared.
  const Case cases[] = {
      {"segment_size: 1048576\nuse_compression: false\nversion: 0.34\n",
       "Unsupported: cannot change the io buffer size across restarts. please change it back to "
       "1048576"},
      {"segment_size: 524288\nuse_compression: true\nversion: 0.34\n",
       "Unsupported: cannot change compression values across restarts. old value of "
       "use_compression loaded from disk: true, currently set value: false."},
      {"segment_size: 1048576\nuse_compression: true\nversion: 0.33\n",
       "Unsupported: cannot change compression values across restarts. old value of "
       "use_compression loaded from disk: true, currently set value: false."},
      {"segment_size: 524288\nuse_compression: false\nversion: 0.33\n",
       "Unsupported: This database was created using pagecache version 0.33, but our pagecache "
       "version is 0.34. Please perform an upgrade using the kovra::Db::export and "
       "kovra::Db::import methods."},
  };
  for (const auto& c : cases) {
    put_file(store / "conf", conf_file(c.conf));
    EXPECT_EQ(open_error(), c.text);
    EXPECT_EQ(file_bytes(store / "conf"), to_bytes(conf_file(c.conf)));
    // The comparison comes before the open of `db`, so a refused store gains no log file.
    EXPECT_FALSE(std::filesystem::exists(store / "db"));
  }
}

TEST_F(StoreFolderTest, CreateNewRefusesAnExistingDb) {
  config.create_new(true);
  ASSERT_TRUE(open().has_value());
  // The first result was dropped and its lock with it. The refusal therefore comes from the
  // exclusive creation of `db`, not from the lock.
  EXPECT_EQ(open_error(), "IO error: File exists (os error 17)");
}

TEST_F(StoreFolderTest, FileErrorsAreIoErrors) {
  struct Case {
    Fault fault;
    const char* text;
  };
  // One fault for each stage of a first open, from making the folders to opening `db`. The write
  // and sync faults named "conf" take effect on conf.tmp, the file the code writes. A write that
  // accepts 0 bytes must end in an error of its own instead of being retried forever.
  const Case cases[] = {
      {Fault(FileOp::CreateDir).with_errno(EACCES), "IO error: Permission denied (os error 13)"},
      {Fault(FileOp::Open).in("conf").with_errno(EIO), "IO error: Input/output error (os error 5)"},
      {Fault(FileOp::Write).in("conf").with_errno(ENOSPC),
       "IO error: No space left on device (os error 28)"},
      {Fault(FileOp::Write).in("conf").short_write(0), "IO error: failed to write whole buffer"},
      {Fault(FileOp::SyncAll).in("conf").with_errno(EIO),
       "IO error: Input/output error (os error 5)"},
      {Fault(FileOp::Rename).in("conf").with_errno(EIO),
       "IO error: Input/output error (os error 5)"},
      {Fault(FileOp::Open).in("db").with_errno(EMFILE),
       "IO error: Too many open files (os error 24)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A new folder for each row: a `conf` or `db` left by an earlier one would send the open down
    // another path, past the writing of `conf`.
    TempDir fresh;
    auto env = std::make_shared<FaultEnv>();
    env->inject(c.fault);
    Config cfg;
    cfg.path(fresh / "store").env(env);
    auto r = open_store_folder(cfg);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), c.text);
    const auto conf = fresh / "store" / "conf";
    // Where the fault came before the rename there is no `conf`; where it came later, as with the
    // open of `db`, the file must be complete.
    if (std::filesystem::exists(conf)) {
      EXPECT_EQ(file_bytes(conf), to_bytes(conf_file(kProgramConf))) << "no torn conf";
    }
  }
}

TEST_F(StoreFolderTest, ConfReadErrorIsAnIoError) {
  // Creates a complete store with the plain environment first, so that the faulty open below finds
  // a `conf` long enough to be read.
  ASSERT_TRUE(open().has_value());
  auto env = std::make_shared<FaultEnv>();
  env->inject(Fault(FileOp::Read).in("conf").with_errno(EIO));
  Config cfg;
  cfg.path(store).env(env);
  auto r = open_store_folder(cfg);
  // A failed read must not pass for a missing `conf`, which would be answered by writing a new
  // one.
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "IO error: Input/output error (os error 5)");
}

TEST(StoreFolderTemporary, RemovesOnlyTheFolderTheEngineCreated) {
  std::filesystem::path tmp;
  {
    Config c;
    c.temporary(true);
    // Kept outside the block, because the path is needed after the Config that produced it is
    // gone.
    tmp = c.tmp_path();
    auto r = open_store_folder(c);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(r->file->path(), tmp / "db");
    EXPECT_TRUE(std::filesystem::exists(tmp / "conf"));
    // Drops the caller's reference to the shared record. The folder must survive this and go only
    // when `r` ends with the block.
    c = Config();  // the RunningConfig still holds the record
    EXPECT_TRUE(std::filesystem::exists(tmp / "conf"));
  }
  EXPECT_FALSE(std::filesystem::exists(tmp)) << "gone with the last reference";

  TempDir dir;
  {
    Config c;
    // The path differs from the generated one, so created_folder stays false and the folder
    // outlives its last user although temporary is set.
    c.temporary(true).path(dir / "named");
    ASSERT_TRUE(open_store_folder(c).has_value());
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "named" / "conf")) << "a folder the caller named";
}

// The lock: one holder per store folder, in this process or another.
class StoreFolderLockTest : public StoreFolderTest {
 protected:
  // The system part is Linux's text and number for EAGAIN, so the expected string is tied to that
  // platform.
  std::string refusal() const {
    return "IO error: could not acquire lock on " + (store / "db").native() +
           ": Resource temporarily unavailable (os error 11)";
  }
};

TEST_F(StoreFolderLockTest, SecondOpenInTheSameProcessFails) {
  auto holder = open();
  ASSERT_TRUE(holder.has_value());
  // A lock owned by the process as a whole would let this through; the refusal shows that the lock
  // belongs to the open file.
  auto second = open();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().to_string(), refusal());
  // Asserted first because the next line dereferences the pointer, which is null for another kind
  // of error.
  ASSERT_NE(second.error().get_if<Error::Io>(), nullptr);
  EXPECT_EQ(second.error().get_if<Error::Io>()->error.kind(), IoErrorKind::WouldBlock);

  // Overwriting the result destroys its RunningConfig, the last owner of the file, and the lock
  // goes with it.
  holder = std::unexpected(Error::corruption());  // releases the first db handle
  EXPECT_TRUE(open().has_value());
}

TEST_F(StoreFolderLockTest, OpenFromAChildProcessFailsWhileWeHoldIt) {
  auto holder = open();
  ASSERT_TRUE(holder.has_value());
  // Built before the fork, so parent and child compare against the same text.
  const std::string expected = refusal();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit status alone. It leaves with _exit, which runs no
  // destructors or exit handlers, so it neither tears down the fixture it shares with the parent
  // nor continues into the test runner.
  if (child == 0) {
    Config c;
    c.path(store);
    auto r = open_store_folder(c);
    ::_exit(!r.has_value() && r.error().to_string() == expected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // WEXITSTATUS has a meaning only after a normal exit, so a child ended by a signal must fail
  // here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's open was not refused with the lock text";
}

TEST_F(StoreFolderLockTest, OpenSucceedsOnceTheHoldingProcessIsKilled) {
  // The child sends one byte once its open has finished; without it the parent might try the lock
  // before the child holds it.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    auto r = open_store_folder(config);
    const char ok = r.has_value() ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    // Keeps `r`, and so the lock, alive until the kill. pause() returns after a handled signal,
    // hence the loop.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char ok = 0;
  // The parent's copy of the write end is closed above, so if the child dies without writing,
  // read() returns 0 and the test fails instead of hanging.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(ok, 'y');

  // Proves that the child really holds the lock; otherwise the open after the kill would show
  // nothing.
  auto refused = open();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().to_string(), refusal());

  // SIGKILL cannot be caught, so no code of the child runs to unlock; the release is left to the
  // system.
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  // Waits until the child is gone and its files are closed. Opening right after kill() could still
  // meet the lock.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  auto after = open();
  EXPECT_TRUE(after.has_value()) << after.error().to_string();
}

}  // namespace
}  // namespace kovra
