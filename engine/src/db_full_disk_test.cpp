// A store on a full disk: whichever of the writes an open makes finds no
// space, the open succeeds read-only, shows exactly the store that a normal
// open shows, refuses every write with the lack of space, writes nothing at
// all while it is open, and the next open with space leaves the folder byte
// for byte as a normal open of the same folder does. A store whose flush
// failed shows, opened again from its folder, what reached the disk.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <kovra/kovra.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db.hpp"
#include "env.hpp"
#include "fault_env.hpp"
#include "file_bytes.hpp"
#include "flusher.hpp"
#include "pagecache/segment_header.hpp"
#include "pagecache/snapshot.hpp"
#include "store_contents.hpp"
#include "temp_dir.hpp"

namespace kovra {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Folder = std::map<std::string, Bytes>;

constexpr std::uint64_t kSeg = 4096;
constexpr const char* kNoSpace = "IO error: No space left on device (os error 28)";
const std::vector<std::string> kTrees = {"t", "big"};

void write_bytes_at(const fs::path& p, std::uint64_t offset, const Bytes& b) {
  std::fstream out(p, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Every file under `root` by its relative path, with its bytes.
Folder folder_contents(const fs::path& root) {
  Folder out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = read_file_bytes(e.path());
  }
  return out;
}

std::string key(int i) {
  return fmt::format("k{:03}", i);
}
std::string value(int i, int round) {
  std::string v = fmt::format("value-{}-{}-", i, round);
  while (v.size() < 100) v += static_cast<char>('a' + (i * 7 + v.size()) % 26);
  return v;
}

Config config_for(const fs::path& folder, std::shared_ptr<Env> env = Env::posix()) {
  Config cfg;
  cfg.path(folder).segment_size(kSeg).flush_every_ms(std::nullopt).env(std::move(env));
  return cfg;
}

// The operations that change the folder, as they reached the file system.
class Recorder : public FaultEnv {
 public:
  struct Op {
    FileOp op;
    std::string path;
  };

  std::optional<int> on_begin(const Operation& o) override {
    if (changes_folder(o)) {
      std::lock_guard lock(mu_);
      ops_.push_back(Op{o.op, o.path.string()});
    }
    return std::nullopt;
  }
  std::vector<Op> ops() const {
    std::lock_guard lock(mu_);
    return ops_;
  }

 private:
  static bool changes_folder(const Operation& o) {
    switch (o.op) {
      case FileOp::Open:
        return o.open->write || o.open->create || o.open->create_new || o.open->truncate;
      case FileOp::Read:
      case FileOp::Len:
      case FileOp::Lock:
      case FileOp::ListDir:
        return false;
      default:
        return true;
    }
  }

  mutable std::mutex mu_;
  std::vector<Op> ops_;
};

class FullDisk : public ::testing::Test {
 protected:
  // A store whose next open makes every kind of write an open makes: its log
  // runs past its snapshot (a new snapshot, the old one deleted), its last
  // segment has bytes after the last good message (zeros written and synced),
  // two segments lie beyond a gap (erased, then the last one cut off the
  // file's end), a blob file names a message the log lost (deleted), and
  // `conf` is gone (written again).
  void SetUp() override {
    const fs::path store = prepared_ / "store";
    {
      auto db = config_for(store).open();
      ASSERT_TRUE(db.has_value()) << db.error().to_string();
      auto t = db->open_tree("t");
      for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 40; ++i) {
          ASSERT_TRUE(t->insert(key(i), value(i, round)).has_value());
          ASSERT_TRUE(db->flush().has_value());
        }
      }
    }
    {
      auto db = config_for(store).open();
      ASSERT_TRUE(db.has_value()) << db.error().to_string();
      auto big = db->open_tree("big");
      ASSERT_TRUE(big->insert("large", std::string(2000, 'L')).has_value());
      auto t = db->open_tree("t");
      for (int i = 40; i < 60; ++i) {
        ASSERT_TRUE(t->insert(key(i), value(i, 0)).has_value());
        ASSERT_TRUE(db->flush().has_value());
      }
    }
    // Where the log ends, as an open works it out (on a copy).
    const fs::path probe = scratch_ / "probe";
    fs::copy(store, probe, fs::copy_options::recursive);
    { ASSERT_TRUE(config_for(probe).open().has_value()); }
    auto snap = read_snapshot(*Env::posix(), probe);
    ASSERT_TRUE(snap.has_value() && snap->has_value());
    ASSERT_TRUE((*snap)->active_segment.has_value());
    const Lsn stable = *(*snap)->stable_lsn;
    const std::uint64_t end = *(*snap)->active_segment + static_cast<std::uint64_t>(stable) % kSeg;
    ASSERT_LT(end % kSeg + 64, kSeg);

    const fs::path db_file = store / "db";
    write_bytes_at(db_file, end, Bytes(40, 0xA5));
    // Two, so that the cut of the file's end (which keeps one free segment)
    // has one to cut.
    const std::uint64_t len = fs::file_size(db_file);
    for (int i = 0; i < 2; ++i) {
      Bytes gap(kSeg, 0);
      write_segment_header(gap, (stable / static_cast<Lsn>(kSeg) + 10 + i) * static_cast<Lsn>(kSeg),
                           -1);
      write_bytes_at(db_file, ((len + kSeg - 1) / kSeg + static_cast<std::uint64_t>(i)) * kSeg, gap);
    }
    std::ofstream(store / "blobs" / "999999999999") << "orphan";
    fs::remove(store / "conf");
  }

