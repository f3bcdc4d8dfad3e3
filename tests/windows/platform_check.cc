// Checks of the Windows platform layer, run under Wine by wine_smoke.sh:
// directory searches and opens by names in any script, relative opens, paths past MAX_PATH, the
// errors of a directory that cannot be searched, a file read only up to the size it had when it
// was opened, names that Win32 rewrites in a path (a final dot or blank, device names) opened as
// listed, and the file pass of a folder replaced or removed after its subfolder pass. Makes its
// fixture in the current directory; prints a line for each failed check and ends with 1 when one
// failed.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/driver.h"
#include "platform/env.h"
#include "platform/windows_api.h"
#include "platform/wtf8.h"
#include "support/create_file.h"
#include "support/failing_new.h"
#include "support/kept_output.h"
#include "support/open_by_path.h"

namespace veldrix {
namespace {

int failures = 0;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::printf("FAIL: %s\n", what);
    ++failures;
  }
}

std::wstring Wide(std::string_view utf8) {
  std::wstring wide;
  AppendUtf16(utf8, &wide);
  return wide;
}

// The long-path form of `relative`, to make the fixture at any depth and
// by names Win32 would rewrite: the current directory, then `relative`
// as it is.
std::wstring LongForm(const std::wstring& relative) {
  wchar_t full[4096];
  const DWORD n = ::GetFullPathNameW(L".", 4096, full, nullptr);
  return std::wstring(L"\\\\?\\") + std::wstring(full, n) + L"\\" + relative;
}

void MakeDirectory(const std::wstring& path) {
  Check(::CreateDirectoryW(LongForm(path).c_str(), nullptr) != 0, "fixture: a directory");
}

