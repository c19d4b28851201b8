// The rows of a printed table (fem_Table_Multicol::print and its kind):
// the lines after the label and count lines, as numbers.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace table_text {

// The numbers of each line after the first skipped ones (empty lines left out).
inline std::vector<std::vector<double>> number_rows(const std::string& text, int skipped)
{
    std::istringstream in(text);
    std::string line;
    for (int i = 0; i < skipped; ++i)
        std::getline(in, line);
    std::vector<std::vector<double>> rows;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<double> row;
        for (double v; words >> v;)
            row.push_back(v);
        if (!row.empty())
            rows.push_back(row);
    }
    return rows;
}

inline std::vector<std::vector<double>> table_rows(const std::string& text)
{
    return number_rows(text, 2);
}

} // namespace table_text