  // A fresh copy of the prepared store.
  fs::path copy_of_prepared(const std::string& name) {
    const fs::path to = scratch_ / name;
    fs::copy(prepared_ / "store", to, fs::copy_options::recursive);
    return to;
  }

  TempDir prepared_;
  TempDir scratch_;
};

struct Strike {
  FileOp op;
  std::string name_part;  // Fault::in
  std::string path_part;  // Fault::under
  std::uint64_t after = 0;
  std::string text;
};

// One strike per write of the reference open, each the n-th of its kind.
// Old snapshots are left out: their deletion is allowed to fail (the next
// open repeats it), so a failure there is no lack of space the open sees.
std::vector<Strike> strikes_of(const std::vector<Recorder::Op>& ops) {
  std::vector<Strike> out;
  std::map<std::string, std::uint64_t> seen;
  for (const Recorder::Op& o : ops) {
    const std::string name = fs::path(o.path).filename().string();
    Strike s{o.op, "", "", 0, ""};
    if (o.op == FileOp::Open) {
      // Opening the log, which is there already, takes no space.
      if (name == "db") continue;
      s.name_part = name.find(".generating") != std::string::npos ? ".generating" : name;
    } else if (o.op == FileOp::RemoveFile) {
      if (o.path.find("blobs/") == std::string::npos) continue;
      s.path_part = "blobs/";
    }
    const std::string kind = fmt::format("{}/{}/{}", static_cast<int>(s.op), s.name_part,
                                         s.path_part);
    s.after = seen[kind]++;
    s.text = fmt::format("op {} #{} ({})", static_cast<int>(o.op), s.after, name);
    out.push_back(s);
  }
  return out;
}

