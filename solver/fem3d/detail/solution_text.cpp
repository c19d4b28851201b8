// Entry-line scanning of the solution and result texts. A section holds
// millions of entries: lines come from getline's one growing buffer, the
// words of a line go into one reused vector, and numbers are parsed by
// from_chars (correctly rounded, as strtod) with strtod for any other token.
#include "detail/solution_text.h"

#include "yException3D.h"

#include "detail/mesh_text.h"

#include <sys/types.h>

#include <charconv>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

namespace voluna::detail {

namespace {

constexpr std::size_t kMaxToken = 63;

// Lines of an open file through getline(3): any length, embedded NULs
// kept, the file left positioned after the line returned.
class LineReader {
public:
    explicit LineReader(FILE* file) : file_(file) {}
    ~LineReader() { std::free(buffer_); }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line without its "\n"; false at the end of the file.
    bool next(std::string_view& line)
    {
        const ssize_t n = ::getline(&buffer_, &capacity_, file_);
        if (n < 0)
            return false;
        const std::size_t length = static_cast<std::size_t>(n);
        line = std::string_view(buffer_,
                                length > 0 && buffer_[length - 1] == '\n' ? length - 1 : length);
        return true;
    }

private:
    FILE* file_;
    char* buffer_ = nullptr;
    std::size_t capacity_ = 0;
};

// Splits a line into words at blanks, with "(" and ")" as words of their
// own and "\" dropped.
void entry_words(std::string_view line, std::vector<std::string_view>& words)
{
    words.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (is_blank(c) || c == '\\') {
            ++i;
            continue;
        }
        if (c == '(' || c == ')') {
            words.push_back(line.substr(i, 1));
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < line.size() && !is_blank(line[i]) && line[i] != '\\' && line[i] != '(' &&
               line[i] != ')')
            ++i;
        words.push_back(line.substr(start, i - start));
    }
}

// A token from_chars reads exactly as strtod does: a decimal number without
// a leading "+" (no hexadecimal, infinity or NaN spellings).
bool plain_decimal(std::string_view word)
{
    if (word.empty() || word.front() == '+')
        return false;
    for (const char c : word)
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+'))
            return false;
    return true;
}

double token_value(std::string_view word, int line_number)
{
    if (word.size() > kMaxToken)
        solution_fail(kMalformedCode, "solution line %d: number token longer than %zu characters",
                      line_number, kMaxToken);
    double value = 0.0;
    if (plain_decimal(word)) {
        const char* const end = word.data() + word.size();
        const auto [stop, error] = std::from_chars(word.data(), end, value);
        // Out of range (strtod's infinity or denormal) or a partial number
        // go to strtod.
        if (error == std::errc() && stop == end)
            return value;
    }
    char text[kMaxToken + 1];
    std::memcpy(text, word.data(), word.size());
    text[word.size()] = '\0';
    return std::strtod(text, nullptr); // an unreadable token reads as 0
}

// The entries of one line; false when the line ends the section.
bool scan_line(std::string_view line, int line_number, EntryForm form, const EntrySink& sink,
               std::vector<std::string_view>& words)
{
    entry_words(line, words);
    const std::size_t per_entry = 1 + form.n_values + (form.parenthesised ? 2 : 0);
    std::size_t w = 0;
    for (; w + per_entry <= words.size(); w += per_entry) {
        int id = 0;
        if (!leading_integer(words[w], id) || words[w].front() == '{')
            break;
        std::size_t v = w + 1;
        if (form.parenthesised && words[v++] != "(")
            break;
        double values[8];
        for (int k = 0; k < form.n_values; ++k)
            values[k] = token_value(words[v++], line_number);
        if (form.parenthesised && words[v] != ")")
            break;
        sink(id, values);
    }
    if (w != words.size())
        solution_fail(kMalformedCode, "solution line %d: malformed entry \"%.60s\"", line_number,
                      std::string(words[w]).c_str());
    return line.find('\\') != std::string_view::npos;
}

} // namespace

void solution_fail(int code, const char* format, ...)
{
    char text[256] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    throw yException3D(kSolutionFileType, code, "%s", text);
}

void read_section(FILE* file, EntryForm form, const EntrySink& sink)
{
    LineReader lines(file);
    std::string_view line;
    std::vector<std::string_view> words;
    int line_number = 0;
    while (lines.next(line))
        if (!scan_line(line, ++line_number, form, sink, words))
            return;
}

void read_solution_file(FILE* file, const std::vector<SectionSpec>& sections)
{
    LineReader lines(file);
    std::string_view line;
    std::vector<std::string_view> words_of_line;
    int line_number = 0;
    while (lines.next(line)) {
        ++line_number;
        Words words(line);
        std::string_view first;
        if (!words.next(first))
            continue;
        const SectionSpec* chosen = nullptr;
        for (const SectionSpec& s : sections) {
            const std::string_view keyword(s.keyword);
            const bool match = s.compare == 0
                                   ? first == keyword
                                   : first.substr(0, s.compare) == keyword.substr(0, s.compare);
            if (match) {
                chosen = &s;
                break;
            }
        }
        if (chosen == nullptr)
            continue;
        if (chosen->start)
            chosen->start();
        while (lines.next(line))
            if (!scan_line(line, ++line_number, chosen->form, chosen->sink, words_of_line))
                break;
    }
}

} // namespace voluna::detail
