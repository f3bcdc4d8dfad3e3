/*
 * Checks opening a folder by walking its path from the root, and moving a finished list from its
 * temporary name to its real one, against an in-memory file system. The folder tests build a tree,
 * open one path with and without root's rule, and compare the folder reported as unsafe or the
 * path with its links resolved. The publishing tests share a rig that opens the list's folder
 * under that rule and then hands it to Publish, so the open has to succeed first. They judge the
 * result by the returned value and by what both names hold afterwards.
 */
#include "nightly/folders.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "list/list_file.h"
#include "support/fake_nightly.h"

namespace veldrix::nightly {
namespace {

using testing::FakeNightlySystem;

// The header alone already counts as a list for Publish. It ends in CR LF, so a test can append
// further lines directly.
std::string ListText() {
  std::string text;
  for (const std::string_view line : kListHeader) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// `tree` fills an empty file system before `path` is opened. `resolved` is compared only where
// `unsafe_at` is empty.
struct RuleCase {
  std::string what;
  std::function<void(FakeNightlySystem&)> tree;
  std::string path;
  std::string unsafe_at;  // empty: the rule holds
  std::string resolved;
};

TEST(OpenFolderFromRoot, HoldsRootsRuleOnEveryFolderFromTheRootDown) {
  const std::vector<RuleCase> cases = {
      {"root's folders, writable by root alone",
       [](FakeNightlySystem& fs) { fs.AddFolder("/srv/bbs/text"); }, "/srv/bbs/text", "",
       "/srv/bbs/text"},
      {"the list's folder writable by its group",
       [](FakeNightlySystem& fs) { fs.AddFolder("/srv/bbs/text", 0, 0775); }, "/srv/bbs/text",
       "/srv/bbs/text", ""},
      {"a folder above writable by its group",
       [](FakeNightlySystem& fs) {
         fs.AddFolder("/srv/bbs/text");
         // The folder exists by now, made on the way to text; this second call gives it the
         // group's write bit.
         fs.AddFolder("/srv/bbs", 0, 0775);
       },
       "/srv/bbs/text", "/srv/bbs", ""},
      {"a sticky folder above that all may write",
       [](FakeNightlySystem& fs) {
         fs.AddFolder("/tmp/lists");
         // In a sticky folder other users can't rename or remove root's entries, so /tmp/lists
         // can't be swapped for another. As the last folder, the same mode is refused (next row),
         // since anyone could still add files there.
         fs.AddFolder("/tmp", 0, 01777);
       },
       "/tmp/lists", "", "/tmp/lists"},
      {"the list's folder sticky and open to all",
       [](FakeNightlySystem& fs) { fs.AddFolder("/srv/shared", 0, 01777); }, "/srv/shared",
       "/srv/shared", ""},
      {"root's folder inside a folder of another user's",
       [](FakeNightlySystem& fs) {
         fs.AddFolder("/home/sysop/lists");
         // Mode 0755 lets nobody else write, but user 1000 owns the folder and could put another
         // `lists` in place of root's.
         fs.AddFolder("/home/sysop", 1000, 0755);
       },
       "/home/sysop/lists", "/home/sysop", ""},
      {"the list's folder another user's",
       [](FakeNightlySystem& fs) { fs.AddFolder("/srv/bbs", 1000, 0755); }, "/srv/bbs", "/srv/bbs",
       ""},
      {"a link in root's folder to root's folder",
       [](FakeNightlySystem& fs) {
         fs.AddFolder("/srv/real/text");
         // A relative target starts at the link's own folder: /srv/bbs/text becomes
         // /srv/real/text.
         fs.AddLink("/srv/bbs", "real");
       },
       "/srv/bbs/text", "", "/srv/real/text"},
      {"an absolute link, and .. after it",
       [](FakeNightlySystem& fs) {
         fs.AddFolder("/data/lists");
         fs.AddFolder("/srv");
         // The absolute target starts again at the root; x is a real folder, so .. leads from it
         // back to /data/lists.
         fs.AddLink("/srv/bbs", "/data/lists/x/..");
         fs.AddFolder("/data/lists/x");
       },
       "/srv/bbs", "", "/data/lists"},
      {"a link in a folder another user may change",
       [](FakeNightlySystem& fs) {
         fs.AddFolder("/etc/lists");
         fs.AddFolder("/home/evil", 1000, 0755);
         // The target is root's, but user 1000 could point the link elsewhere, so the folder
         // holding the link is reported, not the target.
         fs.AddLink("/home/evil/lists", "/etc/lists");
       },
       "/home/evil/lists", "/home/evil", ""},
  };
  for (const RuleCase& test : cases) {
    FakeNightlySystem fs;
    test.tree(fs);
    std::unique_ptr<NightlyFolder> folder;
    std::string resolved;
    Unsafe unsafe;
    const SysResult opened = OpenFolderFromRoot(fs, test.path, true, &folder, &resolved, &unsafe);
    // An unsafe folder is no failure of the call: it returns ok, with `unsafe` filled and no
    // folder.
    ASSERT_TRUE(opened.ok()) << test.what;
    if (test.unsafe_at.empty()) {
      EXPECT_FALSE(unsafe.found) << test.what << ": " << unsafe.at;
      EXPECT_NE(folder, nullptr) << test.what;
      EXPECT_EQ(resolved, test.resolved) << test.what;
    } else {
      EXPECT_TRUE(unsafe.found) << test.what;
      EXPECT_EQ(unsafe.at, test.unsafe_at) << test.what;
      EXPECT_EQ(folder, nullptr) << test.what;
    }
    // Without the rule every one of them opens.
    std::unique_ptr<NightlyFolder> plain;
    // `unsafe` still holds the first call's finding, so this call has to clear it.
    EXPECT_TRUE(OpenFolderFromRoot(fs, test.path, false, &plain, &resolved, &unsafe).ok());
    EXPECT_FALSE(unsafe.found) << test.what;
    EXPECT_NE(plain, nullptr) << test.what;
  }
}

TEST(OpenFolderFromRoot, TellsAMissingFolderAndALoop) {
  FakeNightlySystem fs;
  fs.AddFolder("/srv");
  fs.AddLink("/srv/a", "b");
  fs.AddLink("/srv/b", "a");
  std::unique_ptr<NightlyFolder> folder;
  std::string resolved;
  Unsafe unsafe;
  EXPECT_EQ(OpenFolderFromRoot(fs, "/srv/none", true, &folder, &resolved, &unsafe).kind,
            SysResult::Kind::kMissing);
  // a leads to b and b to a, so the walk has to give up with an error rather than go round
  // forever.
  EXPECT_EQ(OpenFolderFromRoot(fs, "/srv/a", true, &folder, &resolved, &unsafe).kind,
            SysResult::Kind::kLink);
}

TEST(FolderModeText, AsLsShowsIt) {
  EXPECT_EQ(FolderModeText(0755), "drwxr-xr-x");
  EXPECT_EQ(FolderModeText(01777), "drwxrwxrwt");
  // The sticky bit takes the place of the others' x: t where they have x (01777), T where they
  // don't (01770).
  EXPECT_EQ(FolderModeText(01770), "drwxrwx--T");
  EXPECT_EQ(FolderModeText(02775), "drwxrwsr-x");
}

// A list folder with the new list at its temporary name and `old` (when
// given) at the list's.
struct PublishRig {
  // Declared before `folder`, so that it is destroyed after the folder opened from it.
  FakeNightlySystem fs;
  std::unique_ptr<NightlyFolder> folder;
  PublishRig() {
    fs.AddFolder("/srv/text");
    fs.AddFile("/srv/text/.L.abc123", ListText() + "NEW\r\n");
    std::string resolved;
    Unsafe unsafe;
    // EXPECT, because gtest's ASSERT macros can't be used in a constructor.
    EXPECT_TRUE(OpenFolderFromRoot(fs, "/srv/text", true, &folder, &resolved, &unsafe).ok());
  }
  Published Run() {
    SysResult failure;
    bool exchanged = false;
    return Publish(*folder, ".L.abc123", "L", &failure, &exchanged);
  }
  // An absent file gives "(none)", which keeps it apart from an empty one, "".
  std::string At(std::string_view path) {
    const auto node = fs.Find(path);
    return node == nullptr ? "(none)" : node->data;
  }
};

TEST(Publish, ReplacesOnlyAListWithOrWithoutTheExchange) {
  for (const bool exchange : {true, false}) {
    SCOPED_TRACE(exchange ? "exchange" : "check, then rename");
    // An empty file may be replaced just as a list may.
    for (const std::string& old : {ListText(), std::string(), std::string("(none)")}) {
      PublishRig rig;
      rig.fs.exchange_supported = exchange;
      if (old != "(none)") rig.fs.AddFile("/srv/text/L", old);
      EXPECT_EQ(rig.Run(), Published::kReplaced);
      EXPECT_EQ(rig.At("/srv/text/L"), ListText() + "NEW\r\n");
      EXPECT_EQ(rig.At("/srv/text/.L.abc123"), "(none)");
    }
    for (const bool folder : {false, true}) {
      PublishRig rig;
      rig.fs.exchange_supported = exchange;
      if (folder) {
        rig.fs.AddFolder("/srv/text/L");
        rig.fs.AddFile("/srv/text/L/inside", "");
      } else {
        rig.fs.AddFile("/srv/text/L", "The sysop's notes\n");
      }
      EXPECT_EQ(rig.Run(), Published::kNotAList);
      const auto kept = rig.fs.Find("/srv/text/L");
      ASSERT_NE(kept, nullptr);
      EXPECT_EQ(kept->type, folder ? NodeInfo::Type::kFolder : NodeInfo::Type::kFile);
      if (!folder) {
        EXPECT_EQ(kept->data, "The sysop's notes\n");
      }
      // An exchange leaves the old entry at the temporary name, so this holds only if a refused
      // exchange is undone.
      EXPECT_EQ(rig.At("/srv/text/.L.abc123"), ListText() + "NEW\r\n");
    }
  }
}

TEST(Publish, AFileMovedOverTheListJustBeforeTheExchangeIsKept) {
  PublishRig rig;
  rig.fs.AddFile("/srv/text/L", ListText());
  // A check made before this moment would have seen a list; only testing what the exchange took
  // out finds the notes.
  rig.fs.before_exchange = [&rig] { rig.fs.AddFile("/srv/text/L", "The sysop's notes\n"); };
  EXPECT_EQ(rig.Run(), Published::kNotAList);
  EXPECT_EQ(rig.At("/srv/text/L"), "The sysop's notes\n");
}

TEST(Publish, AFileThatAppearsWhereThereWasNoneIsTestedToo) {
  // No list at the exchange; a file appears before the rename that would
  // not replace it: the next round exchanges, tests and keeps it.
  PublishRig rig;
  // A plain rename here would silently replace the notes.
  rig.fs.before_rename = [&rig] { rig.fs.AddFile("/srv/text/L", "Notes\n"); };
  EXPECT_EQ(rig.Run(), Published::kNotAList);
  EXPECT_EQ(rig.At("/srv/text/L"), "Notes\n");
  EXPECT_EQ(rig.At("/srv/text/.L.abc123"), ListText() + "NEW\r\n");
}

}  // namespace
}  // namespace veldrix::nightly
