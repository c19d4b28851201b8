// The value rows of a text table written by fem_Table_Multicol::print (the
// label line and the size line skipped). Header-only.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace table_file {

inline std::vector<std::vector<double>> rows(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    std::vector<std::vector<double>> rows;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::vector<double> row;
        double v;
        while (s >> v)
            row.push_back(v);
        if (!row.empty())
            rows.push_back(row);
    }
    return rows;
}

} // namespace table_file
