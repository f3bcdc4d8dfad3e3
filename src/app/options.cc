#include "app/options.h"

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

}  // namespace

std::size_t WrongOptionLines(std::span<const std::string_view> parameters,
                             std::string_view (&lines)[kMaxOptionLines]) {
  bool wrong[kLetterCount];
  for (std::size_t i = 0; i < kLetterCount; ++i) wrong[i] = kOptions[i].starts_wrong;
  for (std::size_t p = kFirstOption; p < parameters.size(); ++p) {
    const Text255 parameter(parameters[p]);
    const std::size_t letter = parameter.empty() ? kLetterCount : Select(parameter.at(1));
    if (letter == kLetterCount) continue;
    bool failed = false;
    (void)ParseNumber(CopyPart(parameter.view(), kValueStart, kValueLength), &failed);
    wrong[letter] = failed;
  }
  std::size_t count = 0;
  for (std::size_t i = 0; i < kLetterCount; ++i) {
    if (!wrong[i]) continue;
    if (count == 0) lines[count++] = kHeading;
    lines[count++] = kOptions[i].message;
  }
  return count;
}

Status ParseOptions(std::span<const std::string_view> parameters, Console& console, Report& report,
                    Settings* settings) {
  bool wrong[kLetterCount];
  for (std::size_t i = 0; i < kLetterCount; ++i) wrong[i] = kOptions[i].starts_wrong;
  bool days_given = false;

  for (std::size_t p = kFirstOption; p < parameters.size(); ++p) {
    const Text255 parameter(parameters[p]);
    const std::size_t letter = parameter.empty() ? kLetterCount : Select(parameter.at(1));
    if (letter == kLetterCount) {
      report.NotAnOption(parameter.view());
      continue;
    }
    bool failed = false;
    const int32_t value =
        ParseNumber(CopyPart(parameter.view(), kValueStart, kValueLength), &failed);
    const int16_t kept = Low16(value);
    if (!failed && kept != value) {
      report.OptionReadAs(parameter.view(), kOptions[letter].upper, kept);
    }
    settings->*kOptions[letter].field = kept;
    wrong[letter] = failed;
    days_given = days_given || letter == kA;
  }

  // The defaults first, so that standard error tells of the values the run
  // uses, every line of it before the console's first: a console that
  // fails or a Ctrl-Break leaves none of them out.
  bool any_wrong = false;
  for (std::size_t i = 0; i < kLetterCount; ++i) {
    if (wrong[i]) settings->*kOptions[i].field = kOptions[i].fallback;
    any_wrong = any_wrong || wrong[i];
  }
  if (!days_given) {
    report.NoDaysOption();
  } else if (settings->DaysBack < 0) {
    report.DaysBackNegative();
  }
  if (settings->DateType != 0 && settings->DateType != 1) report.DateTypeUnknown();
  settings->SizeWidth = SizeWidth(*settings);

  if (any_wrong) VX_RETURN_IF_ERROR(console.WriteLine(kHeading));
  for (std::size_t i = 0; i < kLetterCount; ++i) {
    if (wrong[i]) VX_RETURN_IF_ERROR(console.WriteLine(kOptions[i].message));
  }
  return Status::Ok();
}

}  // namespace veldrix
