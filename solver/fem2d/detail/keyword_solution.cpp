// Keyword solution files, read line by line with fgets.
#include "detail/keyword_solution.h"

#include "yException2D.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace planix::detail {
namespace {

constexpr int kExceptionType = 10; // input reading
constexpr int kExceptionCode = 2;
constexpr std::size_t kLineLimit = 1024; // line buffer, terminator included
constexpr std::size_t kTokenLimit = 64;  // token buffer, terminator included
constexpr char kSeparators[] = " \t\r\n\\";

[[noreturn]] void malformed(const char* what, int line, const char* reason)
{
    throw yException2D(kExceptionType, kExceptionCode, "%s, line %d: %s", what, line, reason);
}

// Whitespace-separated tokens of line; a backslash separates like a blank.
std::vector<std::string> tokens_of(char* line, const char* what, int line_no)
{
    std::vector<std::string> tokens;
    char* save = nullptr;
    // strtok_r writes terminators into line, so the caller's buffer is no longer whole afterwards;
    // the returned strings are copies and outlive it.
    for (char* tok = strtok_r(line, kSeparators, &save); tok;
         tok = strtok_r(nullptr, kSeparators, &save)) {
        if (std::strlen(tok) >= kTokenLimit)
            malformed(what, line_no, "token too long");
        tokens.emplace_back(tok);
    }
    return tokens;
}

// Reads one line into buffer; false at the end of the file.
bool next_line(std::FILE* file, char (&buffer)[kLineLimit], const char* what, int& line_no)
{
    if (!std::fgets(buffer, kLineLimit, file))
        return false;
    ++line_no;
    // A buffer without a newline was cut by the limit, unless the end of the file was reached: a
    // last line need not end in a newline.
    if (std::strchr(buffer, '\n') == nullptr && !std::feof(file))
        malformed(what, line_no, "line too long");
    return true;
}

const KeywordBlock* block_of(const std::string& token, const KeywordBlock* blocks, int n_blocks)
{
    // The first match in array order wins, so a keyword that is a prefix of another must come
    // after it when only leading characters are compared. With compared = 3 and keyword abc, the
    // token abcdef matches and ab does not.
    for (int b = 0; b < n_blocks; ++b) {
        const KeywordBlock& block = blocks[b];
        const bool match = block.compared == 0 ? token == block.keyword
                                               : token.compare(0, block.compared, block.keyword,
                                                               block.compared) == 0;
        if (match)
            return &block;
    }
    return nullptr;
}

// Stores the values of one block line; cursor is the position after the
// previous match.
void store_values(const std::vector<std::string>& tokens, const KeywordTarget& target, bool complex,
                  int& cursor)
{
    const std::size_t width = complex ? 3 : 2;
    for (std::size_t t = 0; t + width <= tokens.size(); t += width) {
        const int id = std::atoi(tokens[t].c_str());
        // The search only runs forward. With ids 3, 5, 8 and the cursor at 0, a value for 5 goes
        // to position 1 and moves the cursor to 2. A later value for 3 is then not found and
        // leaves the cursor at 2, so a following 8 is still stored.
        int pos = cursor;
        while (pos < target.count && target.ids[pos] != id)
            ++pos;
        if (pos == target.count)
            continue;
        if (target.real)
            target.real[pos] = std::strtod(tokens[t + 1].c_str(), nullptr);
        if (complex && target.imag)
            target.imag[pos] = std::strtod(tokens[t + 2].c_str(), nullptr);
        cursor = pos + 1;
    }
}

} // namespace

void read_keyword_solution(std::FILE* file, const char* what, const KeywordBlock* blocks,
                           int n_blocks, bool complex)
{
    if (file == nullptr)
        throw yException2D(kExceptionType, kExceptionCode, "%s: no open file", what);
    char line[kLineLimit];
    int line_no = 0;
    while (next_line(file, line, what, line_no)) {
        const std::vector<std::string> head = tokens_of(line, what, line_no);
        const KeywordBlock* block =
            head.empty() ? nullptr : block_of(head.front(), blocks, n_blocks);
        if (block == nullptr)
            continue;
        // The cursor starts afresh for each block but carries over its continuation lines, so ids
        // must keep the target's order through the whole block.
        int cursor = 0;
        // Starting with true means the line after the keyword line is read as values whether or
        // not the keyword line carries a backslash.
        bool more = true;
        while (more && next_line(file, line, what, line_no)) {
            // This test must come before tokens_of, which can overwrite the backslash with a
            // terminator.
            more = std::strchr(line, '\\') != nullptr;
            const std::vector<std::string> tokens = tokens_of(line, what, line_no);
            // The backslash is a separator and adds no token, so it does not upset the count. An
            // empty line has zero tokens, passes, stores nothing and ends the block.
            if (tokens.size() % (complex ? 3 : 2) != 0)
                malformed(what, line_no,
                          complex ? "values do not form id-real-imaginary triples"
                                  : "values do not form id-value pairs");
            store_values(tokens, block->target, complex, cursor);
        }
    }
}

} // namespace planix::detail
