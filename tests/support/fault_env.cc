/*
 * Decides which calls fail and applies that in wrappers around a console, files, directories and a
 * whole platform. A wrapper first asks Meet, which counts calls; reads, appends and console writes
 * then ask Allow how many bytes may move, and report them through Passed. Faults opened by path
 * carry that path into the wrapper around the result, so later calls on it are matched too. All
 * wrappers of one FaultEnv share its list of faults and their counts.
 */
#include "support/fault_env.h"

#include <algorithm>
#include <utility>

#include "support/open_by_path.h"

namespace veldrix::testing {

std::string FaultPath(std::string_view path) {
  // Only '/' separates, as in the fake file system: a backslash is a byte
  // of a name like any other.
  std::string out;
  for (char c : path) {
    // The first slash must get in while `out` is empty, when back() may not be called. An empty
    // path stays empty.
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Only the fault's path is normalized here, so callers pass `path` already in the form FaultPath
// gives.
bool Faults::Matches(const Fault& fault, Call call, std::string_view path) {
  return fault.call == call && (fault.path.empty() || FaultPath(fault.path) == path);
}

// Each matching fault counts the call and does its action, but the first one added that has an
// error is returned. An action must not call Add, which could move the entries during this loop.
const Fault* Faults::Meet(Call call, std::string_view path) {
  const Fault* met = nullptr;
  for (Entry& entry : faults_) {
    const Fault& fault = entry.fault;
    if (!Matches(fault, call, path) || fault.after_bytes || !fault.open_instead.empty()) continue;
    const int call_number = ++entry.calls;
    // With `nth` 2 and `times` 2, calls 2 and 3 are met and call 4 passes. The difference is
    // compared because nth + times would overflow when `times` is kEvery.
    if (call_number < fault.nth || call_number - fault.nth >= fault.times) continue;
    if (fault.action) fault.action();
    if (met == nullptr && !fault.error.ok()) met = &fault;
  }
  return met;
}

// With a limit of 100 and requests of 60 bytes, the second read is cut to 40 and the third is
// stopped; the second write is already stopped, with 40 bytes allowed. Where several limits match,
// the smallest remainder holds.
std::size_t Faults::Allow(Call call, std::string_view path, std::size_t n, const Fault** met) {
  *met = nullptr;
  std::size_t allowed = n;
  for (Entry& entry : faults_) {
    const Fault& fault = entry.fault;
    if (!Matches(fault, call, path) || !fault.after_bytes) continue;
    // The inner minimum keeps the unsigned subtraction from wrapping below zero.
    const std::size_t left = *fault.after_bytes - std::min(*fault.after_bytes, entry.bytes);
    // A read stops short of the limit and fails only once it is there; a
    // write fails as soon as it would pass it.
    const bool stops = call == Call::kRead ? left == 0 : n > left;
    if (stops) {
      if (fault.action) fault.action();
      if (*met == nullptr) *met = &fault;
    }
    allowed = std::min(allowed, left);
  }
  return allowed;
}

// Kept apart from Allow because a read may return fewer bytes than it was allowed.
void Faults::Passed(Call call, std::string_view path, std::size_t n) {
  for (Entry& entry : faults_) {
    if (Matches(entry.fault, call, path) && entry.fault.after_bytes) entry.bytes += n;
  }
}

// The first match wins, without counting: `nth`, `times` and the action play no part in a reroute.
const Fault* Faults::Rerouted(std::string_view path) const {
  for (const Entry& entry : faults_) {
    if (Matches(entry.fault, Call::kOpenFile, path) && !entry.fault.open_instead.empty()) {
      return &entry.fault;
    }
  }
  return nullptr;
}

Status FaultConsoleDevice::Write(std::string_view data) {
  // A fault met here stops the call before any byte is written or counted.
  if (const Fault* met = faults_.Meet(Call::kConsoleWrite, ""); met != nullptr) return met->error;
  const Fault* met = nullptr;
  const std::size_t allowed = faults_.Allow(Call::kConsoleWrite, "", data.size(), &met);
  const Status written = target_.Write(data.substr(0, allowed));
  faults_.Passed(Call::kConsoleWrite, "", allowed);
  if (met != nullptr && !met->error.ok()) return met->error;
  return written;
}

Status FaultSequentialFile::Read(char* buffer, std::size_t n, std::size_t* got) {
  if (const Fault* met = faults_.Meet(Call::kRead, path_); met != nullptr) {
    *got = 0;
    return met->error;
  }
  const Fault* met = nullptr;
  const std::size_t allowed = faults_.Allow(Call::kRead, path_, n, &met);
  if (met != nullptr && !met->error.ok()) {
    *got = 0;
    return met->error;
  }
  // The count uses what the target delivered, not what was asked for.
  const Status read = target_.Read(buffer, allowed, got);
  faults_.Passed(Call::kRead, path_, *got);
  return read;
}

Status FaultSequentialFile::Close() {
  const Fault* met = faults_.Meet(Call::kClose, path_);
  // The target is closed even when a fault is met, so the file beneath is not left open.
  const Status closed = target_.Close();
  return met != nullptr ? met->error : closed;
}

// A failure of a written file names the file, as the platforms' do.
Status FaultWritableFile::Append(std::string_view data) {
  if (const Fault* met = faults_.Meet(Call::kAppend, path_); met != nullptr) {
    return met->error.At(path_);
  }
  const Fault* met = nullptr;
  const std::size_t allowed = faults_.Allow(Call::kAppend, path_, data.size(), &met);
  const Status written = target_.Append(data.substr(0, allowed));
  faults_.Passed(Call::kAppend, path_, allowed);
  if (met != nullptr && !met->error.ok()) return met->error.At(path_);
  return written;
}

Status FaultWritableFile::Close() {
  const Fault* met = faults_.Meet(Call::kClose, path_);
  const Status closed = target_.Close();
  return (met != nullptr ? met->error : closed).At(path_);
}

// "/P" and "A" give "/P/A"; the root "/" already ends in a separator, so it gives "/A".
std::string FaultDirectory::Child(std::string_view name) const {
  std::string child = path_;
  const char separator = env_.PathSeparator();
  if (child.empty() || child.back() != separator) child.push_back(separator);
  child.append(name);
  return child;
}

Status FaultDirectory::Next(DirEntry* entry, bool* found) {
  // A kListing fault leaves the target where it was, while a kListed fault comes after the entry
  // was taken, so the next call goes on to the one after it.
  if (const Fault* met = env_.Meet(Call::kListing, path_); met != nullptr) return met->error;
  VX_RETURN_IF_ERROR(DirectoryWrapper::Next(entry, found));
  if (*found) {
    if (const Fault* met = env_.Meet(Call::kListed, Child(entry->name)); met != nullptr) {
      return met->error;
    }
  }
  return Status::Ok();
}

// The fault's error wins over the target's own result, and whatever was opened is released.
template <typename Behind, typename Opened>
Status FaultEnv::Wrap(const std::string& path, const Fault* met, Status opened,
                      std::unique_ptr<Opened>* out) {
  if (met != nullptr) {
    out->reset();
    return met->error;
  }
  VX_RETURN_IF_ERROR(opened);
  *out = std::make_unique<Behind>(std::move(*out), path, *this);
  return Status::Ok();
}

Status FaultDirectory::Rewind() {
  if (const Fault* met = env_.Meet(Call::kRewind, path_); met != nullptr) return met->error;
  return DirectoryWrapper::Rewind();
}

Status FaultDirectory::OpenSubdirectory(std::string_view name, std::unique_ptr<Directory>* out) {
  const std::string path = Child(name);
  // Meet has its own statement so that the action runs before the target opens; as arguments of
  // one call, their order would be unspecified.
  const Fault* met = env_.Meet(Call::kOpenDirectory, path);
  return env_.Wrap<FaultDirectory>(path, met, DirectoryWrapper::OpenSubdirectory(name, out), out);
}

Status FaultDirectory::OpenFile(std::string_view name, std::unique_ptr<SequentialFile>* out) {
  const std::string path = Child(name);
  // A rerouted open returns without counting for kOpenFile and without a wrapper, so no fault
  // reaches reads of that file.
  if (const Fault* rerouted = env_.Rerouted(path); rerouted != nullptr) {
    return OpenThroughFolder(env_.target(), rerouted->open_instead, out);
  }
  const Fault* met = env_.Meet(Call::kOpenFile, path);
  return env_.Wrap<FaultSequentialFile>(path, met, DirectoryWrapper::OpenFile(name, out), out);
}

Status FaultEnv::CreateWritableFile(std::string_view path, Replaceable* replaceable,
                                    std::unique_ptr<WritableFile>* out) {
  const std::string p = FaultPath(path);
  // Unlike the opens, this returns before the target is asked, so nothing is created.
  if (const Fault* met = Meet(Call::kCreate, p); met != nullptr) {
    out->reset();
    return met->error;
  }
  VX_RETURN_IF_ERROR(EnvWrapper::CreateWritableFile(path, replaceable, out));
  *out = std::make_unique<FaultWritableFile>(std::move(*out), p, *this);
  return Status::Ok();
}

Status FaultEnv::OpenDirectory(std::string_view path, std::unique_ptr<Directory>* out) {
  // The normalized path serves the faults only; the target gets the path as it was given.
  const std::string p = FaultPath(path);
  const Fault* met = Meet(Call::kOpenDirectory, p);
  return Wrap<FaultDirectory>(p, met, EnvWrapper::OpenDirectory(path, out), out);
}

}  // namespace veldrix::testing
