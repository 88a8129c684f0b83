#include "ivec_row.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kovra {
namespace {

// A long value (in a shared buffer) or a short one (Inline), told apart by n.
IVec value(std::uint64_t n, bool long_form) {
  std::string s = "v" + std::to_string(n);
  if (long_form) s.append(100, static_cast<char>('a' + n % 26));
  return IVec::from_slice(s);
}

std::vector<std::string> strings(const IVecRow& row) {
  std::vector<std::string> out;
  for (const IVec& v : row) out.push_back(v.to_string());
  return out;
}

std::vector<std::string> strings(const std::vector<IVec>& row) {
  std::vector<std::string> out;
  for (const IVec& v : row) out.push_back(v.to_string());
  return out;
}

// Every row a write publishes is a copy of the one before it; each copy must
// keep showing its own values after later copies set, add and remove values
// and after the rows in between are gone (a value dropped by a later copy
// is still shown by the earlier ones that hold it). Under the address
// sanitizer a value released too early is a use after free here.
TEST(IVecRow, EveryCopyKeepsItsValuesThroughLaterWrites) {
  struct Case {
    const char* name;
    int steps;
    int sets_in_ten;     // of every ten steps, how many overwrite a value
    int erases_in_ten;   // and how many remove one; the rest add one
    int long_in_ten;     // of every ten new values, how many are long
    std::size_t max_size;
  };
  const Case cases[] = {
      {"appends of long values", 60, 0, 0, 10, 1000},
      {"overwrites of a full row", 200, 10, 0, 10, 16},
      {"mixed writes, long values", 400, 4, 3, 10, 17},
      {"mixed writes, short and long", 400, 4, 3, 5, 17},
      {"short values only", 100, 4, 3, 0, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 rng(42);
    std::vector<IVec> model;
    IVecRow row;
    std::vector<std::pair<IVecRow, std::vector<std::string>>> kept;
    for (int step = 0; step < c.steps; ++step) {
      const int kind = static_cast<int>(rng() % 10);
      const IVec v = value(static_cast<std::uint64_t>(step), static_cast<int>(rng() % 10) < c.long_in_ten);
      IVecRow next;
      if (!model.empty() && kind < c.sets_in_ten) {
        const std::size_t pos = rng() % model.size();
        next = row.spliced(pos, &v, true);
        model[pos] = v;
      } else if (!model.empty() && (kind < c.sets_in_ten + c.erases_in_ten ||
                                    model.size() >= c.max_size)) {
        const std::size_t pos = rng() % model.size();
        next = row.spliced(pos, nullptr, false);
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(pos));
      } else {
        const std::size_t pos = rng() % (model.size() + 1);
        next = row.spliced(pos, &v, false);
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(pos), v);
      }
      if (step % 7 == 0) kept.emplace_back(row, strings(row));
      row = std::move(next);
      ASSERT_EQ(strings(row), strings(model)) << "step " << step;
    }
    for (const auto& [copy, expected] : kept) EXPECT_EQ(strings(copy), expected);
    row = IVecRow();
    for (const auto& [copy, expected] : kept) EXPECT_EQ(strings(copy), expected);
  }
}

// A split's halves and a merge's union own their values: the row they came
// from may go first.
TEST(IVecRow, SlicesAndJoinsOutliveTheirSources) {
  std::vector<IVec> values;
  for (std::uint64_t i = 0; i < 17; ++i) values.push_back(value(i, i % 3 != 0));
  const std::vector<std::string> all = strings(values);
  auto source = std::make_unique<IVecRow>(std::vector<IVec>(values));
  // A few writes first, so that the source's values sit in several layers.
  const IVec extra = value(99, true);
  *source = source->spliced(3, &extra, true).spliced(3, &values[3], true);
  IVecRow left = source->slice(0, 9);
  IVecRow right = source->slice(9, source->size());
  source.reset();
  EXPECT_EQ(strings(left), std::vector<std::string>(all.begin(), all.begin() + 9));
  EXPECT_EQ(strings(right), std::vector<std::string>(all.begin() + 9, all.end()));
  IVecRow whole = left.joined(right);
  left = IVecRow();
  right = IVecRow();
  EXPECT_EQ(strings(whole), all);
  EXPECT_EQ(whole, IVecRow(std::vector<IVec>(values)));
}

// An empty row has no storage of its own: slicing out nothing and joining
// with empty rows (a merge of leaves a batch emptied) give plain rows.
TEST(IVecRow, EmptySlicesAndJoinsAreRowsLikeAnyOther) {
  const IVecRow empty;
  const IVecRow some{value(1, true), value(2, false)};
  struct Case {
    const char* what;
    IVecRow row;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"two empty rows joined", empty.joined(IVecRow()), {}},
      {"an empty row joined to one with strings", empty.joined(some), strings(some)},
      {"a row with strings joined to an empty one", some.joined(empty), strings(some)},
      {"nothing sliced out of an empty row", empty.slice(0, 0), {}},
      {"nothing sliced out of the middle of a row", some.slice(1, 1), {}},
      {"the whole of a row sliced out", some.slice(0, 2), strings(some)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strings(c.row), c.want) << c.what;
    EXPECT_EQ(c.row.size(), c.want.size()) << c.what;
    // The result takes writes as any row does.
    const IVec added = value(7, true);
    IVecRow grown = c.row.spliced(0, &added, false);
    std::vector<std::string> want = c.want;
    want.insert(want.begin(), added.to_string());
    EXPECT_EQ(strings(grown), want) << c.what;
  }
}

