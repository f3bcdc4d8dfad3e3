// The record of walked directories against a std::set of the same ids:
// whatever the order and however many, an id is new exactly once.
#include "scan/walked_directories.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace veldrix {
namespace {

FileId Id(uint64_t device, uint64_t inode) { return FileId{device, inode, true}; }

// Records `id`; true when it is new.
bool New(WalkedDirectories& walked, const FileId& id) {
  bool first = false;
  walked.Insert(id, &first);
  return first;
}

// Inserts every id into both and expects the same answer each time.
void InsertAll(const std::vector<FileId>& ids, WalkedDirectories* walked,
               std::set<std::pair<uint64_t, uint64_t>>* model) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const FileId& id = ids[i];
    const bool is_new = model->emplace(id.device, id.inode).second;
    ASSERT_EQ(New(*walked, id), is_new)
        << "id " << i << ": device " << id.device << ", inode " << id.inode;
  }
}

// Met again, a directory tells whether its first route was its own
// entry or a link, whatever the routes that came between.
TEST(WalkedDirectoriesTest, TheFirstRouteIsKept) {
  WalkedDirectories walked;
  struct Step {
    FileId id;
    bool through_link;
    bool first;
    bool own_route;  // when not first
  };
  const Step steps[] = {
      {Id(1, 10), false, true, false},  {Id(1, 11), true, true, false},
      {Id(1, 10), true, false, true},   {Id(1, 11), false, false, false},
      {Id(1, 10), false, false, true},  {Id(2, 10), true, true, false},
      {Id(2, 10), false, false, false},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    bool first = !step.first;
    bool own_route = !step.own_route;
    walked.Insert(step.id, step.through_link, &first, &own_route);
    EXPECT_EQ(first, step.first) << "step " << i;
    if (!first) {
      EXPECT_EQ(own_route, step.own_route) << "step " << i;
    }
  }
}