TEST_F(FullDisk, EveryWriteOfTheOpenMayFindNoSpaceAndTheStoreOpensReadOnly) {
  // The reference: the same folder opened with space, then closed.
  const fs::path reference = copy_of_prepared("reference");
  auto recorder = std::make_shared<Recorder>();
  StoreContents expected;
  std::vector<Recorder::Op> writes_of_the_open;
  {
    auto db = config_for(reference, recorder).open();
    ASSERT_TRUE(db.has_value()) << db.error().to_string();
    writes_of_the_open = recorder->ops();
    EXPECT_FALSE(db->read_only().has_value());
    expected = store_contents(*db, kTrees);
  }
  const Folder reference_folder = folder_contents(reference);
  ASSERT_EQ(expected["t"].size(), 60u);
  ASSERT_EQ(expected["big"].size(), 1u);

  const std::vector<Strike> strikes = strikes_of(writes_of_the_open);
  // The open must have made every kind of write that this test is about.
  auto count = [&](FileOp op) {
    return std::count_if(strikes.begin(), strikes.end(), [&](const Strike& s) { return s.op == op; });
  };
  for (FileOp op : {FileOp::Open, FileOp::Write, FileOp::SyncData, FileOp::SyncAll, FileOp::SetLen,
                    FileOp::Rename, FileOp::SyncDir, FileOp::RemoveFile}) {
    EXPECT_GT(count(op), 0) << "no write of kind " << static_cast<int>(op);
  }

  int n = 0;
  for (const Strike& s : strikes) {
    SCOPED_TRACE(s.text);
    const fs::path store = copy_of_prepared(fmt::format("strike{}", n++));
    auto env = std::make_shared<Recorder>();
    Fault fault(s.op);
    if (!s.name_part.empty()) fault.in(s.name_part);
    if (!s.path_part.empty()) fault.under(s.path_part);
    env->inject(fault.after(s.after).times(1).with_errno(ENOSPC));
    {
      // A tiny cache pages out all the time; a flush period would start a
      // flusher on a store that writes.
      Config cfg = config_for(store, env);
      cfg.flush_every_ms(1).cache_capacity(4096);
      auto opened = cfg.open();
      ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
      std::optional<Db> db(std::move(*opened));
      ASSERT_EQ(env->strikes(), 1u);
      ASSERT_TRUE(db->read_only().has_value());
      EXPECT_EQ(db->read_only()->to_string(), kNoSpace);
      const std::size_t writes_at_open = env->ops().size();
      {
        std::lock_guard lock(db->inner()->flusher_mu);
        EXPECT_EQ(db->inner()->log_flusher, nullptr);
      }

      EXPECT_EQ(store_contents(*db, kTrees), expected);
      auto t = db->open_tree("t");
      ASSERT_TRUE(t.has_value());
      const auto refused = [](const auto& r) {
        return !r.has_value() && r.error().to_string() == kNoSpace;
      };
      EXPECT_TRUE(refused(t->insert("new", "v")));
      EXPECT_TRUE(refused(t->insert(key(0), "changed")));
      EXPECT_TRUE(refused(t->remove(key(1))));
      EXPECT_TRUE(refused(t->clear()));
      // A batch is refused whole, of one write as of several trees.
      auto big = db->open_tree("big");
      ASSERT_TRUE(big.has_value());
      Batch one;
      one.insert(*t, "new", "v");
      EXPECT_TRUE(refused(db->apply_batch(std::move(one))));
      Batch several;
      several.insert(*t, key(0), "changed");
      several.remove(*t, key(1));
      several.insert(*big, "large", "small");
      EXPECT_TRUE(refused(db->apply_batch(std::move(several))));
      // A tree the store does not hold opens empty and takes nothing either.
      auto fresh = db->open_tree("fresh");
      ASSERT_TRUE(fresh.has_value());
      EXPECT_TRUE(refused(fresh->insert("a", "b")));
      EXPECT_FALSE(fresh->iter().next().has_value());
      EXPECT_TRUE(db->flush().has_value());
      EXPECT_EQ(store_contents(*db, kTrees), expected);
      auto again = db->open_tree("fresh");
      ASSERT_TRUE(again.has_value());
      EXPECT_FALSE(again->iter().next().has_value());
      db.reset();
      EXPECT_EQ(env->ops().size(), writes_at_open) << "a read-only store wrote";
    }
    // With space again the next open does what the first one left undone.
    env->clear_faults();
    {
      auto db = config_for(store, env).open();
      ASSERT_TRUE(db.has_value()) << db.error().to_string();
      EXPECT_FALSE(db->read_only().has_value());
      EXPECT_EQ(store_contents(*db, kTrees), expected);
    }
    EXPECT_EQ(folder_contents(store), reference_folder);
    fs::remove_all(store);
  }
}

TEST_F(FullDisk, OtherErrorsStillFailTheOpen) {
  for (int error : {EIO, EROFS}) {
    SCOPED_TRACE(error);
    const fs::path store = copy_of_prepared(fmt::format("error{}", error));
    auto env = std::make_shared<FaultEnv>();
    env->inject(Fault(FileOp::Write).times(1).with_errno(error));
    auto db = config_for(store, env).open();
    ASSERT_FALSE(db.has_value());
    EXPECT_EQ(db.error(), Error(IoError::from_os(error)));
  }
}

// A folder whose log holds nothing yet (a first open that stopped before its
// first flush) and whose `conf` cannot be written opens read-only too, with
// its reserved pages and default tree in memory only.
TEST(FullDiskEmptyLog, OpensReadOnlyWithNothingWritten) {
  TempDir dir;
  const fs::path store = dir / "store";
  fs::create_directories(store / "blobs");
  std::ofstream(store / "db").close();
  auto env = std::make_shared<FaultEnv>();
  env->inject(Fault(FileOp::Open).in("conf.tmp").with_errno(ENOSPC));
  {
    auto db = config_for(store, env).open();
    ASSERT_TRUE(db.has_value()) << db.error().to_string();
    ASSERT_TRUE(db->read_only().has_value());
    auto t = db->open_tree("t");
    ASSERT_TRUE(t.has_value());
    EXPECT_FALSE(t->iter().next().has_value());
    auto r = t->insert("a", "b");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), kNoSpace);
  }
  EXPECT_EQ(folder_contents(store), (Folder{{"db", {}}}));
  env->clear_faults();
  auto db = config_for(store, env).open();
  ASSERT_TRUE(db.has_value());
  EXPECT_FALSE(db->read_only().has_value());
  EXPECT_TRUE(fs::exists(store / "conf"));
}

// With no store in the folder there is nothing to read: a lack of space fails
// the open as before.
TEST(FullDiskNoStore, AFreshFolderFailsTheOpen) {
  TempDir dir;
  auto env = std::make_shared<FaultEnv>();
  env->inject(Fault(FileOp::Write).in("conf.tmp").with_errno(ENOSPC));
  auto db = config_for(dir / "store", env).open();
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error().to_string(), kNoSpace);
}

