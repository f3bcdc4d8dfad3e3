// Standard output on Windows: a console, written in UTF-16 with the colour
// sequences of a virtual terminal, or a file or pipe, written as bytes.
#pragma once

#include <string_view>

#include "base/status.h"
#include "platform/env.h"
#include "platform/windows_api.h"

namespace veldrix::windows {

class WindowsConsoleDevice final : public ConsoleDevice {
 public:
  WindowsConsoleDevice();
  ~WindowsConsoleDevice() override;
  WindowsConsoleDevice(const WindowsConsoleDevice&) = delete;
  WindowsConsoleDevice& operator=(const WindowsConsoleDevice&) = delete;

  Status Write(std::string_view data) override;
  bool IsTerminal() const override { return terminal_; }
  // The console is written in UTF-16, so it shows a path's characters
  // whatever its code page.
  bool ShowsPathCharacters() const override { return terminal_; }
  FileId Id() const override { return id_; }
  void DiscardPendingInput() override;

 private:
  Status WriteToConsole(std::string_view data);

  HANDLE out_;
  DWORD saved_mode_ = 0;
  bool terminal_ = false;
  FileId id_;
};

}  // namespace veldrix::windows
