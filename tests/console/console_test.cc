/*
 * Drives a Console against an in-memory device and compares the exact bytes that reach it, once as
 * a terminal and once as redirected output. Text goes from a Console call into a buffer, then
 * through a fault layer to the device, whose output, write count and discard count the tests read.
 * Since bytes may still sit in the buffer, the tests flush before comparing, except where the
 * moment of writing is itself under test. Breaks are raised by setting a flag between two writes,
 * and device failures by a fault that triggers after a given number of bytes.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_env.h"
#include "support/fault_env.h"
#include "support/status_equal.h"

namespace veldrix {
namespace {

using testing::Call;
using testing::Fault;
using testing::FaultConsoleDevice;
using testing::Faults;
using testing::ManualBreakFlag;
using testing::MemoryConsoleDevice;

using Action = std::function<Status(Console&)>;

// A console on an in-memory device, terminal or redirected, behind the
// faults of the test.
struct ConsoleOnMemoryDevice {
  // Faults is missing from this list but is still built before faulty_device, because members are
  // initialised in the order of their declaration.
  explicit ConsoleOnMemoryDevice(bool terminal)
      : device(terminal), faulty_device(device, faults), console(faulty_device, break_flag) {}
  /// Writes fail with `number` once `bytes` have been written.
  void FailAfter(std::size_t bytes, int number = err::kDeviceWrite) {
    // Called after construction but before the first write, so the count starts from an empty
    // device. With 0 bytes the very first write fails; with 3, a five-byte "line\n" cannot go out
    // whole.
    faults.Add(Fault::On(Call::kConsoleWrite)
                   .Failing(Status::Error(number, Op::kConsole))
                   .AfterBytes(bytes));
  }
  // The order of these members matters: each is passed to one below it, so it must be built
  // earlier and destroyed later. Moving console up would hand it a device that does not exist yet.
  MemoryConsoleDevice device;
  Faults faults;
  FaultConsoleDevice faulty_device;
  ManualBreakFlag break_flag;
  Console console;
};

// Decodes one UTF-8 sequence at `text[*i]`; false when it is malformed.
bool NextCodePoint(std::string_view text, std::size_t* i, char32_t* out) {
  // Without the cast, a signed char would make bytes from 0x80 up negative, and they would pass
  // the ASCII test below.
  const auto lead = static_cast<unsigned char>(text[*i]);
  std::size_t length = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    length = 1;
    value = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0Fu;
  } else {
    // Stray continuation bytes and the leads of four-byte sequences both end here. The glyphs
    // expected in these tests need three bytes at most.
    return false;
  }
  // Checked before any continuation byte is read. On this and every other false return, *i and
  // *out keep their old values.
  if (*i + length > text.size()) return false;
  for (std::size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(text[*i + k]);
    if ((c & 0xC0) != 0x80) return false;
    // Each continuation byte adds six bits. For E2 86 90 the value goes from 0x2 to 0x86 to
    // 0x2190, the left arrow that stands for byte 0x1B.
    value = (value << 6) | (c & 0x3Fu);
  }
  *i += length;
  *out = value;
  return true;
}

TEST(ConsoleTest, WritesEachOperationAsTheModeRequires) {
  struct Case {
    const char* what;
    Action action;
    std::string redirected;
    std::string terminal;
  };
  // Own text passes unchanged in both modes, while outside text is translated only for a terminal.
  // The byte 0 row gives its length of 3 because a bare literal would end at the zero. In the
  // trace row the 8 marks the first eight bytes as outside text, so the first 0x1B becomes an
  // arrow and the one near the end stays raw.
  const std::vector<Case> cases = {
      {"clear screen", [](Console& c) { return c.ClearScreen(); }, "", "\x1b[H\x1b[2J"},
      {"green", [](Console& c) { return c.SetColour(colour::kGreen); }, "", "\x1b[32m"},
      {"light blue", [](Console& c) { return c.SetColour(colour::kLightBlue); }, "", "\x1b[94m"},
      {"light grey", [](Console& c) { return c.SetColour(colour::kLightGrey); }, "", "\x1b[39m"},
      {"own text stays as written",
       [](Console& c) { return c.Write("Done.(BBSFile) \x1b[1m\x01"); },
       "Done.(BBSFile) \x1b[1m\x01", "Done.(BBSFile) \x1b[1m\x01"},
      {"own line", [](Console& c) { return c.WriteLine("OpenCDFile:"); }, "OpenCDFile:\n",
       "OpenCDFile:\n"},
      {"line end", [](Console& c) { return c.WriteLineEnd(); }, "\n", "\n"},
      {"number right-aligned", [](Console& c) { return c.WriteNumber(42, 5); }, "   42", "   42"},
      {"negative number", [](Console& c) { return c.WriteNumber(-7); }, "-7", "-7"},
      {"outside: plain text", [](Console& c) { return c.WriteOutside("FILE.ZIP  1234 ~{}"); },
       "FILE.ZIP  1234 ~{}", "FILE.ZIP  1234 ~{}"},
      {"outside: escape sequence", [](Console& c) { return c.WriteOutside("\x1b[2J"); }, "\x1b[2J",
       "\xE2\x86\x90[2J"},  // ←[2J
      {"outside: smiley, house, shade", [](Console& c) { return c.WriteOutside("\x01\x7F\xB0"); },
       "\x01\x7F\xB0", "\xE2\x98\xBA\xE2\x8C\x82\xE2\x96\x91"},  // ☺⌂░
      {"outside: byte 0 as a blank",
       [](Console& c) { return c.WriteOutside(std::string_view("a\0b", 3)); },
       std::string("a\0b", 3), "a b"},
      {"outside: CR, LF, TAB, BEL, BS", [](Console& c) { return c.WriteOutside("\r\n\t\a\b"); },
       "\r\n\t\a\b", "\xE2\x99\xAA\xE2\x97\x99\xE2\x97\x8B\xE2\x80\xA2\xE2\x97\x98"},  // ♪◙○•◘
      {"outside: upper half", [](Console& c) { return c.WriteOutside("\x80\xC4\xDB\xE1\xFF"); },
       "\x80\xC4\xDB\xE1\xFF",
       "\xC3\x87\xE2\x94\x80\xE2\x96\x88\xC3\x9F\xC2\xA0"},  // Ç─█ß and a no-break space
      {"trace line: outside bytes, own text, line end",
       [](Console& c) { return c.WriteTraceLine("\x1b/05/94=>1(2),3,\x1b\n", 8); },
       "\x1b/05/94=>1(2),3,\x1b\n", "\xE2\x86\x90/05/94=>1(2),3,\x1b\n"},
      {"outside then own text",
       [](Console& c) {
         // The translation belongs to the call, not to the console: this 0x1B becomes a glyph,
         // while the one in the next write still works as a colour sequence.
         VX_RETURN_IF_ERROR(c.WriteOutside("\x1b"));
         return c.Write("\x1b[32m");
       },
       "\x1b\x1b[32m", "\xE2\x86\x90\x1b[32m"},
  };
  for (const Case& test : cases) {
    for (const bool terminal : {false, true}) {
      SCOPED_TRACE(std::string(test.what) + (terminal ? " (terminal)" : " (redirected)"));
      // A new rig for each mode, so the output compared below comes from this one action alone.
      ConsoleOnMemoryDevice rig(terminal);
      ASSERT_TRUE(test.action(rig.console).ok());
      // Most of these actions write no line end, so even on a terminal their bytes may still be in
      // the buffer.
      ASSERT_TRUE(rig.console.Flush().ok());
      EXPECT_EQ(rig.device.output, terminal ? test.terminal : test.redirected);
    }
  }
}

// A Windows console: UTF-8 shows in its own characters.
class PathCharactersDevice : public MemoryConsoleDevice {
 public:
  explicit PathCharactersDevice(bool terminal) : MemoryConsoleDevice(terminal) {}
  bool ShowsPathCharacters() const override { return true; }
};

// A path's bytes: as they stand when redirected, glyphs on a terminal that
// shows code page 437, its own characters on one that shows UTF-8, where
// a control byte is a glyph all the same. Description bytes keep their
// glyphs on every terminal.
TEST(ConsoleTest, APathShowsInItsOwnCharactersWhereTheTerminalCan) {
  struct Case {
    const char* what;
    std::string path;
    std::string redirected;
    // Expected on a terminal without path characters, where each byte from 0x80 up is translated
    // by itself.
    std::string glyphs;
    // Expected on a terminal with path characters. It equals glyphs for the control byte row,
    // since those bytes are translated on both.
    std::string characters;
  };
  // Five Cyrillic letters of two bytes each, so the two kinds of terminal differ visibly: ten
  // glyphs on one, five letters on the other.
  const std::string cyrillic = "C:\\\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb\xd1\x8b\\FILES.BBS";
  const std::vector<Case> cases = {
      {"ASCII", "tree\\FILES.BBS", "tree\\FILES.BBS", "tree\\FILES.BBS", "tree\\FILES.BBS"},
      {"Cyrillic", cyrillic, cyrillic,
       // its ten bytes, each as its glyph: ╤ä╨░╨╣╨╗╤ï
       "C:"
       "\\\xe2\x95\xa4\xc3\xa4\xe2\x95\xa8\xe2\x96\x91\xe2\x95\xa8\xe2\x95\xa3\xe2\x95\xa8\xe2\x95"
       "\x97"
       "\xe2\x95\xa4\xc3\xaf\\FILES.BBS",
       cyrillic},
      {"control bytes and an escape sequence", "a\x1b[2J\x7f\x01", "a\x1b[2J\x7f\x01",
       "a\xE2\x86\x90[2J\xE2\x8C\x82\xE2\x98\xBA", "a\xE2\x86\x90[2J\xE2\x8C\x82\xE2\x98\xBA"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    for (const bool terminal : {false, true}) {
      ManualBreakFlag break_flag;
      MemoryConsoleDevice plain(terminal);
      PathCharactersDevice unicode(terminal);
      Console plain_console(plain, break_flag);
      Console unicode_console(unicode, break_flag);
      // Both consoles get the same calls, so a difference in output can come only from what the
      // device says about path characters.
      for (Console* console : {&plain_console, &unicode_console}) {
        ASSERT_TRUE(console->WritePath(test.path).ok());
        ASSERT_TRUE(console->Flush().ok());
      }
      EXPECT_EQ(plain.output, terminal ? test.glyphs : test.redirected);
      EXPECT_EQ(unicode.output, terminal ? test.characters : test.redirected);
    }
  }
  // Bytes of a description file keep their glyphs on the Unicode console.
  ManualBreakFlag break_flag;
  PathCharactersDevice unicode(true);
  Console console(unicode, break_flag);
  // 0xD1 also occurs in the Cyrillic path above, where it starts a letter. Through WriteOutside it
  // is a glyph of its own even on this device.
  ASSERT_TRUE(console.WriteOutside("\x81\xd1").ok());
  ASSERT_TRUE(console.Flush().ok());
  EXPECT_EQ(unicode.output, "\xC3\xBC\xE2\x95\xA4");  // ü╤
}

TEST(ConsoleTest, RedirectedOutputIsEveryByteExactly) {
  std::string all;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  ConsoleOnMemoryDevice rig(false);
  ASSERT_TRUE(rig.console.WriteOutside(all).ok());
  ASSERT_TRUE(rig.console.Write(all).ok());
  ASSERT_TRUE(rig.console.Flush().ok());
  // Once for each of the two calls: neither may drop byte 0, expand a line feed or translate the
  // upper half.
  EXPECT_EQ(rig.device.output, all + all);
}

TEST(ConsoleTest, TerminalShowsEveryOutsideByteAsOnePrintableGlyph) {
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    // One console for each byte, so the output holds a single translation and its length can be
    // checked.
    ConsoleOnMemoryDevice rig(true);
    const char byte = static_cast<char>(c);
    // The explicit length of 1 keeps byte 0 a one-byte text instead of an empty one.
    ASSERT_TRUE(rig.console.WriteOutside(std::string_view(&byte, 1)).ok());
    ASSERT_TRUE(rig.console.Flush().ok());
    const std::string& out = rig.device.output;
    std::size_t i = 0;
    char32_t glyph = 0;
    ASSERT_TRUE(NextCodePoint(out, &i, &glyph)) << "not UTF-8";
    // NextCodePoint moved i past the first character, so any bytes left over would belong to a
    // second one.
    EXPECT_EQ(i, out.size()) << "more than one character";
    // Nothing the terminal would act on: no C0 or C1 control, no DEL.
    EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0)) << static_cast<int>(glyph);
    // Printable ASCII must come out as itself. 0x7F is left out because it shows as the house
    // glyph.
    if (c >= 0x20 && c < 0x7F) {
      EXPECT_EQ(out, std::string(1, byte));
    }
  }
}

TEST(ConsoleTest, TerminalWritesOutAtEachLineEnd) {
  ConsoleOnMemoryDevice rig(true);
  ASSERT_TRUE(rig.console.Write("OpenCDFile: ").ok());
  ASSERT_TRUE(rig.console.WriteOutside("/bbs/files.bbs").ok());
  // No flush is called in this test. The partial line must still be held here, so that the line
  // end alone can be what sends it.
  EXPECT_EQ(rig.device.output, "");
  ASSERT_TRUE(rig.console.WriteLineEnd().ok());
  EXPECT_EQ(rig.device.output, "OpenCDFile: /bbs/files.bbs\n");
  ASSERT_TRUE(rig.console.WriteLine("Done.(CDFile)").ok());
  EXPECT_EQ(rig.device.output, "OpenCDFile: /bbs/files.bbs\nDone.(CDFile)\n");
}

TEST(ConsoleTest, RedirectedOutputIsBufferedAcrossLines) {
  ConsoleOnMemoryDevice rig(false);
  constexpr int kLines = 20000;
  std::string expected;
  for (int i = 0; i < kLines; ++i) {
    ASSERT_TRUE(rig.console.Write("Date: ").ok());
    ASSERT_TRUE(rig.console.WriteNumber(i, 6).ok());
    ASSERT_TRUE(rig.console.WriteLineEnd().ok());
    // Width 6 pads every number up to 19999 to six characters, so 16 bytes leave ample room.
    char number[16];
    std::snprintf(number, sizeof number, "%6d", i);
    expected += std::string("Date: ") + number + "\n";
  }
  ASSERT_TRUE(rig.console.Flush().ok());
  EXPECT_EQ(rig.device.output, expected);
  // One system call a line would be tens of thousands; the buffer makes
  // a handful.
  EXPECT_LT(rig.device.writes, 20);
}

TEST(ConsoleTest, TextLargerThanTheBufferKeepsItsPlace) {
  const std::string big(200000, 'x');
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "redirected");
    ConsoleOnMemoryDevice rig(terminal);
    // This single byte is still buffered when the large text arrives, and must go out first or the
    // order would be lost.
    ASSERT_TRUE(rig.console.Write("a").ok());
    ASSERT_TRUE(rig.console.Write(big).ok());
    ASSERT_TRUE(rig.console.WriteOutside(big).ok());
    ASSERT_TRUE(rig.console.WriteLine("z").ok());
    ASSERT_TRUE(rig.console.Flush().ok());
    EXPECT_EQ(rig.device.output, "a" + big + big + "z\n");
  }
}

TEST(ConsoleTest, PendingBreakStopsTheNextWrite) {
  struct Case {
    const char* what;
    Action action;
  };
  const std::vector<Case> cases = {
      {"clear screen", [](Console& c) { return c.ClearScreen(); }},
      {"colour", [](Console& c) { return c.SetColour(colour::kGreen); }},
      {"own text", [](Console& c) { return c.Write("after"); }},
      {"outside text", [](Console& c) { return c.WriteOutside("after"); }},
      {"number", [](Console& c) { return c.WriteNumber(12345); }},
      {"line end", [](Console& c) { return c.WriteLineEnd(); }},
      {"line", [](Console& c) { return c.WriteLine("after"); }},
      {"trace line", [](Console& c) { return c.WriteTraceLine("01/05/94=>34455\n", 8); }},
  };
  for (const Case& test : cases) {
    for (const bool terminal : {false, true}) {
      SCOPED_TRACE(std::string(test.what) + (terminal ? " (terminal)" : " (redirected)"));
      ConsoleOnMemoryDevice rig(terminal);
      ASSERT_TRUE(rig.console.Write("before").ok());
      // Set only after "before" was accepted, so the action is the first call to meet the break.
      rig.break_flag.pending = true;
      const Status status = test.action(rig.console);
      EXPECT_TRUE(status.is_break());
      EXPECT_EQ(status, Status::Break());
      EXPECT_EQ(status.number(), 255);
      // What was buffered is shown first, then the break; nothing of the
      // interrupted write, and without waiting for a flush.
      EXPECT_EQ(rig.device.output, "before^C\n");
      EXPECT_EQ(rig.device.discards, 1);
    }
  }
}

TEST(ConsoleTest, NoBreakMeansNoDiscard) {
  // The counterpart to the break test: an ordinary terminal write must leave the discard count at
  // 0.
  ConsoleOnMemoryDevice rig(true);
  ASSERT_TRUE(rig.console.WriteLine("x").ok());
  EXPECT_EQ(rig.device.discards, 0);
}

TEST(ConsoleTest, BreakOnAFailingDeviceIsStillABreak) {
  ConsoleOnMemoryDevice rig(false);
  // Even the first byte fails, so showing the break cannot succeed. The caller must still get the
  // break and not the device error.
  rig.FailAfter(0);
  rig.break_flag.pending = true;
  EXPECT_TRUE(rig.console.Write("x").is_break());
}

TEST(ConsoleTest, DeviceFailureIsReturned) {
  struct Case {
    const char* what;
    bool terminal;
    int number;
    std::size_t fail_after;
    Action action;
    bool fails_at_once;  // false: the failure shows at the flush
  };
  // Whether an error shows at once depends on when the buffer is written out. A redirected short
  // line stays buffered until the flush, a terminal writes at the line end, and 100000 bytes do
  // not fit the buffer.
  const std::vector<Case> cases = {
      {"closed pipe, redirected", false, err::kDeviceWrite, 0,
       [](Console& c) { return c.WriteLine("line"); }, false},
      {"closed pipe, terminal line end", true, err::kDeviceWrite, 0,
       [](Console& c) { return c.WriteLine("line"); }, true},
      {"full disk, redirected", false, err::kDiskWrite, 3,
       [](Console& c) { return c.WriteLine("line"); }, false},
      {"text larger than the buffer", false, err::kDiskWrite, 10,
       [](Console& c) { return c.Write(std::string(100000, 'y')); }, true},
      {"buffer full", false, err::kDeviceWrite, 10,
       [](Console& c) {
         // The loop offers 110000 bytes, more than the buffer holds, so some WriteLine has to
         // write it out; the macro returns that call's error and ends the loop.
         for (int i = 0; i < 10000; ++i) VX_RETURN_IF_ERROR(c.WriteLine("0123456789"));
         return Status::Ok();
       },
       true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    ConsoleOnMemoryDevice rig(test.terminal);
    rig.FailAfter(test.fail_after, test.number);
    const Status expected = Status::Error(test.number, Op::kConsole);
    const Status written = test.action(rig.console);
    if (test.fails_at_once) {
      EXPECT_EQ(written, expected);
    } else {
      // The write must report success first, since the bytes were only buffered; the same error
      // then comes from Flush.
      ASSERT_TRUE(written.ok());
      EXPECT_EQ(rig.console.Flush(), expected);
    }
  }
}

}  // namespace
}  // namespace veldrix
