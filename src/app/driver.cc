#include "app/driver.h"

#include <cstdio>
#include <memory>

#include "app/screens.h"
#include "app/settings.h"
#include "dates/day_number.h"
#include "list/list_file.h"
#include "list/list_writer.h"
#include "platform/console.h"
#include "scan/line_reader.h"
#include "scan/walk.h"
#include "text/bounded_text.h"

namespace veldrix {
namespace {

/// Parameters that select the list run rather than the usage screen.
constexpr std::size_t kListRunParameters = 8;

// One rule for memory: the run's own objects live on the stack of the run,
// each buffer inside the object that uses it (the console's and the
// reader's buffers and the date reader's trace slots, 64 KiB each, well
// within the 1 MiB a main thread gets even on Windows). Only what the
// platform opens (the list, each description file, each directory) comes
// from the heap, once per open.
Status ListRun(std::span<const std::string_view> parameters, DayClock& day_clock, int32_t today,
               Env& env, Console& console) {
  VX_RETURN_IF_ERROR(ShowBanner(console));
  Settings settings;
  VX_RETURN_IF_ERROR(ParseOptions(parameters, console, &settings));

  Text255 path(parameters[0]);
  const Text255 mask(parameters[1]);
  const Text255 name(parameters[2]);
  const char separator = env.PathSeparator();
  if (path.empty() || path.last() != separator) path.Append(separator);

  std::unique_ptr<WritableFile> bbs_file;
  VX_RETURN_IF_ERROR(OpenBBSFile(name.view(), env, console, &bbs_file));

  ListWriter list(settings, today, day_clock, console, *bbs_file);
  DescriptionReader reader(settings, console, list);
  TreeWalker walker(env, console, reader, bbs_file->Id());
  VX_RETURN_IF_ERROR(walker.WalkTree(path, mask));
  VX_RETURN_IF_ERROR(list.FlushPending());
  return bbs_file->Close();
}

Status Program(std::span<const std::string_view> parameters, Env& env, Console& console) {
  VX_RETURN_IF_ERROR(console.ClearScreen());
  VX_RETURN_IF_ERROR(console.SetColour(colour::kLightGrey));
  DayClock day_clock(env);
  const int32_t today = day_clock.TodayNumber();
  if (parameters.size() >= kListRunParameters) {
    return ListRun(parameters, day_clock, today, env, console);
  }
  VX_RETURN_IF_ERROR(ShowBanner(console));
  return ShowUsage(console);
}

}  // namespace

int Run(std::span<const std::string_view> parameters, Env& env) {
  Console console(env.StandardOutput(), env.CtrlBreak());
  Status status = Program(parameters, env, console);
  if (status.ok()) status = console.Flush();
  // A failure while a Ctrl-Break waits is the break: the call was
  // interrupted by it, or the same Ctrl-C ended the reader of a pipe.
  if (!status.ok() && !status.is_break()) {
    if (Status pending = console.CheckBreak(); pending.is_break()) status = pending;
  }
  if (status.ok()) return 0;
  if (status.is_break()) return err::kBreak;
  // The trace so far comes first, then the message on standard error.
  (void)console.Flush();
  char message[64];
  const int n = std::snprintf(message, sizeof message, "Runtime error %03d at 0000:%04X.\n",
                              status.number(), static_cast<unsigned>(status.op()));
  env.WriteStandardError(std::string_view(message, static_cast<std::size_t>(n)));
  return status.number();
}

}  // namespace veldrix
