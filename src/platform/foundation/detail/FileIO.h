// Inside the foundation library: whole-file reads and writes on POSIX calls, and the platform's
// file errors, shared by the file manager, the file forms of data, strings and collections, and
// the user defaults.
#pragma once

#include "platform/runtime/Ref.h"

#include <optional>
#include <string>
#include <string_view>

class NSError;
class NSString;

namespace rt::detail {

// 0 on success, else the errno of the failure. The atomic form writes a temporary file beside
// the target (same folder, mode 0644 less the umask), flushes it to the disk, renames it over
// the target and flushes the folder; whatever fails, the target is as it was and no temporary
// file is left behind. The direct form truncates and writes the target in place.
int writeFileAtomically(const std::string& path, std::string_view bytes);
int writeFileDirectly(const std::string& path, std::string_view bytes);
// The atomic form's first half: a new file beside `path` under a name no file has yet
// ("<path>.tn-<random>", mode 0644 less the umask), written and flushed to the disk. 0 with its
// path in `made`, else the errno of the failure and no file left behind.
int writeTemporaryFile(const std::string& path, std::string_view bytes, std::string& made);

// The file system path a path string names; empty for none.
std::string pathOf(const NSString* path);

// The whole file, or nothing with the errno in `err`.
std::optional<std::string> readWholeFile(const std::string& path, int& err);

// The platform's error for a failed file operation (NSCocoaErrorDomain, with the POSIX error
// under NSUnderlyingErrorKey and the path under NSFilePathErrorKey).
enum class FileAction { Read, Write, Remove, Create, Move, Copy, List, Attributes };
Ref<NSError> fileError(int err, const std::string& path, FileAction action);

}  // namespace rt::detail
