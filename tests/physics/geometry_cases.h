// Readers that the remeshing cases share.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace runnex_test {

// The largest coordinate of a UNV file's nodes (its 2411 records).
inline double unv_reach(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::string line;
    bool nodes = false;
    double reach = 0.0;
    while (std::getline(in, line)) {
        if (line == "    -1") {
            nodes = false;
            continue;
        }
        if (line == "  2411") {
            nodes = true;
            continue;
        }
        std::istringstream words(line);
        double x = 0.0, y = 0.0, z = 0.0;
        if (nodes && line.find('E') != std::string::npos && words >> x >> y >> z)
            reach = std::max({reach, std::fabs(x), std::fabs(y), std::fabs(z)});
    }
    return reach;
}

// The torques a run printed, in order.
inline std::vector<double> printed_torques(const std::string& printed)
{
    std::vector<double> t;
    for (std::size_t at = printed.find(" torque = "); at != std::string::npos;
         at = printed.find(" torque = ", at + 1))
        t.push_back(std::stod(printed.substr(at + 10)));
    return t;
}

} // namespace runnex_test
