// Entry-line scanning of the solution and result texts.
#include "detail/solution_text.h"

#include "yException3D.h"

#include "detail/mesh_text.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace voluna::detail {

namespace {

constexpr std::size_t kMaxToken = 63;


// Splits a line into words at blanks, with "(" and ")" as words of their
// own and "\" dropped.
std::vector<std::string_view> entry_words(std::string_view line)
{
    std::vector<std::string_view> words;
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
        while (i < line.size() && !is_blank(line[i]) && line[i] != '\\' && line[i] != '(' && line[i] != ')')
            ++i;
        words.push_back(line.substr(start, i - start));
    }
    return words;
}

double token_value(std::string_view word, int line_number)
{
    if (word.size() > kMaxToken)
        solution_fail(kMalformedCode, "solution line %d: number token longer than %zu characters", line_number,
                      kMaxToken);
    char text[kMaxToken + 1];
    std::memcpy(text, word.data(), word.size());
    text[word.size()] = '\0';
    return std::strtod(text, nullptr);  // an unreadable token reads as 0
}

// The entries of one line; false when the line ends the section.
bool scan_line(const std::string& line, int line_number, EntryForm form, const EntrySink& sink)
{
    const std::vector<std::string_view> words = entry_words(line);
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
    return line.find('\\') != std::string::npos;
}

}  // namespace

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
    std::string line;
    int line_number = 0;
    while (read_whole_line(file, line))
        if (!scan_line(line, ++line_number, form, sink))
            return;
}

void read_solution_file(FILE* file, const std::vector<SectionSpec>& sections)
{
    std::string line;
    int line_number = 0;
    while (read_whole_line(file, line)) {
        ++line_number;
        Words words(line);
        std::string_view first;
        if (!words.next(first))
            continue;
        const SectionSpec* chosen = nullptr;
        for (const SectionSpec& s : sections) {
            const std::string_view keyword(s.keyword);
            const bool match = s.compare == 0 ? first == keyword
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
        while (read_whole_line(file, line))
            if (!scan_line(line, ++line_number, chosen->form, chosen->sink))
                break;
    }
}

}  // namespace voluna::detail