TEST(WalkedDirectoriesTest, NewExactlyOnceInAnyOrder) {
  constexpr std::size_t kInodes = 40000;
  std::mt19937_64 random(20261222);
  const auto ascending = [](std::size_t n) {
    std::vector<uint64_t> inodes(n);
    for (std::size_t i = 0; i < n; ++i) inodes[i] = 2 + 3 * uint64_t{i};  // gaps between them
    return inodes;
  };
  struct Case {
    const char* what;
    std::vector<uint64_t> (*inodes)(std::vector<uint64_t>, std::mt19937_64&);
  };
  const Case cases[] = {
      {"ascending", [](std::vector<uint64_t> v, std::mt19937_64&) { return v; }},
      {"descending",
       [](std::vector<uint64_t> v, std::mt19937_64&) {
         std::reverse(v.begin(), v.end());
         return v;
       }},
      {"random",
       [](std::vector<uint64_t> v, std::mt19937_64& r) {
         std::shuffle(v.begin(), v.end(), r);
         return v;
       }},
      {"from both ends inwards",
       [](std::vector<uint64_t> v, std::mt19937_64&) {
         std::vector<uint64_t> out;
         for (std::size_t lo = 0, hi = v.size(); lo < hi;) {
           out.push_back(v[lo++]);
           if (lo < hi) out.push_back(v[--hi]);
         }
         return out;
       }},
      {"random, every inode three times in random places",
       [](std::vector<uint64_t> v, std::mt19937_64& r) {
         std::vector<uint64_t> out;
         for (int i = 0; i < 3; ++i) out.insert(out.end(), v.begin(), v.end());
         std::shuffle(out.begin(), out.end(), r);
         return out;
       }},
      {"random, each inode again at once",
       [](std::vector<uint64_t> v, std::mt19937_64& r) {
         std::shuffle(v.begin(), v.end(), r);
         std::vector<uint64_t> out;
         for (uint64_t inode : v) out.insert(out.end(), {inode, inode});
         return out;
       }},
      {"the extremes of the inode range among the rest",
       [](std::vector<uint64_t> v, std::mt19937_64& r) {
         v.insert(v.end(), {0, 1, UINT64_MAX, UINT64_MAX - 1, 0, UINT64_MAX});
         std::shuffle(v.begin(), v.end(), r);
         return v;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WalkedDirectories walked;
    std::set<std::pair<uint64_t, uint64_t>> model;
    std::vector<FileId> ids;
    for (uint64_t inode : c.inodes(ascending(kInodes), random)) ids.push_back(Id(7, inode));
    InsertAll(ids, &walked, &model);
    // Inodes never inserted, between and around those that were, are new.
    for (uint64_t inode :
         {uint64_t{3}, uint64_t{4}, uint64_t{3 * kInodes + 2}, uint64_t{3 * kInodes + 100}}) {
      EXPECT_TRUE(New(walked, Id(7, inode))) << inode;
    }
    // Every inode inserted is known, whatever the order asked.
    std::vector<FileId> again = ids;
    std::shuffle(again.begin(), again.end(), random);
    for (const FileId& id : again) ASSERT_FALSE(New(walked, id)) << id.inode;
  }
}

// Runs are merged at every even count of inodes, all of them into one at
// each power of two: counts around those, each time with every inode asked
// again (those of merged runs and of runs not yet merged).
TEST(WalkedDirectoriesTest, EveryInodeKnownAroundEachMerge) {
  std::mt19937_64 random(94);
  for (std::size_t count : std::initializer_list<std::size_t>{
           1,   2,   3,    4,    5,    7,    8,    9,    15,   16,   17,  255,
           256, 257, 1023, 1024, 1025, 4095, 4096, 4097, 8191, 8192, 8193}) {
    SCOPED_TRACE(count);
    std::vector<uint64_t> inodes(count);
    for (std::size_t i = 0; i < count; ++i) inodes[i] = 10 * (i + 1);
    std::shuffle(inodes.begin(), inodes.end(), random);
    WalkedDirectories walked;
    for (uint64_t inode : inodes) ASSERT_TRUE(New(walked, Id(1, inode))) << inode;
    for (uint64_t inode : inodes) ASSERT_FALSE(New(walked, Id(1, inode))) << inode;
    // Neighbours of every inode are new, and known from then on.
    for (uint64_t inode : inodes) ASSERT_TRUE(New(walked, Id(1, inode + 1))) << inode + 1;
    for (uint64_t inode : inodes) {
      ASSERT_FALSE(New(walked, Id(1, inode))) << inode;
      ASSERT_FALSE(New(walked, Id(1, inode + 1))) << inode + 1;
    }
  }
}

// The same inode on another device is another directory.
TEST(WalkedDirectoriesTest, DevicesAreKeptApart) {
  std::mt19937_64 random(5);
  std::vector<FileId> ids;
  const uint64_t devices[] = {0, 1, 2049, UINT64_MAX, 66311};
  for (uint64_t device : devices) {
    for (uint64_t inode = 1; inode <= 6000; ++inode) ids.push_back(Id(device, inode));
  }
  // Some inodes twice on the same device.
  for (uint64_t inode = 1; inode <= 6000; inode += 7) ids.push_back(Id(2049, inode));
  std::shuffle(ids.begin(), ids.end(), random);
  WalkedDirectories walked;
  std::set<std::pair<uint64_t, uint64_t>> model;
  InsertAll(ids, &walked, &model);
  for (uint64_t device : devices) {
    EXPECT_FALSE(New(walked, Id(device, 6000))) << device;
    EXPECT_TRUE(New(walked, Id(device, 6001))) << device;
  }
  EXPECT_TRUE(New(walked, Id(3, 1)));
  EXPECT_FALSE(New(walked, Id(3, 1)));
}

// Inode and device numbers past 32 bits are kept whole: numbers that share
// their low 32 bits are different directories.
TEST(WalkedDirectoriesTest, NumbersPast32BitsAreKeptWhole) {
  constexpr uint64_t kLow = 12345;
  const uint64_t inodes[] = {kLow, kLow + (uint64_t{1} << 32), kLow + (uint64_t{7} << 32),
                             kLow + (uint64_t{1} << 63)};
  WalkedDirectories walked;
  for (uint64_t inode : inodes) EXPECT_TRUE(New(walked, Id(9, inode))) << inode;
  for (uint64_t inode : inodes) EXPECT_FALSE(New(walked, Id(9, inode))) << inode;
  EXPECT_TRUE(New(walked, Id(9 + (uint64_t{1} << 32), kLow)));
  EXPECT_FALSE(New(walked, Id(9 + (uint64_t{1} << 32), kLow)));
  EXPECT_FALSE(New(walked, Id(9, kLow)));
}

// A directory whose identity cannot be told is walked every time, and
// leaves the record as it was.
TEST(WalkedDirectoriesTest, AnIdThatCannotBeToldIsAlwaysNew) {
  WalkedDirectories walked;
  const FileId unknown;  // not valid
  const FileId unknown_with_numbers{1, 5, false};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(New(walked, unknown));
    EXPECT_TRUE(New(walked, unknown_with_numbers));
  }
  EXPECT_TRUE(New(walked, Id(0, 0)));
  EXPECT_TRUE(New(walked, Id(1, 5)));
  EXPECT_FALSE(New(walked, Id(1, 5)));
  EXPECT_FALSE(New(walked, Id(0, 0)));
  EXPECT_TRUE(New(walked, unknown_with_numbers));
}

}  // namespace
}  // namespace veldrix
