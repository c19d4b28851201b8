// Line and word scanning of the reader's text formats, over a text in
// memory so that a large mesh is parsed without a library call per line.
#include "text_lines.h"

#include "yException2D_Parse.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>

namespace planix_detail {

void parse_fail(int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The measuring pass uses up the list it is given, so it runs on a copy and args stays fresh
    // for the pass that writes.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // The measured length leaves out the terminator, hence the + 1; an empty or failed format
    // leaves a single zero and so an empty message.
    std::vector<char> text(n > 0 ? static_cast<std::size_t>(n) + 1 : 1, '\0');
    if (n > 0)
        std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    throw yException2D_Parse(code, std::string(text.data()));
}

bool read_whole_line(FILE* file, std::string& line)
{
    line.clear();
    char chunk[4096];
    while (std::fgets(chunk, sizeof chunk, file)) {
        const std::size_t n = std::strlen(chunk);
        // A chunk without a newline is a piece of a longer line: 5000 characters arrive as 4095,
        // then 905 and the newline that ends the loop.
        if (n > 0 && chunk[n - 1] == '\n') {
            line.append(chunk, n - 1);
            return true;
        }
        line.append(chunk, n);
    }
    return !line.empty();
}

std::string read_rest(FILE* file)
{
    std::string text;
    if (!file)
        return text;
    // One allocation of the size left when the file is a regular file.
    const long at = std::ftell(file);
    // A stream that cannot seek, such as a pipe, skips the reservation, and the loop below grows
    // the string instead.
    if (at >= 0 && std::fseek(file, 0, SEEK_END) == 0) {
        const long end = std::ftell(file);
        std::fseek(file, at, SEEK_SET);
        if (end > at)
            text.reserve(static_cast<std::size_t>(end - at));
    }
    char chunk[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    return text;
}

FileText::FileText(FILE* file)
{
    if (!file)
        return;
    struct stat info {};
    const long at = std::ftell(file);
    if (at >= 0 && ::fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_size > at) {
        const auto size = static_cast<std::size_t>(info.st_size);
        // A map offset must be a multiple of the page size, so the file is mapped from its start
        // and the view begins at the stream position; map_ keeps the base address that munmap
        // needs.
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fileno(file), 0);
        if (map != MAP_FAILED) {
            ::madvise(map, size, MADV_SEQUENTIAL);
            map_ = map;
            map_size_ = size;
            view_ = std::string_view(static_cast<const char*>(map) + at,
                                     size - static_cast<std::size_t>(at));
            std::fseek(file, 0, SEEK_END);
            return;
        }
    }
    copy_ = read_rest(file);
    // The view points into this object's own string, so a member-wise copy would refer to the
    // source's buffer.
    view_ = copy_;
}

FileText::~FileText()
{
    if (map_)
        ::munmap(map_, map_size_);
}

TextLines::TextLines(std::string_view text, bool skip_comments, std::size_t max_chars)
    : text_(text), skip_comments_(skip_comments), max_chars_(max_chars)
{
}

bool TextLines::next(std::string_view& line)
{
    while (pos_ < text_.size()) {
        const std::size_t end = text_.find('\n', pos_);
        const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
        std::string_view candidate = text_.substr(pos_, stop - pos_);
        // Stepping past a final newline reaches the size, so "a\nb\n" gives two lines and no empty
        // third.
        pos_ = stop == text_.size() ? stop : stop + 1;
        // Counted before the comment check, so skipped lines keep the numbers equal to those in
        // the text.
        ++line_number_;
        if (!candidate.empty() && candidate.back() == '\r')
            candidate.remove_suffix(1);
        if (candidate.size() > max_chars_)
            parse_fail(kLineTooLongCode,
                       "line %d holds %zu characters, more than the %zu a line may hold",
                       line_number_, candidate.size(), max_chars_);
        if (skip_comments_ && !candidate.empty() && candidate.front() == ';')
            continue;
        line = candidate;
        return true;
    }
    return false;
}

void Words::skip_lone_brace()
{
    // Only a separate brace is consumed; for "{5" the position goes back and integer() reads the
    // word whole.
    const std::size_t saved = pos_;
    std::string_view word;
    if (!next(word) || word != "{")
        pos_ = saved;
}

void Words::fail_integer(const char* what, std::string_view word) const
{
    if (word.empty())
        parse_fail(kMissingIntegerCode, "get_integer error! No input read. (%s on line %d)", what,
                   line_number_);
    parse_fail(kMissingIntegerCode, "%s on line %d is not an integer: \"%.*s\"", what, line_number_,
               static_cast<int>(word.size()), word.data());
}

double Words::number(const char* what)
{
    std::string_view word;
    if (!next(word))
        parse_fail(kMissingDoubleCode, "get_double error! No input read. (%s on line %d)", what,
                   line_number_);
    double value = 0.0;
    if (!leading_number(word, value))
        parse_fail(kMissingDoubleCode, "%s on line %d is not a finite number: \"%.*s\"", what,
                   line_number_, static_cast<int>(word.size()), word.data());
    return value;
}

bool leading_number(std::string_view word, double& value)
{
    // from_chars takes no leading plus. It stops at the first character outside the number, so
    // "+1.5}" gives 1.5, while an overflow such as 1e999 sets error and "inf" fails the isfinite
    // test.
    if (!word.empty() && word.front() == '+')
        word.remove_prefix(1);
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return error == std::errc() && end != word.data() && std::isfinite(value);
}

} // namespace planix_detail
