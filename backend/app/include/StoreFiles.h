// Shared pieces of the project store: the store's error values, the rules
// for ids and file names that become path parts, and the JSON document
// reader and writer (atomic replace: temporary file, fsync, rename).
#pragma once

#include "Error.h"
#include "JsonValue.h"
#include "Reader.h"
#include "Rfc3339.h"
#include "TimeSource.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kor::app {

// A missing project, document or file ("file does not exist"), wrapped with
// the path where it was met. Tested with is(), never by text.
const Error& errNotExist();
// An unsafe id or file name in an operation that writes ("invalid argument").
const Error& errInvalidArgument();
const Error& errProjectAuthoringVersionConflict();
const Error& errSelectSimulation();

// Not empty; only Unicode letters, decimal digits, "-" and "_" (UTF-8; an
// invalid byte fails). Ids that become path parts must pass it.
bool isSafeStoreID(std::string_view id);
// Not empty, not "." or ".."; letters, decimal digits, "-", "." and "_".
bool isSafeFileName(std::string_view name);
// A cleaned relative path with "/" separators whose every element is a safe
// file name; nullopt when it escapes, is absolute or holds anything else.
std::optional<std::string> safeRelativeFilePath(std::string_view path);

// Reads a whole file. A missing file gives an error that is errNotExist.
Result<std::string> readFileBytes(const std::string& path);
// Reads and parses a JSON document; a leading UTF-8 byte-order mark is skipped.
Result<json::Value> readJSONFile(const std::string& path);
// Creates the folder and its parents, then replaces the file atomically
// with the compact JSON of value and a newline.
Error writeJSONFile(const std::string& path, const json::Value& value);
// The same for raw bytes.
Error writeFileAtomic(const std::string& path, std::string_view bytes);
// Pulls bytes into buf: > 0 read, 0 at the end, < 0 on failure.
using ByteReader = std::function<long(char* buf, std::size_t n)>;
// Copies the stream into a temporary file beside path and replaces path
// with it; the bytes copied. On any failure the target keeps its content
// and the bytes copied so far come with the error.
Result<std::int64_t> writeFileAtomicReader(const std::string& path, const ByteReader& read);
// Refuses a path whose last element is a symbolic link ("path must not be
// a symbolic link"): a file written to a path the user names replaces what
// is there and never writes through a link. A missing path passes.
Error refuseLinkedPath(const std::string& path);
// Renames from over to, retrying up to 50 times 5 ms apart (on time) while
// the rename is refused as busy or denied (the Linux forms of access
// denied); other failures return at once.
Error renameFileRetry(const std::string& from, const std::string& to,
                      const TimeSource& time = system_time());

// Store times: RFC 3339 in UTC; the zero time (a default SysTime) is written
// as "0001-01-01T00:00:00Z" and read back as zero.
std::string formatStoreTime(SysTime t);
Result<SysTime> parseStoreTime(std::string_view text);
SysTime nowUTC();
// The store's wall clock for expiry: nowUTC in the program, one that moves
// on command in tests.
using StoreClock = std::function<SysTime()>;

} // namespace kor::app
