#include "list/list_file.h"

namespace veldrix {

bool IsListHead(std::string_view head) {
  // Takes `line` and its line end off the front of `head`; `last`: the
  // end of the data or a Ctrl-Z may end it instead.
  const auto take = [&head](std::string_view line, bool last) {
    if (!head.starts_with(line)) return false;
    head.remove_prefix(line.size());
    if (head.empty() || head.front() == '\x1A') return last;
    if (head.front() == '\n') {
      head.remove_prefix(1);
      return true;
    }
    if (head.front() != '\r') return false;
    head.remove_prefix(1);
    if (head.starts_with('\n')) head.remove_prefix(1);
    return true;
  };
  return take(kListHeader[0], false) && take(kListHeader[1], true);
}

namespace {

// The three header lines, then the trace's line that the list is open.
Status WriteHeader(WritableFile& list_file, Console& console) {
  for (std::string_view line : kListHeader) {
    VX_RETURN_IF_ERROR(list_file.Append(line));
    VX_RETURN_IF_ERROR(list_file.Append(kListLineEnd));
  }
  return console.WriteLine("Done.(BBSFile)");
}

}  // namespace

Status OpenBBSFile(std::string_view name, Env& env, Console& console,
                   std::unique_ptr<WritableFile>* list_file) {
  VX_RETURN_IF_ERROR(console.Write("OpenBBSFile:"));
  VX_RETURN_IF_ERROR(console.WritePath(name));
  VX_RETURN_IF_ERROR(console.WriteLineEnd());
  if (Status created = env.CreateWritableFile(name, &IsListHead, list_file); !created.ok()) {
    return std::move(created).At(name).About(Subject::kListFile);
  }
  return WriteHeader(**list_file, console);
}

Status StartOpenedList(std::string_view name, Console& console, WritableFile& list_file) {
  VX_RETURN_IF_ERROR(console.Write("OpenBBSFile:"));
  VX_RETURN_IF_ERROR(console.WritePath(name));
  VX_RETURN_IF_ERROR(console.WriteLineEnd());
  return WriteHeader(list_file, console);
}

}  // namespace veldrix
