/*
 * Checks how an existing list is recognised by its first two header lines, and that creating a
 * list relies on this to spare other files. IsListHead is tried on plain strings; OpenBBSFile runs
 * against an in-memory file system, where its status, its console messages and the file's contents
 * afterwards are compared.
 */
#include "list/list_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/console.h"
#include "support/fake_env.h"

namespace veldrix {
namespace {

using testing::FakeEnv;

const std::string kHead0(kListHeader[0]);
const std::string kHead1(kListHeader[1]);

// Both header lines must match exactly from the first byte, with a single line end between them:
// CR LF, LF or CR. After the second line a line end, a Ctrl-Z or the end of the data will do, but
// any further character makes it a different line.
TEST(IsListHeadTest, Table) {
  struct Case {
    const char* what;
    std::string head;
    bool list;
  };
  const Case cases[] = {
      {"CR LF", kHead0 + "\r\n" + kHead1 + "\r\n" + std::string(kListHeader[2]) + "\r\n", true},
      {"line feeds", kHead0 + "\n" + kHead1 + "\n", true},
      {"carriage returns", kHead0 + "\r" + kHead1 + "\r", true},
      {"line feed then CR LF", kHead0 + "\n" + kHead1 + "\r\n", true},
      {"the second line ends the data", kHead0 + "\r\n" + kHead1, true},
      {"a Ctrl-Z after the second line", kHead0 + "\r\n" + kHead1 + "\x1A", true},
      {"empty", "", false},
      {"the first line alone", kHead0 + "\r\n", false},
      {"the first line without a line end", kHead0, false},
      {"a Ctrl-Z after the first line", kHead0 + "\x1A" + kHead1, false},
      {"an empty line between", kHead0 + "\r\n\r\n" + kHead1 + "\r\n", false},
      {"LF CR is two line ends", kHead0 + "\n\r" + kHead1 + "\r\n", false},
      {"the second line longer", kHead0 + "\r\n" + kHead1 + "=\r\n", false},
      {"the lines swapped", kHead1 + "\r\n" + kHead0 + "\r\n", false},
      {"a description file", "FOO.ZIP      12345 05/05/94  An archive\r\n", false},
      {"a blank in front", " " + kHead0 + "\r\n" + kHead1 + "\r\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsListHead(c.head), c.list) << c.what;
}

// An existing Name is replaced only when it is empty or a list: anything
// else stops the run at the list's creation with 80, untouched.
TEST(OpenBBSFileTest, ReplacesOnlyAList) {
  // The table keeps bare pointers into these two strings, so they must outlive it.
  const std::string old_list = kHead0 + "\r\n" + kHead1 + "\r\nOLD.ZIP\r\n";
  const std::string description = "FOO.ZIP      12345 05/05/94  An archive\r\n";
  struct Case {
    const char* what;
    const char* contents;  // none: no file
    int number;
  };
  const Case cases[] = {
      {"no file", nullptr, 0},
      {"an empty file", "", 0},
      {"yesterday's list", old_list.c_str(), 0},
      {"a description file", description.c_str(), err::kFileExists},
      {"a text of one byte", "x", err::kFileExists},
  };
  for (const Case& c : cases) {
    FakeEnv env;
    env.AddDirectory("/bbs");
    if (c.contents != nullptr) env.AddFile("/bbs/NEWFILES.BBS", c.contents);
    Console console(env.console, env.CtrlBreak());
    std::unique_ptr<WritableFile> file;
    // The first message comes out before the outcome is known, so a refused file still leaves it
    // on the console; the "Done." line follows only on success.
    const Status status = OpenBBSFile("/bbs/NEWFILES.BBS", env, console, &file);
    EXPECT_EQ(status.number(), c.number) << c.what;
    ASSERT_TRUE(console.Flush().ok());
    if (c.number == 0) {
      EXPECT_EQ(env.console.output, "OpenBBSFile:/bbs/NEWFILES.BBS\nDone.(BBSFile)\n") << c.what;
      // The size is the same whether there was no file, an empty one or a longer old list, so
      // nothing of the old contents is left behind the new header. The list is still open at this
      // point.
      EXPECT_EQ(env.FileContents("/bbs/NEWFILES.BBS")->size(), 197u) << c.what;
    } else {
      EXPECT_EQ(status.op(), Op::kCreate) << c.what;
      EXPECT_EQ(status.path(), "/bbs/NEWFILES.BBS") << c.what;
      EXPECT_EQ(env.console.output, "OpenBBSFile:/bbs/NEWFILES.BBS\n") << c.what;
      // Rows that expect an error need contents: a null pointer must not reach this comparison.
      EXPECT_EQ(*env.FileContents("/bbs/NEWFILES.BBS"), c.contents) << c.what;
    }
  }
}

}  // namespace
}  // namespace veldrix
