#include "support/stand_in_program.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/sandbox.h"

namespace brelvix::testing {

namespace {

std::optional<std::vector<std::string>> nul_ended_texts(const std::string& bytes) {
  std::vector<std::string> texts;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find('\0', start);
    if (end == std::string::npos) return std::nullopt;
    texts.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return texts;
}

}  // namespace

std::optional<RecordedStart> wait_for_recorded_start(const platform::Path& record) {
  // A loaded machine may take a while to start a program.
  for (int i = 0; i < 1000; ++i) {
    std::error_code ec;
    if (std::filesystem::exists(record, ec)) {
      // Under Wine the file has once been seen but could not be opened yet
      // (the writer's rename still holding it, likely): try again.
      std::ifstream in(record, std::ios::binary);
      if (in) {
        std::optional<std::vector<std::string>> texts =
            nul_ended_texts(std::string(std::istreambuf_iterator<char>(in), {}));
        return texts ? parse_recorded_start(*texts) : std::nullopt;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

}  // namespace brelvix::testing
