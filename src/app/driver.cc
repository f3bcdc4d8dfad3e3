#include "app/driver.h"

#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "app/options.h"
#include "app/screens.h"
#include "base/memory.h"
#include "console/console.h"
#include "console/report.h"
#include "dates/day_number.h"
#include "list/list_file.h"
#include "list/list_writer.h"
#include "scan/description_reader.h"
#include "scan/walk.h"

namespace veldrix {
namespace {

/// Parameters that select the list run rather than the usage screen.
constexpr std::size_t kListRunParameters = 8;

// The list run: the options, the list file, then the walk that reads the
// description files into it. The writer, the reader and the walker live in
// this frame, the reader's 64 KiB buffer inside it, so that lines and
// entries need no memory of the heap (the stack the run needs is reserved
// at the start, see the platform's StartPlatform).
// A list file the caller made and opened (the nightly runner's), shown in
// the trace as `shown_name`; `entries` gets the entries listed.
struct OpenedList {
  WritableFile* file = nullptr;
  std::string_view shown_name;
  FaultyLineWatcher* watcher = nullptr;
  int64_t* entries = nullptr;
};

// Today's day number and the clock that tells when it ends.
struct Today {
  DayClock& clock;
  int32_t number;
};

Status ListRun(std::span<const std::string_view> parameters, Today today, Env& env,
               Console& console, Report& report, const OpenedList& opened = {}) {
  VX_RETURN_IF_ERROR(ShowBanner(console));
  Settings settings;
  VX_RETURN_IF_ERROR(ParseOptions(parameters, console, report, &settings));

  // Path, Mask and Name are used whole, at any length; the walker gives
  // Path its final separator.
  const std::string_view path = parameters[0];
  const std::string_view mask = parameters[1];
  const std::string_view name = parameters[2];

  std::unique_ptr<WritableFile> own_file;
  if (opened.file == nullptr) {
    VX_RETURN_IF_ERROR(OpenBBSFile(name, env, console, &own_file));
  } else {
    VX_RETURN_IF_ERROR(StartOpenedList(opened.shown_name, console, *opened.file));
  }
  WritableFile& list_file = opened.file != nullptr ? *opened.file : *own_file;

  ListWriter list(settings, today.number, today.clock, console, list_file);
  DescriptionReader reader(settings, console, list);
  reader.WatchFaultyLines(opened.watcher);
  TreeWalker walker(env, console, reader, report, list_file.Id());
  Status walked = walker.WalkTree(path, mask);
  if (opened.entries != nullptr) *opened.entries = list.Entries();
  VX_RETURN_IF_ERROR(walked);
  VX_RETURN_IF_ERROR(list.FlushPending());
  return list_file.Close();
}

Status Program(std::span<const std::string_view> parameters, Env& env, Console& console,
               Report& report) {
  if (parameters.size() == 1 && parameters[0] == "--version") return ShowVersion(console);
  // The screen is cleared here and again by the banner: the program's own
  // start and the banner's are two clear-screens in a row on a terminal,
  // which the trace of every run begins with.
  VX_RETURN_IF_ERROR(console.ClearScreen());
  VX_RETURN_IF_ERROR(console.SetColour(colour::kLightGrey));
  DayClock day_clock(env);
  const int32_t today = day_clock.TodayNumber();
  if (parameters.size() >= kListRunParameters) {
    return ListRun(parameters, Today{day_clock, today}, env, console, report);
  }
  VX_RETURN_IF_ERROR(ShowBanner(console));
  return ShowUsage(console);
}

/// The exit code of a run that ended with `status`, after the last of the
/// console and the lines of a run-time stop.
int Finish(Status status, Console& console, Report& report) {
  if (status.ok()) status = console.Flush();
  // A failure while a Ctrl-Break waits is the break: the call was
  // interrupted by it, or the same Ctrl-C ended the reader of a pipe.
  if (!status.ok() && !status.is_break()) {
    if (Status pending = console.CheckBreak(); pending.is_break()) status = pending;
  }
  if (status.ok()) return 0;
  if (status.is_break()) return err::kBreak;
  // The trace so far comes first, then the lines on standard error.
  (void)console.Flush();
  report.Stop(status);
  return status.number();
}

}  // namespace

int Run(std::span<const std::string_view> parameters, Env& env) {
  Console console(env.StandardOutput(), env.CtrlBreak());
  Report report(env);
  // The one place the standard library's lack of memory is caught: the
  // run's objects are gone by then, and the list so far is flushed.
  Status ran = CatchOutOfMemory([&] { return Program(parameters, env, console, report); });
  return Finish(std::move(ran), console, report);
}

ListOutcome RunList(std::span<const std::string_view> parameters, WritableFile& list_file,
                    std::string_view shown_name, Env& env, FaultyLineWatcher* watcher) {
  Console console(env.StandardOutput(), env.CtrlBreak());
  Report report(env);
  ListOutcome outcome;
  Status status = console.ClearScreen();
  if (status.ok()) status = console.SetColour(colour::kLightGrey);
  if (status.ok()) {
    DayClock day_clock(env);
    const int32_t today = day_clock.TodayNumber();
    // The list run's boundary for the containers' lack of memory, as Run's.
    status = CatchOutOfMemory([&] {
      return ListRun(parameters, Today{day_clock, today}, env, console, report,
                     OpenedList{&list_file, shown_name, watcher, &outcome.entries});
    });
  }
  outcome.exit_code = Finish(std::move(status), console, report);
  outcome.warnings = report.Counts();
  return outcome;
}

int Run(std::span<const char* const> arguments, Env& env) {
  void* memory = nullptr;
  if (Status got = Allocate(sizeof(std::string_view) * arguments.size(), Op::kNone, &memory);
      !got.ok()) {
    return Stop(got, env);
  }
  auto* const parameters = static_cast<std::string_view*>(memory);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    new (parameters + i) std::string_view(arguments[i]);
  }
  const int code = Run(std::span<const std::string_view>(parameters, arguments.size()), env);
  Deallocate(memory);
  return code;
}

int Stop(const Status& status, Env& env) {
  Report report(env);
  report.Stop(status);
  return status.number();
}

}  // namespace veldrix
