// The generated 2-D solver mesh of the backend benchmarks: a square of
// n x n cells split along their diagonals (2 n^2 triangles, domains 0 and 1,
// boundary references 1 to 4 on its sides), written once by the backend's
// own writer into the temporary folder; the caller removes the file.
#pragma once

#include "PrbmshFormat.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace kor::bench {

inline std::string write_square_mesh(int n, const std::string& tag)
{
    using namespace kor::msh2prbmsh;
    std::vector<node> nodes;
    const int side = n + 1;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            nodes.push_back({j * side + i, double(i) / n, double(j) / n, 0.0});
    std::vector<triElem> cells;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const std::int64_t a = j * side + i, b = a + 1, c = a + side + 1, d = a + side;
            const std::int64_t domain = i < n / 2 ? 0 : 1;
            cells.push_back({domain, {a, b, c}, {j == 0 ? 1 : 0, 0, i == n - 1 ? 2 : 0}});
            cells.push_back({domain, {a, c, d}, {0, i == 0 ? 4 : 0, j == n - 1 ? 3 : 0}});
        }
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("kor_bench_" + tag + "_" + std::to_string(::getpid()) + ".prbmsh"))
                                 .string();
    std::ofstream(path, std::ios::binary) << writePrbmsh2D(nodes, cells);
    return path;
}

} // namespace kor::bench
