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
// counts as absent. Names on drive C: are found regardless of letter case, as
// Windows finds them.
bool path_exists(const Path& path);

// True when the path's attributes (links followed) mark a directory; names
// found as path_exists finds them.
bool is_directory(const Path& path);

// True when the system does not take `part`, one name of a path, as a plain
// file or folder in its folder: on Windows a device name (CON, PRN, AUX, NUL,
// COM0-COM9, LPT0-LPT9, with or without an extension, any letter case) and a
// name holding a colon, which names a stream of another file. Never here.
bool is_reserved_name(std::string_view part);

// Maps one of the fixed Windows paths the program names ("C:\Program Files\Adobe",
// "C:\Temp") onto this machine. On Windows it is the path itself; here it names
// the folders found below the drive root whatever their letter case, as
// Windows would find them.
Path fixed_windows_path(std::string_view windows_path);

// The file a path text names when that text may be a Windows path, as the
// registry and detection give them. On Windows the path itself; here a path on
// drive C: ("C:\..." or "C:/...") lands below the drive root as
// fixed_windows_path puts it, names matched regardless of letter case, and any
// other text is taken as it is.
Path local_path(std::string_view text);

}  // namespace brelvix::platform