// A flush whose write or sync of the log fails stops the store's writing with
// that error. An open from the folder, read-only while the disk still refuses
// writes, then shows exactly what reached the file (the refused batch only
// when all of it got there) and writes nothing; the next open with space
// writes again over the same store.
TEST(FailedFlush, AnOpenFromTheFolderShowsWhatReachedItAndWritesAgainWithSpace) {
  struct Case {
    std::string name;
    std::vector<Fault> faults;
    int error;
    bool batch_reached_the_file;
  };
  const std::vector<Case> cases = {
      {"no space for the write", {Fault(FileOp::Write).in("db").with_errno(ENOSPC)}, ENOSPC, false},
      {"over quota", {Fault(FileOp::Write).in("db").with_errno(EDQUOT)}, EDQUOT, false},
      {"the disk fills during the write",
       {Fault(FileOp::Write).in("db").times(1).short_write(60),
        Fault(FileOp::Write).in("db").with_errno(ENOSPC)},
       ENOSPC,
       false},
      {"the write fails", {Fault(FileOp::Write).in("db").with_errno(EIO)}, EIO, false},
      {"the sync fails after the write",
       {Fault(FileOp::SyncData).in("db").with_errno(EIO)},
       EIO,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path store = dir / "store";
    auto env = std::make_shared<FaultEnv>();
    const Error why(IoError::from_os(c.error));
    StoreContents expected;
    {
      auto db = config_for(store, env).open();
      ASSERT_TRUE(db.has_value()) << db.error().to_string();
      auto t = db->open_tree("t");
      auto big = db->open_tree("big");
      ASSERT_TRUE(t.has_value() && big.has_value());
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(t->insert(key(i), value(i, 0)).has_value());
      ASSERT_TRUE(big->insert("large", "first").has_value());
      ASSERT_TRUE(db->flush().has_value());
      EXPECT_FALSE(db->write_error().has_value());
      expected = store_contents(*db, kTrees);

      for (const Fault& f : c.faults) env->inject(f);
      Batch batch;
      batch.insert(*t, key(3), value(3, 0));
      batch.remove(*t, key(0));
      batch.insert(*big, "large", "second");
      ASSERT_TRUE(db->apply_batch(std::move(batch)).has_value());
      auto flushed = db->flush();
      ASSERT_FALSE(flushed.has_value());
      EXPECT_EQ(flushed.error(), why);
      EXPECT_EQ(db->write_error(), std::optional<Error>(why));
      auto later = t->insert("later", "v");
      ASSERT_FALSE(later.has_value());
      EXPECT_EQ(later.error(), why);
    }
    if (c.batch_reached_the_file) {
      expected["t"][key(3)] = value(3, 0);
      expected["t"].erase(key(0));
      expected["big"]["large"] = "second";
    }
    const Folder before = folder_contents(store);
    {
      auto db = config_for(store, env).open_read_only(IoError::from_os(c.error));
      ASSERT_TRUE(db.has_value()) << db.error().to_string();
      EXPECT_EQ(db->read_only(), std::optional<Error>(why));
      EXPECT_EQ(db->write_error(), std::optional<Error>(why));
      EXPECT_EQ(store_contents(*db, kTrees), expected);
      auto t = db->open_tree("t");
      ASSERT_TRUE(t.has_value());
      auto refused = t->insert("later", "v");
      ASSERT_FALSE(refused.has_value());
      EXPECT_EQ(refused.error(), why);
    }
    EXPECT_EQ(folder_contents(store), before) << "the read-only open wrote";

    env->clear_faults();
    {
      auto db = config_for(store, env).open();
      ASSERT_TRUE(db.has_value()) << db.error().to_string();
      EXPECT_FALSE(db->read_only().has_value());
      EXPECT_FALSE(db->write_error().has_value());
      EXPECT_EQ(store_contents(*db, kTrees), expected);
      auto t = db->open_tree("t");
      ASSERT_TRUE(t.has_value());
      ASSERT_TRUE(t->insert(key(4), value(4, 0)).has_value());
      ASSERT_TRUE(db->flush().has_value());
      expected["t"][key(4)] = value(4, 0);
    }
    auto db = config_for(store, env).open();
    ASSERT_TRUE(db.has_value()) << db.error().to_string();
    EXPECT_EQ(store_contents(*db, kTrees), expected);
  }
}

// Only a store the folder holds opens read-only: there is nothing to show in
// an empty one.
TEST(FailedFlush, AnOpenReadOnlyNeedsAStore) {
  TempDir dir;
  auto db = config_for(dir / "store").open_read_only(IoError::from_os(ENOSPC));
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error(), Error(IoError::from_os(ENOENT)));
  EXPECT_FALSE(fs::exists(dir / "store"));
}

}  // namespace
}  // namespace kovra
