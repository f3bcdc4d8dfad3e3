// The write buffer: nothing is written twice, also after a failed write.
#include "base/write_buffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace veldrix {
namespace {

// Records every write it is asked for; the calls a test names fail.
struct Writer {
  Status operator()(std::string_view data) {
    const bool fails = failing.count(writes.size()) != 0;
    writes.emplace_back(data);
    return fails ? Status::Error(err::kDiskWrite, Op::kWrite) : Status::Ok();
  }
  std::vector<std::string> writes;
  std::set<std::size_t> failing;  // by the number of the call, from 0
};

TEST(WriteBufferTest, NothingIsWrittenTwiceAfterAFailedWrite) {
  const std::string nearly_full(WriteBuffer::kSize - 1, 'n');
  const std::string larger(WriteBuffer::kSize + 1, 'L');
  const std::string full(WriteBuffer::kSize, 'F');
  struct Step {
    bool flush;        // else Append(text)
    std::string text;  // for Append
    bool ok;
  };
  struct Case {
    const char* what;
    std::set<std::size_t> failing;
    std::vector<Step> steps;
    std::vector<std::string> writes;
  };
  const std::vector<Case> cases = {
      {"a failed flush empties the buffer",
       {0},
       {{false, "abc", true},
        {true, "", false},
        {true, "", true},
        {false, "de", true},
        {true, "", true}},
       {"abc", "de"}},
      {"the flush an append makes fails: the appended text is not kept either",
       {0},
       {{false, nearly_full, true},
        {false, "xy", false},
        {true, "", true},
        {false, "z", true},
        {true, "", true}},
       {nearly_full, "z"}},
      {"text larger than the buffer fails on its way out",
       {0},
       {{false, larger, false}, {true, "", true}, {false, "after", true}, {true, "", true}},
       {larger, "after"}},
      {"the buffer written out before larger text, which then fails",
       {1},
       {{false, "head", true}, {false, larger, false}, {true, "", true}},
       {"head", larger}},
      // Where the writes fall: the buffer goes out when an append does not
      // fit, not when it is full.
      {"65,535 bytes and one fill the buffer; the next byte writes it out",
       {},
       {{false, nearly_full, true}, {false, "b", true}, {false, "c", true}, {true, "", true}},
       {nearly_full + "b", "c"}},
      {"text of exactly the buffer's size is buffered",
       {},
       {{false, full, true}, {false, "g", true}, {true, "", true}},
       {full, "g"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto buffer = std::make_unique<WriteBuffer>();  // too large for the stack
    Writer writer{{}, c.failing};
    auto write_out = [&writer](std::string_view data) { return writer(data); };
    for (const Step& step : c.steps) {
      const Status status =
          step.flush ? buffer->Flush(write_out) : buffer->Append(step.text, write_out);
      EXPECT_EQ(status.ok(), step.ok) << (step.flush ? "flush" : "append");
    }
    EXPECT_EQ(writer.writes, c.writes);
  }
}

}  // namespace
}  // namespace veldrix
