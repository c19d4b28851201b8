// Regions of the 2-D geometry model: sets of faces. Only the connectivity
// test is decided; the other queries answer empty.
#include "geo2d_Region.h"

#include "geo2d_Face.h"

#include <algorithm>
#include <unordered_set>

namespace {
bool share_an_edge(const geo2d_Face& f, const geo2d_Face& g)
{
    const std::unordered_set<const geo2d_Edge*> own(f.edges.begin(), f.edges.end());
    return std::any_of(g.edges.begin(), g.edges.end(),
                       [&own](const geo2d_Edge* e) { return e && own.count(e) != 0; });
}
} // namespace

bool geo2d_Region::is_simply_connected()
{
    // Grow the piece that holds face 0 through shared edges until it stops.
    const std::size_t n = faces.size();
    if (n <= 1)
        return true;
    std::vector<bool> reached(n, false);
    std::vector<std::size_t> front{0};
    reached[0] = true;
    while (!front.empty()) {
        const std::size_t i = front.back();
        front.pop_back();
        for (std::size_t j = 0; j < n; ++j)
            if (!reached[j] && faces[i] && faces[j] && share_an_edge(*faces[i], *faces[j])) {
                reached[j] = true;
                front.push_back(j);
            }
    }
    return std::all_of(reached.begin(), reached.end(), [](bool r) { return r; });
}

bool geo2d_Region::is_inside(fem_Point2*)
{
    return false;
}

std::vector<geo2d_Edge*> geo2d_Region::get_boundary_edges()
{
    return {};
}

void geo2d_Region::get_combined_edge_loops(std::vector<geo2d_EdgeLoop>&) {}
