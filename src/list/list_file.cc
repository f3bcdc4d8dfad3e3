#include "list/list_file.h"

namespace veldrix {

Status OpenBBSFile(std::string_view name, Env& env, Console& console,
                   std::unique_ptr<WritableFile>* bbs_file) {
  VX_RETURN_IF_ERROR(console.Write("OpenBBSFile:"));
  VX_RETURN_IF_ERROR(console.WritePath(name));
  VX_RETURN_IF_ERROR(console.WriteLineEnd());
  VX_RETURN_IF_ERROR(env.CreateWritableFile(name, bbs_file));
  for (std::string_view line : kListHeader) {
    VX_RETURN_IF_ERROR((*bbs_file)->Append(line));
    VX_RETURN_IF_ERROR((*bbs_file)->Append(kListLineEnd));
  }
  return console.WriteLine("Done.(BBSFile)");
}

}  // namespace veldrix
