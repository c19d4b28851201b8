// Line and field scanning of the mesh text formats (.prbmsh, gmsh MSH 2),
// from a buffer in memory or from an open file read in blocks, and the
// number readers and writers they share. A line is handed out without its
// line feed (a carriage return before it stays: callers trim); a line
// longer than the reader's limit is an error, never a cut.
#pragma once

#include "Error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kor::msh2prbmsh::detail {

inline constexpr std::size_t kMaxLineBytes = std::size_t(16) << 20; // 16 MiB

class LineReader {
public:
    virtual ~LineReader() = default;
    // The next line without its "\n"; false at the end or after an error
    // (then err() is set). The view stays valid until the next call.
    virtual bool next(std::string_view& line) = 0;
    const Error& err() const { return err_; }

protected:
    Error err_;
};

// Lines of a text held by the caller.
std::unique_ptr<LineReader> memoryLines(std::string_view text, std::size_t maxLine = kMaxLineBytes);
// Lines of a file, read in 64 KiB blocks; the file is opened here and
// closed with the reader. An open failure is reported by the first next().
std::unique_ptr<LineReader> fileLines(const std::string& path, std::size_t maxLine = kMaxLineBytes);

inline bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
std::string_view trimSpace(std::string_view s);
// Splits at runs of white space into out (cleared first).
void splitFields(std::string_view line, std::vector<std::string_view>& out);

// A decimal integer with an optional sign that fits in 64 bits.
bool parseInt64(std::string_view s, std::int64_t& out);
// A floating-point number (decimal or hexadecimal, optional sign and
// exponent, "inf" and "nan" words); false for anything else and for a
// magnitude beyond the double range (an underflow reads as 0).
bool parseDouble(std::string_view s, double& out);
// The text of a number as Go's %q shows it, for messages.
std::string quote(std::string_view s);

// printf's "%*d" and "%.16e" without the format machinery.
void appendPadded(std::string& out, std::int64_t v, int width);
void appendInt(std::string& out, std::int64_t v);
void appendSci16(std::string& out, double x);

} // namespace kor::msh2prbmsh::detail
