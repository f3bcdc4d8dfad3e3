// libFuzzer target: any bytes as a description file, read with column
// settings taken from the first bytes, through the real reader and list
// writer. Build with -DVELDRIX_FUZZ=ON and clang; seeds: the corpus of
// real description files.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "app/settings.h"
#include "list/list_writer.h"
#include "platform/console.h"
#include "scan/line_reader.h"

namespace veldrix {
namespace {

class Sink : public ConsoleDevice {
 public:
  Status Write(std::string_view) override { return Status::Ok(); }
  bool IsTerminal() const override { return terminal; }
  void DiscardPendingInput() override {}
  bool terminal = false;
};

class Clock1994 : public Clock {
 public:
  int64_t Now() override { return 0; }
  CivilDate LocalDate(int64_t time, int64_t* next_day) override {
    *next_day = time + 86400;
    return {1994, 5, 5};
  }
};

class NullFile : public WritableFile {
 public:
  Status Append(std::string_view data) override {
    // Every list line ends in CR LF and stays within a bounded text.
    if (data.size() < 2 || data.size() > 255 || data.substr(data.size() - 2) != "\r\n") {
      __builtin_trap();
    }
    return Status::Ok();
  }
  Status Flush() override { return Status::Ok(); }
  Status Close() override { return Status::Ok(); }
  FileId Id() const override { return {}; }
};

class BytesFile : public SequentialFile {
 public:
  BytesFile(const uint8_t* data, std::size_t size, std::size_t chunk)
      : data_(data), size_(size), chunk_(chunk) {}
  Status Read(char* buffer, std::size_t n, std::size_t* got) override {
    *got = std::min({n, chunk_, size_ - position_});
    std::memcpy(buffer, data_ + position_, *got);
    position_ += *got;
    return Status::Ok();
  }
  Status Close() override { return Status::Ok(); }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t chunk_;
  std::size_t position_ = 0;
};

int16_t Column(uint8_t byte) { return static_cast<int16_t>(static_cast<int8_t>(byte)); }

}  // namespace
}  // namespace veldrix

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace veldrix;
  if (size < 6) return 0;
  Settings settings{Column(data[0]),
                    Column(data[1]),
                    Column(data[2]),
                    Column(data[3]),
                    static_cast<int16_t>(data[4] * 128),
                    static_cast<int16_t>(data[5] & 1),
                    0};
  settings.SizeWidth = static_cast<int16_t>(settings.DatePos - settings.SizePos);
  Sink sink;
  sink.terminal = (data[5] & 2) != 0;
  const BreakFlag no_break{false};
  Clock1994 clock;
  DayClock day_clock(clock);
  Console console(sink, no_break);
  NullFile list_file;
  ListWriter list(settings, day_clock.TodayNumber(), day_clock, console, list_file);
  auto reader = std::make_unique<DescriptionReader>(settings, console, list);
  BytesFile file(data + 6, size - 6, 1 + (data[5] >> 2));
  if (!reader->ReadCDFile(file).ok() || !list.FlushPending().ok()) __builtin_trap();
  return 0;
}
