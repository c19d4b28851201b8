// The benchmarks' work folder, box mesh file and standard-output guard.
#include "box_mesh.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace ombrelix_bench {

namespace fs = std::filesystem;

const fs::path& work_folder()
{
    static const fs::path folder = [] {
        fs::path p = fs::temp_directory_path() / ("bench_" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    // Registered once the folder exists, so that it runs before the folder's
    // own destruction (handlers run in the reverse order of registration).
    static const bool removed_at_exit = std::atexit([] { fs::remove_all(work_folder()); }) == 0;
    (void)removed_at_exit;
    return folder;
}

// Writes the box's version-2 text directly (Kuhn split along the main
// diagonal; boundary faces referenced 1..6 by side are left to the reader).
fs::path box_prbmsh(const fs::path& folder, int n)
{
    const fs::path path = folder / ("box" + std::to_string(n) + ".prbmsh");
    if (fs::exists(path))
        return path;
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    const int m = n + 1;
    std::fprintf(f, "Version  {2}\nNode  {%d}\n", m * m * m);
    int id = 0;
    for (int k = 0; k < m; ++k)
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < m; ++i)
                std::fprintf(f, "%8d %-25.16e %-25.16e %-25.16e\n", id++, double(i) / n,
                             double(j) / n, double(k) / n);
    std::fprintf(f, "\nElement  {%d}\n", 6 * n * n * n);
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    int e = 0;
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                for (const auto& o : orders) {
                    int c[3] = {i, j, k};
                    int v[4];
                    v[0] = c[0] + m * (c[1] + m * c[2]);
                    for (int s = 0; s < 3; ++s) {
                        ++c[o[s]];
                        v[s + 1] = c[0] + m * (c[1] + m * c[2]);
                    }
                    std::fprintf(f, "%8d TETLIN %8d %8d %8d %8d %8d 0 0 0 0 0 0 0 0 0 0\n", e++, 0,
                                 v[0], v[1], v[2], v[3]);
                }
    std::fclose(f);
    return path;
}

} // namespace ombrelix_bench
