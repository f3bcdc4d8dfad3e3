#include "app/settings.h"

#include <cstddef>
#include <cstdint>

#include "text/bounded_text.h"
#include "text/text_helpers.h"

namespace veldrix {
namespace {

// The letters in the order their messages are written.
enum Letter : std::size_t { kN, kS, kD, kE, kT, kA, kLetterCount };

struct Option {
  char upper;
  char lower;
  int16_t Settings::*field;
  bool starts_wrong;  // a missing option counts as wrong
  int16_t fallback;
  std::string_view message;
};

constexpr Option kOptions[kLetterCount] = {
    {'N', 'n', &Settings::NamePos, true, 1, "N: Start of Name not found or wrong. Using n1"},
    {'S', 's', &Settings::SizePos, true, 13, "S: Start of Size not found or wrong. Using s13"},
    {'D', 'd', &Settings::DatePos, true, 22, "D: Start of Date not found or wrong. Using d22"},
    {'E', 'e', &Settings::DescPos, true, 32,
     "E: Start of Description not found or wrong. Using e32"},
    {'T', 't', &Settings::DateType, false, 0, "T: Type of Date wrong. Using t0 (European date)"},
    {'A', 'a', &Settings::DaysBack, false, 30, "A: Number of Days wrong. Using a30"},
};

constexpr std::string_view kHeading = "Error parsing command line:";

// Options begin with the fourth parameter (after Path, Mask and Name).
constexpr std::size_t kFirstOption = 3;
// The value is at most characters 2 to 81 of the parameter.
constexpr int16_t kValueStart = 2;
constexpr int16_t kValueLength = 80;

// The option a parameter's first character selects; kLetterCount for none.
std::size_t Select(char first) {
  for (std::size_t i = 0; i < kLetterCount; ++i) {
    if (first == kOptions[i].upper || first == kOptions[i].lower) return i;
  }
  return kLetterCount;
}

// The low 16 bits of `value` as a signed number.
int16_t Low16(int32_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu));
}

// `a - b` in signed 16-bit arithmetic (wrapping).
int16_t Subtract16(int16_t a, int16_t b) {
  return Low16(static_cast<int32_t>(a) - static_cast<int32_t>(b));
}

// How many characters the size field takes: up to the nearest of the name
// and date columns that lies right of it (a column equal to the size column
// does not), else up to the description. Nearness is by column, the width in
// wrapping 16-bit arithmetic.
int16_t SizeWidth(const Settings& s) {
  const int16_t candidates[] = {s.NamePos, s.DatePos};
  int16_t end = s.DescPos;
  bool bounded = false;
  for (const int16_t column : candidates) {
    if (column > s.SizePos && (!bounded || column < end)) {
      end = column;
      bounded = true;
    }
  }
  return Subtract16(end, s.SizePos);
}

// Reads the options into `*settings`; `wrong` gets the letters that are
// missing or unreadable.
void ReadOptions(std::span<const std::string_view> parameters, Settings* settings,
                 bool (&wrong)[kLetterCount]) {
  for (std::size_t i = 0; i < kLetterCount; ++i) wrong[i] = kOptions[i].starts_wrong;

  for (std::size_t p = kFirstOption; p < parameters.size(); ++p) {
    const Text255 parameter(parameters[p]);
    if (parameter.empty()) continue;
    const std::size_t letter = Select(parameter.at(1));
    if (letter == kLetterCount) continue;
    bool failed = false;
    const int32_t value =
        ParseNumber(CopyPart(parameter.view(), kValueStart, kValueLength), &failed);
    settings->*kOptions[letter].field = Low16(value);
    wrong[letter] = failed;
  }
}

}  // namespace

std::size_t WrongOptionLines(std::span<const std::string_view> parameters,
                             std::string_view (&lines)[kMaxOptionLines]) {
  Settings settings;
  bool wrong[kLetterCount];
  ReadOptions(parameters, &settings, wrong);
  std::size_t count = 0;
  for (std::size_t i = 0; i < kLetterCount; ++i) {
    if (!wrong[i]) continue;
    if (count == 0) lines[count++] = kHeading;
    lines[count++] = kOptions[i].message;
  }
  return count;
}

Status ParseOptions(std::span<const std::string_view> parameters, Console& console,
                    Settings* settings) {
  bool wrong[kLetterCount];
  ReadOptions(parameters, settings, wrong);

  bool any_wrong = false;
  for (bool w : wrong) any_wrong = any_wrong || w;
  if (any_wrong) VX_RETURN_IF_ERROR(console.WriteLine(kHeading));
  for (std::size_t i = 0; i < kLetterCount; ++i) {
    if (!wrong[i]) continue;
    VX_RETURN_IF_ERROR(console.WriteLine(kOptions[i].message));
    settings->*kOptions[i].field = kOptions[i].fallback;
  }

  settings->SizeWidth = SizeWidth(*settings);
  return Status::Ok();
}

}  // namespace veldrix
