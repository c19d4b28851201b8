// Reader of the solvers' text tables. The file is checked by counts only:
// the column count of line 2 must match the names of line 1, every row must
// hold that many numbers, and the file must end right after the last row.
#include "KORTable.h"

#include "detail/text_tokens.h"

#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

constexpr const char* kFormatWrong = "Format is wrong!";

int format_wrong()
{
    std::fputs(kFormatWrong, stdout);
    return 1;
}

char* copy_text(const char* text)
{
    if (text == nullptr)
        return nullptr;
    char* copy = new char[std::strlen(text) + 1];
    std::strcpy(copy, text);
    return copy;
}

} // namespace

KORTable::KORTable() : name_text(nullptr), nrows(0), ncols(0) {}

// The name is copied, not shared, so that both tables may release theirs.
KORTable::KORTable(const KORTable& other)
    : name_text(copy_text(other.name_text)), nrows(other.nrows), ncols(other.ncols),
      col_names(other.col_names), table_rows(other.table_rows)
{
}

KORTable& KORTable::operator=(const KORTable& other)
{
    if (this == &other)
        return *this;
    char* const name_copy = copy_text(other.name_text);
    delete[] name_text;
    name_text = name_copy;
    nrows = other.nrows;
    ncols = other.ncols;
    col_names = other.col_names;
    table_rows = other.table_rows;
    return *this;
}

KORTable::~KORTable()
{
    delete[] name_text;
}

int KORTable::load_file(const char* path)
{
    if (path == nullptr)
        return 1;
    std::ifstream file(path);
    if (!file.is_open())
        return 1;

    long long lines_read = 0;
    std::string line;
    while (std::getline(file, line)) {
        ++lines_read;
        if (lines_read == 1) {
            simple_tokenizer_string(line, col_names);
            ncols = static_cast<int>(col_names.size());
        } else if (lines_read == 2) {
            std::vector<int> counts;
            simple_tokenizer_int(line, counts);
            if (counts.size() != 2)
                return format_wrong();
            nrows = counts[0];
            if (counts[1] != ncols)
                return format_wrong();
        } else {
            std::vector<double> values;
            simple_tokenizer_double(line, values);
            if (values.size() != static_cast<std::size_t>(ncols))
                return format_wrong();
            table_rows.push_back(std::move(values));
        }
    }
    if (lines_read != static_cast<long long>(nrows) + 2)
        return format_wrong();
    return 0;
}

int KORTable::row()
{
    return nrows;
}

int KORTable::col()
{
    return ncols;
}

char* KORTable::name()
{
    return name_text;
}

// Out-of-range rows get a shared empty vector, emptied again on every such
// call so that a caller's writes to it never show up as row data.
std::vector<double>& KORTable::row_values(int i)
{
    if (i >= 0 && static_cast<std::size_t>(i) < table_rows.size())
        return table_rows[static_cast<std::size_t>(i)];
    static std::vector<double> no_row;
    no_row.clear();
    return no_row;
}

void KORTable::simple_tokenizer_string(std::string line, std::vector<std::string>& out)
{
    numora_detail::for_each_token(line, [&](std::string_view t) { out.emplace_back(t); });
}

void KORTable::simple_tokenizer_int(std::string line, std::vector<int>& out)
{
    numora_detail::for_each_token(line, [&](std::string_view t) {
        out.push_back(numora_detail::token_to_int(std::string(t)));
    });
}

void KORTable::simple_tokenizer_double(std::string line, std::vector<double>& out)
{
    numora_detail::for_each_token(line, [&](std::string_view t) {
        out.push_back(numora_detail::token_to_double(std::string(t)));
    });
}