// A value read out of a row is a value of its own: it outlives the row.
TEST(IVecRow, ACopiedValueOutlivesEveryRow) {
  IVec out;
  {
    IVecRow row{value(1, true), value(2, true)};
    const IVec v = value(3, true);
    IVecRow next = row.spliced(1, &v, true);
    row = IVecRow();
    out = next[1];
  }
  EXPECT_EQ(out.to_string(), value(3, true).to_string());
}

TEST(IVecRow, InPlaceChangesMatchAVector) {
  IVecRow row;
  std::vector<IVec> model;
  for (std::uint64_t i = 0; i < 40; ++i) {
    row.push_back(value(i, i % 2 == 0));
    model.push_back(value(i, i % 2 == 0));
  }
  row.set(5, value(500, true));
  model[5] = value(500, true);
  row.insert(0, value(600, false));
  model.insert(model.begin(), value(600, false));
  row.erase(10);
  model.erase(model.begin() + 10);
  row.reserve(100);
  EXPECT_EQ(strings(row), strings(model));
  EXPECT_EQ(row.at(0).to_string(), "v600");
}

// The copies of a row live on different threads: a writer makes each copy
// from the last, and another thread ends the old ones (as the epoch does),
// keeping some blocks and layers for its own reuse and then ending while the
// writer's rows still share layers with what it released.
TEST(IVecRowConcurrent, CopiesEndOnOtherThreadsWhileTheWriterGoesOn) {
  std::vector<IVecRow> handed;
  IVecRow row;
  std::vector<std::string> model;
  for (int round = 0; round < 4; ++round) {
    for (std::uint64_t i = 0; i < 300; ++i) {
      const IVec v = value(i, true);
      const std::size_t pos = model.empty() ? 0 : i % model.size();
      const bool replace = model.size() >= 16;
      IVecRow next = row.spliced(pos, &v, replace);
      if (replace) {
        model[pos] = v.to_string();
      } else {
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(pos), v.to_string());
      }
      handed.push_back(std::move(row));
      row = std::move(next);
    }
    std::thread ender([rows = std::move(handed)]() mutable {
      while (!rows.empty()) rows.pop_back();
      // Rows made here go into this thread's own stores, then it ends.
      IVecRow local{value(1, true), value(2, true)};
      IVecRow other = local.spliced(0, nullptr, false);
    });
    handed.clear();
    ender.join();
    ASSERT_EQ(strings(row), model);
  }
}

// A copy with many splices at once equals the row made by one splice after
// another, and neither the copy nor the row it came from loses a string when
// the other goes (under the address sanitizer, a use after free here).
TEST(IVecRow, ManySplicesAtOnceEqualOneAfterAnother) {
  struct Case {
    const char* name;
    int rows;          // random rows tried
    int long_in_ten;   // of every ten strings, how many are long
    std::size_t size;  // the row's size before
    int splices;       // at most this many splices per copy
  };
  const Case cases[] = {
      {"puts into an empty row", 20, 5, 0, 17},
      {"every kind in a full leaf, long strings", 200, 10, 16, 17},
      {"every kind in a full leaf, short and long", 200, 5, 16, 17},
      {"removing every string", 20, 5, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 rng(7);
    std::uint64_t n = 0;
    auto fresh = [&] { return value(++n, static_cast<int>(rng() % 10) < c.long_in_ten); };
    for (int r = 0; r < c.rows; ++r) {
      std::vector<IVec> before;
      for (std::size_t i = 0; i < c.size; ++i) before.push_back(fresh());
      IVecRow row{std::vector<IVec>(before)};

      // Splices in ascending position: at each position some puts, then
      // perhaps one replace or removal.
      std::vector<IVec> items;
      items.reserve(200);
      std::vector<IVecRow::Splice> splices;
      for (std::size_t pos = 0; pos <= c.size; ++pos) {
        if (c.splices == 0) {
          if (pos < c.size) splices.push_back({pos, nullptr, false});
          continue;
        }
        for (std::uint64_t puts = rng() % 3; puts > 0 && splices.size() < 40; --puts) {
          items.push_back(fresh());
          splices.push_back({pos, &items.back(), false});
        }
        if (pos == c.size) break;
        switch (rng() % 3) {
          case 0:
            items.push_back(fresh());
            splices.push_back({pos, &items.back(), true});
            break;
          case 1:
            splices.push_back({pos, nullptr, false});
            break;
          default:
            break;
        }
      }
      IVecRow one_by_one = row;
      std::size_t shift = 0;  // strings put minus strings taken before the position
      for (const IVecRow::Splice& sp : splices) {
        const std::size_t at = sp.pos + shift;
        one_by_one = one_by_one.spliced(at, sp.item, sp.replace);
        if (sp.item != nullptr && !sp.replace) ++shift;
        if (sp.item == nullptr) --shift;
      }
      std::optional<IVecRow> many = row.spliced_many(splices);
      const std::vector<std::string> want = strings(one_by_one);
      EXPECT_EQ(strings(*many), want);
      EXPECT_EQ(many->size(), want.size());
      // Nothing but the rows holds the strings from here on.
      const std::vector<std::string> had = strings(before);
      before.clear();
      items.clear();
      one_by_one = IVecRow();
      const IVecRow kept = std::exchange(row, IVecRow());
      EXPECT_EQ(strings(*many), want);  // the copy alone keeps its strings
      many.reset();
      EXPECT_EQ(strings(kept), had);  // and the row it came from its own
    }
  }
}

}  // namespace
}  // namespace kovra
