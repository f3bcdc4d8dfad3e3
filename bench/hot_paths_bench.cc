// The per-line paths of a list run, on in-memory files: reading and
// cutting description lines, choosing and laying out entries, the trace.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/settings.h"
#include "list/list_writer.h"
#include "platform/console.h"
#include "scan/line_reader.h"
#include "text/text_helpers.h"

namespace veldrix {
namespace {

class NullDevice : public ConsoleDevice {
 public:
  Status Write(std::string_view data) override {
    bytes += data.size();
    return Status::Ok();
  }
  bool IsTerminal() const override { return false; }
  void DiscardPendingInput() override {}
  std::size_t bytes = 0;
};

class NoBreak : public BreakFlag {
 public:
  bool Pending() const override { return false; }
};

class FixedDate : public Clock {
 public:
  CivilDate Today() override { return {1994, 1, 10}; }
};

class CountingFile : public WritableFile {
 public:
  Status Append(std::string_view data) override {
    bytes += data.size();
    return Status::Ok();
  }
  Status Flush() override { return Status::Ok(); }
  Status Close() override { return Status::Ok(); }
  FileId Id() const override { return {}; }
  std::size_t bytes = 0;
};

class StringFile : public SequentialFile {
 public:
  explicit StringFile(const std::string& data) : data_(data) {}
  Status Read(char* buffer, std::size_t n, std::size_t* got) override {
    *got = std::min(n, data_.size() - position_);
    std::memcpy(buffer, data_.data() + position_, *got);
    position_ += *got;
    return Status::Ok();
  }
  Status Close() override { return Status::Ok(); }

 private:
  const std::string& data_;
  std::size_t position_ = 0;
};

std::string SyntheticListing(int entries) {
  std::string out;
  for (int i = 0; i < entries; ++i) {
    char line[128];
    std::snprintf(line, sizeof line,
                  "F%07d.ZIP   %6d %02d/01/94  Archive number %d with a description of some "
                  "length\r\n",
                  i, 1000 + i, 1 + i % 28, i);
    out += line;
    if (i % 3 == 0) out += "                             | and a continuation line\r\n";
  }
  return out;
}

void ReadAndList(benchmark::State& state, const std::string& data, const Settings& settings) {
  NullDevice device;
  NoBreak no_break;
  FixedDate clock;
  for (auto _ : state) {
    Console console(device, no_break);
    CountingFile list_file;
    ListWriter list(settings, TodayNumber(clock), clock, console, list_file);
    auto reader = std::make_unique<DescriptionReader>(settings, console, list);
    StringFile file(data);
    if (!reader->ReadCDFile(file).ok() || !list.FlushPending().ok()) {
      state.SkipWithError("run failed");
      break;
    }
    benchmark::DoNotOptimize(list_file.bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(data.size()));
}

void BM_ReadAndListSynthetic(benchmark::State& state) {
  const std::string data = SyntheticListing(static_cast<int>(state.range(0)));
  ReadAndList(state, data, Settings{1, 13, 22, 32, 30, 0, 9});
}
BENCHMARK(BM_ReadAndListSynthetic)->Arg(10000);

void BM_ReadAndListCorpusIndex(benchmark::State& state) {
  std::ifstream in(VELDRIX_CORPUS_DIR "/walnut-cpm/00-INDEX.TXT", std::ios::binary);
  if (!in) {
    state.SkipWithError("corpus not found");
    return;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string data = buffer.str();
  // Size ends in column 21, mm-dd-yy at 24, description at 34.
  ReadAndList(state, data, Settings{1, 13, 24, 34, 32767, 1, 11});
}
BENCHMARK(BM_ReadAndListCorpusIndex);

void BM_TakePiece(benchmark::State& state) {
  const Text255 description(
      "A description of some length that runs over several pieces of the list, cut at its "
      "blanks into pieces of at most forty-six characters each, until nothing is left");
  for (auto _ : state) {
    Text255 text = description;
    while (!text.empty()) benchmark::DoNotOptimize(TakePiece(text, PieceWidth));
  }
}
BENCHMARK(BM_TakePiece);

void BM_ParseNumber(benchmark::State& state) {
  bool failed = false;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseNumber("   123456 ", &failed));
    benchmark::DoNotOptimize(ParseNumber("$7FFF", &failed));
  }
}
BENCHMARK(BM_ParseNumber);

}  // namespace
}  // namespace veldrix

BENCHMARK_MAIN();