void MakeFile(const std::wstring& path, std::string_view data) {
  const HANDLE file = ::CreateFileW(LongForm(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  Check(file != INVALID_HANDLE_VALUE, "fixture: a file");
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  ::CloseHandle(file);
}

std::string ReadAll(SequentialFile& file) {
  std::string all;
  char buffer[7];  // small, so that a read that runs past the size shows
  for (;;) {
    std::size_t got = 0;
    if (!file.Read(buffer, sizeof buffer, &got).ok() || got == 0) return all;
    all.append(buffer, got);
  }
}

std::vector<std::string> Names(Directory& directory) {
  std::vector<std::string> names;
  DirEntry entry;
  bool found = false;
  while (directory.Next(&entry, &found).ok() && found) names.emplace_back(entry.name);
  return names;
}

bool Has(const std::vector<std::string>& names, std::string_view name) {
  for (const std::string& n : names) {
    if (n == name) return true;
  }
  return false;
}

bool NotFound(const Status& status) {
  return status.number() == err::kFileNotFound || status.number() == err::kPathNotFound;
}

// Reads the file `name` of `directory` whole; "(none)" when it does not open.
std::string Contents(Directory& directory, std::string_view name) {
  std::unique_ptr<SequentialFile> file;
  if (!directory.OpenFile(name, &file).ok() || file == nullptr) return "(none)";
  return ReadAll(*file);
}

// Names that Win32 rewrites in a path read the usual way, made here in the
// long-path form: each is listed, opened and read as the entry it is.
void OddNames(Env& env) {
  MakeDirectory(L"odd");
  MakeDirectory(L"odd\\AREA");
  MakeDirectory(L"odd\\AREA.");
  MakeDirectory(L"odd\\SPC ");
  MakeFile(L"odd\\AREA\\FILES.BBS", "area");
  MakeFile(L"odd\\AREA.\\FILES.BBS", "area dot");
  MakeFile(L"odd\\SPC \\FILES.BBS", "area blank");
  const char* const files[] = {"FILES.BBS", "FILES.BBS.", "NUL.BBS", "AUX.BBS",
                               "COM1.BBS",  "CON.BBS",    "AUX",     "X "};
  for (const char* name : files) MakeFile(Wide(std::string("odd\\") + name), name);

  std::unique_ptr<Directory> odd;
  Check(env.OpenDirectory("odd", &odd).ok() && odd != nullptr, "odd: the folder opens");
  if (odd == nullptr) return;
  const std::vector<std::string> names = Names(*odd);
  for (const char* name : {"AREA", "AREA.", "SPC "}) {
    Check(Has(names, name), (std::string("odd: listed: ") + name).c_str());
    std::unique_ptr<Directory> area;
    Check(odd->OpenSubdirectory(name, &area).ok() && area != nullptr,
          (std::string("odd: opens as the folder it is: ") + name).c_str());
    if (area == nullptr) continue;
    const std::string expected = std::string(name) == "AREA"    ? "area"
                                 : std::string(name) == "AREA." ? "area dot"
                                                                : "area blank";
    Check(Contents(*area, "FILES.BBS") == expected,
          (std::string("odd: the files of the folder it is: ") + name).c_str());
  }
  for (const char* name : files) {
    Check(Has(names, name), (std::string("odd: listed: ") + name).c_str());
    Check(Contents(*odd, name) == name,
          (std::string("odd: opens as the file it is, no device: ") + name).c_str());
  }
  // The entries as the listing tells them: a file, no device.
  Check(odd->Rewind().ok(), "odd: the listing restarts");
  DirEntry entry;
  bool found = false;
  int regular = 0;
  while (odd->Next(&entry, &found).ok() && found) regular += entry.regular_file ? 1 : 0;
  Check(regular == 8, "odd: every file is a regular file");
}

// The folder of a pass replaced by another of the same name between its
// subfolder pass and its file pass: the file pass lists the folder walked
// and opens its files (or stops with 3), never the other folder's. One
// removed lists nothing (or stops with 3).
void FolderReplaced(Env& env) {
  MakeDirectory(L"swap");
  MakeDirectory(L"swap\\AREA");
  MakeFile(L"swap\\AREA\\FILES.BBS", "walked");
  std::unique_ptr<Directory> area;
  Check(env.OpenDirectory("swap\\AREA", &area).ok() && area != nullptr,
        "replaced: the folder opens");
  if (area == nullptr) return;
  Check(Names(*area) == std::vector<std::string>{"FILES.BBS"}, "replaced: the subfolder pass");
  Check(::MoveFileW(LongForm(L"swap\\AREA").c_str(), LongForm(L"swap\\AREA.OLD").c_str()) != 0,
        "fixture: the folder renamed while it is open");
  MakeDirectory(L"swap\\AREA");
  MakeFile(L"swap\\AREA\\FILES.BBS", "another");
  MakeFile(L"swap\\AREA\\OTHER.BBS", "another");
  const Status rewound = area->Rewind();
  if (rewound.ok()) {
    Check(Names(*area) == std::vector<std::string>{"FILES.BBS"},
          "replaced: the file pass lists the folder walked");
    Check(Contents(*area, "FILES.BBS") == "walked",
          "replaced: the file pass opens the folder walked's files");
  } else {
    Check(rewound.number() == err::kPathNotFound, "replaced: a folder not had again is error 3");
  }

  // Removed: its files first, then the folder, while it is open.
  Check(::DeleteFileW(LongForm(L"swap\\AREA.OLD\\FILES.BBS").c_str()) != 0 &&
            ::RemoveDirectoryW(LongForm(L"swap\\AREA.OLD").c_str()) != 0,
        "fixture: the folder removed while it is open");
  const Status again = area->Rewind();
  if (again.ok()) {
    Check(Names(*area).empty(), "removed: the file pass lists nothing");
  } else {
    Check(again.number() == err::kPathNotFound, "removed: a folder not had again is error 3");
  }
}

// The cheap test of an entry against a file (the program's own list)
// agrees with the entry's identity.
// A description file whose size changes while it is open tells so; one
// left alone does not.
void RewrittenWhileRead(Env& env) {
  MakeFile(L"same.bbs", "unchanged");
  MakeFile(L"grows.bbs", "short");
  std::unique_ptr<SequentialFile> same;
  std::unique_ptr<SequentialFile> grows;
  Check(testing::OpenThroughFolder(env, "same.bbs", &same).ok() && same != nullptr &&
            testing::OpenThroughFolder(env, "grows.bbs", &grows).ok() && grows != nullptr,
        "changed: the files open");
  if (same == nullptr || grows == nullptr) return;
  const HANDLE writer = ::CreateFileW(L"grows.bbs", FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  Check(writer != INVALID_HANDLE_VALUE, "changed: the file opens for appending");
  DWORD written = 0;
  ::WriteFile(writer, " and longer", 11, &written, nullptr);
  ::CloseHandle(writer);
  bool changed = true;
  Check(same->Changed(&changed).ok() && !changed, "changed: a file left alone is unchanged");
  changed = false;
  Check(grows->Changed(&changed).ok() && changed, "changed: a file that grew is told");
}

bool StartsWithList(std::string_view head) { return head.starts_with("LIST"); }

// An existing file is emptied only when the test accepts its first bytes.
void ListRule(Env& env) {
  MakeFile(L"old-list.bbs", "LIST of yesterday");
  MakeFile(L"text.bbs", "a sysop's text");
  std::unique_ptr<WritableFile> list;
  Check(env.CreateWritableFile("old-list.bbs", &StartsWithList, &list).ok() && list != nullptr &&
            list->Append("new").ok() && list->Close().ok(),
        "list rule: a list is replaced");
  std::unique_ptr<SequentialFile> back;
  Check(testing::OpenThroughFolder(env, "old-list.bbs", &back).ok() && back != nullptr &&
            ReadAll(*back) == "new",
        "list rule: the list holds what was written");
  std::unique_ptr<WritableFile> refused;
  const Status status = env.CreateWritableFile("text.bbs", &StartsWithList, &refused);
  Check(status.number() == err::kFileExists && refused == nullptr,
        "list rule: another file is refused with 80");
  back.reset();
  Check(testing::OpenThroughFolder(env, "text.bbs", &back).ok() && back != nullptr &&
            ReadAll(*back) == "a sysop's text",
        "list rule: the refused file is untouched");
}

void EntryIdentity(Env& env) {
  MakeDirectory(L"ids");
  MakeFile(L"ids\\LIST.BBS", "list");
  MakeFile(L"ids\\OTHER.BBS", "other");
  std::unique_ptr<Directory> ids;
  Check(env.OpenDirectory("ids", &ids).ok() && ids != nullptr, "ids: the folder opens");
  if (ids == nullptr) return;
  std::unique_ptr<SequentialFile> list;
  Check(ids->OpenFile("LIST.BBS", &list).ok() && list != nullptr && list->Id().valid,
        "ids: the file opened has an identity");
  if (list == nullptr) return;
  const FileId own = list->Id();
  DirEntry entry;
  bool found = false;
  int seen = 0;
  while (ids->Next(&entry, &found).ok() && found) {
    ++seen;
    const bool mine = entry.name == "LIST.BBS";
    Check(ids->EntryCouldBe(own) == mine, "ids: the listing tells the file from another");
    Check((ids->EntryId() == own) == mine, "ids: the entry's identity");
  }
  Check(seen == 2, "ids: both entries listed");
}

// Memory that runs out at each allocation of a list run, the program's own
// (Allocate) and the standard library's alike (support/failing_new.cc):
// every run ends whole or with the stop for memory and its two lines,
// never an abort.
void MemoryRule(Env& real) {
  MakeDirectory(L"memory");
  MakeDirectory(L"memory\\AREA");
  MakeFile(L"memory\\AREA\\FILES.BBS",
           "ONE.ZIP             1 01/05/94  The first\r\nTWO.ZIP             1 01/05/94  The "
           "second\r\n");
  const std::vector<std::string_view> parameters = {
      "memory", "FILES.BBS", "memory\\NEW.BBS", "N1", "S13", "D22", "E32", "A32767"};
  testing::KeptOutputEnv env(real);
  Check(veldrix::Run(parameters, env) == 0, "memory: a list run without a failed allocation");
  const std::string stop = "veldrix: out of memory\nRuntime error 203 at 0000:00";
  int stops = 0;
  bool every_run_stops_so = true;
  for (std::size_t n = 0; n < 100000; ++n) {
    env.console.kept.Clear();
    env.standard_error.Clear();
    int code = 0;
    std::size_t made = 0;
    {
      const testing::FailAllocationsFrom fail(n);
      code = veldrix::Run(parameters, env);
      made = testing::FailAllocationsFrom::made();
    }
    if (made <= n) {
      Check(code == 0, "memory: the run whose allocations all succeed is whole");
      break;
    }
    if (code == 0) continue;
    ++stops;
    const std::string_view text = env.standard_error.view();
    if (code != err::kHeapOverflow || text.substr(0, stop.size()) != stop ||
        text.size() != stop.size() + 4) {
      std::printf("allocation %zu: exit code %d: %.*s\n", n, code, static_cast<int>(text.size()),
                  text.data());
      every_run_stops_so = false;
    }
  }
  Check(every_run_stops_so, "memory: each allocation that fails is the stop for memory");
  Check(stops > 10, "memory: allocations of the run failed, each in its own run");
}

void RunChecks() {
  Env& env = Env::Default();
  const std::string top = "\xd0\xba\xd0\xbe\xd1\x80\xd0\xb5\xd0\xbd\xd1\x8c";  // корень
  const std::string files = "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb\xd1\x8b";        // файлы
  const std::string emoji = "m\xc3\xbasica \xf0\x9f\x8e\xb5";                  // música 🎵
  MakeDirectory(Wide(top));
  MakeDirectory(Wide(top + "\\" + files));
  MakeDirectory(Wide(top + "\\" + emoji));
  MakeFile(Wide(top + "\\" + files + "\\FILES.BBS"), "in files");
  MakeFile(Wide(top + "\\plain.txt"), "plain");

  std::unique_ptr<Directory> dir;
  Status s = env.OpenDirectory(top, &dir);
  Check(s.ok() && dir != nullptr, "a directory named in Cyrillic opens");
  if (dir == nullptr) return;
  std::vector<std::string> names = Names(*dir);
  Check(Has(names, files), "the search returns the Cyrillic name");
  Check(Has(names, emoji), "the search returns the emoji name");
  Check(dir->Rewind().ok() && Names(*dir) == names, "a rewound search lists the same again");

  std::unique_ptr<Directory> sub;
  s = dir->OpenSubdirectory(files, &sub);
  Check(s.ok() && sub != nullptr, "a subdirectory opens relative to its directory");
  if (sub != nullptr) {
    std::unique_ptr<SequentialFile> file;
    Check(sub->OpenFile("FILES.BBS", &file).ok() && file != nullptr && ReadAll(*file) == "in files",
          "a file opens relative to its directory");
  }

  // The failures of a search that finds nothing: an error with nothing
  // open.
  sub.reset();
  s = dir->OpenSubdirectory("missing", &sub);
  Check(NotFound(s) && sub == nullptr, "a missing subdirectory is not found");
  s = dir->OpenSubdirectory("plain.txt", &sub);
  Check(s.number() == err::kPathNotFound && sub == nullptr, "a file as a subdirectory is error 3");
  std::unique_ptr<Directory> none;
  s = env.OpenDirectory("missing\\", &none);
  Check(NotFound(s) && none == nullptr, "a missing Path is not found");
  s = env.OpenDirectory("missing\\deeper\\", &none);
  Check(s.number() == err::kPathNotFound && none == nullptr, "a missing parent is error 3");
  s = env.OpenDirectory(top + "\\plain.txt", &none);
  Check(s.number() == err::kPathNotFound && none == nullptr, "a file as Path is error 3");

  // A file that grows while it is read is read up to its size at the open.
  const std::string growing = top + "\\growing.BBS";
  MakeFile(Wide(growing), "0123456789");
  std::unique_ptr<SequentialFile> file;
  Check(testing::OpenThroughFolder(env, growing, &file).ok(), "a description file opens");
  const HANDLE append =
      ::CreateFileW(LongForm(Wide(growing)).c_str(), FILE_APPEND_DATA,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD written = 0;
  Check(append != INVALID_HANDLE_VALUE && ::WriteFile(append, "appended", 8, &written, nullptr),
        "fixture: appended to the open file");
  ::CloseHandle(append);
  if (file != nullptr) Check(ReadAll(*file) == "0123456789", "only the size at the open is read");

  // Past MAX_PATH: six levels of 60 characters below the top, reached by
  // relative opens, by the whole path (relative and absolute) and for the
  // list file.
  std::string deep = top;
  std::unique_ptr<Directory> level;
  Check(env.OpenDirectory(top, &level).ok(), "the top opens again");
  for (int i = 0; i < 6 && level != nullptr; ++i) {
    const std::string name = std::string(59, static_cast<char>('a' + i)) + "\xc3\x9c";  // Ü
    deep += "\\" + name;
    MakeDirectory(Wide(deep));
    std::unique_ptr<Directory> next;
    Check(level->OpenSubdirectory(name, &next).ok() && next != nullptr,
          "a subdirectory past MAX_PATH opens relative to its parent");
    level = std::move(next);
  }
  Check(Wide(deep).size() > 300, "fixture: the deep path is past MAX_PATH");
  MakeFile(Wide(deep + "\\FILES.BBS"), "deep");
  if (level != nullptr) {
    std::unique_ptr<SequentialFile> deep_file;
    Check(level->OpenFile("FILES.BBS", &deep_file).ok() && deep_file != nullptr &&
              ReadAll(*deep_file) == "deep",
          "a file past MAX_PATH opens relative to its directory");
    Check(level->Rewind().ok() && Has(Names(*level), "FILES.BBS"),
          "a directory past MAX_PATH is searched");
  }
  std::unique_ptr<Directory> whole;
  Check(env.OpenDirectory(deep, &whole).ok() && whole != nullptr,
        "a relative path past MAX_PATH opens as a directory");
  wchar_t cwd[4096];
  const DWORD n = ::GetCurrentDirectoryW(4096, cwd);
  std::string absolute;
  AppendWtf8(std::wstring_view(cwd, n), &absolute);
  absolute += "\\" + deep;
  whole.reset();
  Check(env.OpenDirectory(absolute, &whole).ok() && whole != nullptr,
        "an absolute path past MAX_PATH opens as a directory");
  std::unique_ptr<SequentialFile> by_path;
  Check(testing::OpenThroughFolder(env, absolute + "\\FILES.BBS", &by_path).ok() &&
            by_path != nullptr && ReadAll(*by_path) == "deep",
        "a file past MAX_PATH opens by its whole path");
  std::unique_ptr<WritableFile> list;
  Check(testing::CreateAnyFile(env, deep + "\\LIST " + emoji + ".BBS", &list).ok() &&
            list != nullptr && list->Append("list").ok() && list->Close().ok(),
        "a list past MAX_PATH named with an emoji is written");
  std::unique_ptr<SequentialFile> list_back;
  Check(testing::OpenThroughFolder(env, deep + "\\LIST " + emoji + ".BBS", &list_back).ok() &&
            list_back != nullptr && ReadAll(*list_back) == "list",
        "the list is where it was named");

  OddNames(env);
  FolderReplaced(env);
  EntryIdentity(env);
  RewrittenWhileRead(env);
  ListRule(env);
  MemoryRule(env);
}

}  // namespace
}  // namespace veldrix

int main() {
  if (!veldrix::StartPlatform().ok()) return 1;
  veldrix::RunChecks();
  std::printf("%s\n", veldrix::failures == 0 ? "platform checks passed" : "platform checks failed");
  return veldrix::failures == 0 ? 0 : 1;
}
