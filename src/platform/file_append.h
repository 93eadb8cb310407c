#pragma once

#include <string>
#include <string_view>

#include "platform/paths.h"
#include "platform/system_error.h"

namespace brelvix::platform {

// Opens the file for appending (created when missing, folders not created),
// writes all of `bytes` in one append request and closes it again. Every write
// lands at the file's current end, so concurrent appenders never mix lines.
OsResult<void> append_to_file(const Path& path, std::string_view bytes);

// The whole file, opened for reading while others may append to it.
OsResult<std::string> read_whole_file(const Path& path);

// Creates the file for writing, or truncates it when it exists, and closes it.
OsResult<void> create_or_truncate_file(const Path& path);

// The text of the failure "the content is not valid UTF-8", as the system words it.
inline constexpr const char* kInvalidUtf8Message = "stream did not contain valid UTF-8";

}  // namespace brelvix::platform
