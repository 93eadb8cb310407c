// Detection's readers of numbers and years, held to what their headers say.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include "detection/detect.h"
#include "detection/number_text.h"
#include "fuzz_support.h"

namespace detection = brelvix::detection;

namespace {

void check_unsigned(std::string_view text) {
  auto value = detection::read_unsigned(text);
  // Only one leading plus is removed. "+42" must read as 42, while "-5", "+" and "" must not read.
  std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
  bool well_formed =
      !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  std::string s(digits);
  // strtoull stops at its largest value on overflow, which is out of range too.
  bool fits = well_formed && std::strtoull(s.c_str(), nullptr, 10) <= UINT32_MAX;
  if (value.has_value() != fits) fuzz::finding("read_unsigned disagrees on whether a number reads");
  // finding aborts, so getting here with a value means the digits were well formed and fit.
  if (value && *value != std::strtoull(s.c_str(), nullptr, 10)) {
    fuzz::finding("read_unsigned read another value");
  }
}

void check_floating(std::string_view text) {
  // Texts such as "1.", ".5", "-2e10" and a signed inf, infinity or nan in any case must read.
  static const std::regex number(R"([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)");
  static const std::regex words(R"([+-]?(inf|infinity|nan))", std::regex::icase);
  if (text.size() > 128) return;
  std::string s(text);
  bool well_formed = std::regex_match(s, number) || std::regex_match(s, words);
  auto value = detection::read_floating(text);
  if (value.has_value() != well_formed) {
    fuzz::finding("read_floating disagrees on whether a number reads");
  }
  if (!value) return;
  double expected = std::strtod(s.c_str(), nullptr);
  // NaN never equals itself, so an expected NaN only needs a NaN result. Any other value,
  // including infinity from "1e999", must match strtod exactly.
  if (std::isnan(expected) ? !std::isnan(*value) : *value != expected) {
    fuzz::finding("read_floating read another value");
  }
}

void check_years(std::string_view text) {
  std::optional<std::string> year = detection::year_from_text(text);
  // Scanning down from 2030, the first year found is the latest one present and must be the
  // result: "2019 and 2024" gives "2024".
  for (int y = 2030; y >= 2018; --y) {
    std::string digits = std::to_string(y);
    if (text.find(digits) != std::string_view::npos) {
      if (year != digits) fuzz::finding("year_from_text missed the latest year in the text");
      break;
    }
    if (year == digits) fuzz::finding("year_from_text gave a year the text lacks");
  }
  // Also catches results the loop never names, such as "2017".
  if (year && (year->size() != 4 || *year < "2018" || *year > "2030")) {
    fuzz::finding("year_from_text gave a year out of its range");
  }
  std::string from_version = detection::year_from_version(text);
  // With no dot, the whole text is read as the major number. "27.3" gives 2021 + 2 = "2023", and a
  // major outside 25 to 30 gives "unknown".
  auto major = detection::read_unsigned(text.substr(0, text.find('.')));
  std::string expected = major && *major >= 25 && *major <= 30
                             ? std::to_string(2021 + (*major - 25))
                             : std::string("unknown");
  if (from_version != expected) fuzz::finding("year_from_version gave another year");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  check_unsigned(text);
  check_floating(text);
  check_years(text);
  return 0;
}
