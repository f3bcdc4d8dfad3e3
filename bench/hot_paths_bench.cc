// The per-line paths of a list run, on in-memory files: reading and
// cutting description lines, choosing and laying out entries, the trace.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "base/settings.h"
#include "console/console.h"
#include "dates/day_number.h"
#include "list/list_writer.h"
#include "scan/description_reader.h"
#include "support/fake_env.h"
#include "support/list_rig.h"
#include "support/take_piece.h"
#include "text/text_helpers.h"

namespace veldrix {
namespace {

using testing::MemorySequentialFile;

// Builds a listing of `entries` entry lines ending in CR LF. Counting columns from 1, the name
// starts at 1, the size ends at 21, the date starts at 23 and the description at 33.
std::string SyntheticListing(int entries) {
  std::string out;
  for (int i = 0; i < entries; ++i) {
    char line[128];
    // The line for i = 9999 is 87 characters long, well within the buffer. `1 + i % 28` stays
    // within 1 to 28, so the first part of the date is a day every month has.
    std::snprintf(line, sizeof line,
                  "F%07d.ZIP   %6d %02d/01/94  Archive number %d with a description of some "
                  "length\r\n",
                  i, 1000 + i, 1 + i % 28, i);
    out += line;
    // Entries 0, 3, 6 and so on get a second line, 3334 of them for 10000 entries.
    if (i % 3 == 0) out += "                             | and a continuation line\r\n";
  }
  return out;
}

void ReadAndList(benchmark::State& state, const std::string& data, const Settings& settings) {
  // The console and the list in memory, with no fault wrapper in the way.
  testing::ListRigOptions options;
  options.settings = settings;
  options.date = {1994, 1, 10};
  options.plain = true;
  testing::ListRig rig(options);
  DescriptionReader reader(settings, rig.console, rig.list);
  for (auto _ : state) {
    // Output left from the last iteration would grow without end, and a file already read has to
    // be replaced. Neither is timed, though `file` is destroyed with the clock running.
    state.PauseTiming();
    rig.device.output.clear();
    rig.file.contents.clear();
    MemorySequentialFile file(data);
    state.ResumeTiming();
    // The two flushes are timed with the reading, and the first failure skips the calls after it.
    if (!reader.ReadCDFile(file).ok() || !rig.list.FlushPending().ok() ||
        !rig.console.Flush().ok()) {
      // SkipWithError does not leave the loop by itself, hence the break.
      state.SkipWithError("run failed");
      break;
    }
    benchmark::DoNotOptimize(rig.file.contents.size());
  }
  // Throughput is counted in bytes of input, not of list or trace written.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(data.size()));
}

void BM_ReadAndListSynthetic(benchmark::State& state) {
  const std::string data = SyntheticListing(static_cast<int>(state.range(0)));
  ReadAndList(state, data, testing::DefaultsWith(&Settings::DaysBack, 30));
}
BENCHMARK(BM_ReadAndListSynthetic)->Arg(10000);

// ParseOptions is not run here, so SizeWidth is given by hand: DatePos 24 less SizePos 13 is 11.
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
  ReadAndList(state, data,
              Settings{.NamePos = 1,
                       .SizePos = 13,
                       .DatePos = 24,
                       .DescPos = 34,
                       .DaysBack = 32767,
                       .DateType = 1,
                       .SizeWidth = 11});
}
BENCHMARK(BM_ReadAndListCorpusIndex);

void BM_TakePiece(benchmark::State& state) {
  const Text255 description(
      "A description of some length that runs over several pieces of the list, cut at its "
      "blanks into pieces of at most forty-six characters each, until nothing is left");
  for (auto _ : state) {
    // TakePiece uses up its text, so each iteration starts from a fresh copy, whose cost is timed
    // too.
    Text255 text = description;
    while (!text.empty()) benchmark::DoNotOptimize(TakePiece(text, kPieceWidth));
  }
}
BENCHMARK(BM_TakePiece);

// One iteration parses both strings, so the time reported is for the pair.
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
