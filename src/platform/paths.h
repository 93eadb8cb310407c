#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brelvix::platform {

using Path = std::filesystem::path;

// The platform's path separator: '\\' on Windows, '/' here.
char path_separator();

// Joins a relative piece to a folder: one separator is put between them
// unless the folder is empty or already ends with a separator. The piece
// keeps its own characters (forward slashes inside it stay).
Path join(const Path& folder, std::string_view piece);

// Joins a relative Windows path, in which both backslash and slash separate folders,
// to a folder as join() does. On Windows the piece stays as it is; here its
// backslashes become slashes, so that it names the same folders.
Path join_windows_relative(const Path& folder, std::string_view piece);

// A path as UTF-8 text; invalid sequences (unpaired surrogates on Windows)
// become U+FFFD.
std::string path_to_text(const Path& path);

// A path from UTF-8 text.
Path path_from_text(std::string_view text);

// True when the path's attributes can be read, links followed; any failure
// counts as absent.
bool path_exists(const Path& path);

// True when the path's attributes (links followed) mark a directory.
bool is_directory(const Path& path);

// Maps one of the fixed Windows paths the program names ("C:\Program Files\Adobe",
// "C:\Temp") onto this machine. On Windows it is the path itself.
Path fixed_windows_path(std::string_view windows_path);

// The file a path text names when that text may be a Windows path, as the
// registry and detection give them. On Windows the path itself; here a path on
// drive C: ("C:\..." or "C:/...") lands below the drive root as
// fixed_windows_path puts it, and any other text is taken as it is.
Path local_path(std::string_view text);

}  // namespace brelvix::platform
