// Line and word scanning of the mesh text readers.
#include "detail/text_lines.h"

#include <charconv>
#include <cstdlib>

namespace gridova_detail {

// Splits text input into lines, lines into words and words into checked numbers. read_line fills
// the caller's string, a Words object walks through it, and next_int and next_double each use up
// one word even when its conversion fails. Words keeps just a view, so the string must outlive it
// unchanged.
bool read_line(FILE* file, std::string& line)
{
    line.clear();
    int c = 0;
    bool any = false;
    while ((c = getc_unlocked(file)) != EOF) {
        any = true;
        if (c == '\n')
            return true;
        line.push_back(static_cast<char>(c));
    }
    return any;
}

std::string_view Words::next()
{
    // Carriage return counts as blank, so lines ending in CR LF split like those ending in LF.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    std::size_t i = 0;
    while (i < rest_.size() && blank(rest_[i]))
        ++i;
    std::size_t j = i;
    while (j < rest_.size() && !blank(rest_[j]))
        ++j;
    const std::string_view word = rest_.substr(i, j - i);
    rest_.remove_prefix(j);
    return word;
}

bool parse_int(std::string_view word, long long& out)
{
    // from_chars rejects a leading plus sign, so it is dropped first.
    if (!word.empty() && word.front() == '+')
        word.remove_prefix(1);
    const char* end = word.data() + word.size();
    const auto [ptr, ec] = std::from_chars(word.data(), end, out);
    // Trailing characters as in 12x and values beyond long long fail.
    return ec == std::errc() && ptr == end && !word.empty();
}

bool Words::next_int(long long& out)
{
    return parse_int(next(), out);
}

// strtod accepts what the writers print (and D-less Fortran forms); the word
// must be consumed whole.
bool Words::next_double(double& out)
{
    const std::string word(next());
    if (word.empty())
        return false;
    char* end = nullptr;
    out = std::strtod(word.c_str(), &end);
    return end == word.c_str() + word.size();
}

} // namespace gridova_detail
