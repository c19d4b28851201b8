// The per-vertex size table of the mesher settings and the script writer:
// indexed by vertex tag, 0 meaning no size; a tag past the end grows it.
#pragma once

#include <utility>
#include <vector>

namespace shapel_detail {

// For each (0, tag) of points: the size becomes v where none was set, else
// the smaller of the two. Other dimensions and negative tags are skipped.
inline void set_smaller_sizes(std::vector<double>& sizes,
                              const std::vector<std::pair<int, int>>& points, double v)
{
    for (const auto& [dim, tag] : points) {
        if (dim != 0 || tag < 0)
            continue;
        const auto t = static_cast<std::size_t>(tag);
        if (t >= sizes.size())
            sizes.resize(t + 1, 0.0);
        sizes[t] = sizes[t] == 0.0 ? v : (v < sizes[t] ? v : sizes[t]);
    }
}

} // namespace shapel_detail
