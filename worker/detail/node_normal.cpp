/*
 * Returns one unit normal per node, with node j at index j - 1. Stored normals are normalised
 * where usable; the other nodes take the normal of a triangle that touches them. The triangulation
 * must already carry normals.
 */
#include "detail/node_normal.h"

#include <cmath>

#include <gp.hxx>
#include <gp_Vec.hxx>

namespace formwright::detail {

std::vector<gp_Dir> nodeNormals(const Poly_Triangulation& triangulation)
{
    const int nodes = triangulation.NbNodes();
    std::vector<gp_Dir> normals;
    normals.reserve(static_cast<std::size_t>(nodes));
    // Stays empty until a bad normal turns up, so the usual case skips the triangle pass. The
    // extra element allows indexing by node number.
    std::vector<bool> degenerate;
    for (int j = 1; j <= nodes; ++j) {
        gp_Vec3f stored;
        triangulation.Normal(j, stored);
        const double length =
            std::sqrt(double(stored.x()) * stored.x() + double(stored.y()) * stored.y() +
                      double(stored.z()) * stored.z());
        if (length > gp::Resolution() && std::isfinite(length)) {
            normals.emplace_back(stored.x() / length, stored.y() / length, stored.z() / length);
            continue;
        }
        if (degenerate.empty())
            degenerate.assign(static_cast<std::size_t>(nodes) + 1, false);
        degenerate[static_cast<std::size_t>(j)] = true;
        // Holds the node's place in the list, and remains if no usable triangle touches it.
        normals.emplace_back(0.0, 0.0, 1.0);
    }
    if (degenerate.empty())
        return normals;

    for (int i = 1; i <= triangulation.NbTriangles(); ++i) {
        int n[3];
        triangulation.Triangle(i).Get(n[0], n[1], n[2]);
        const gp_Pnt a = triangulation.Node(n[0]);
        const gp_Vec cross =
            gp_Vec(a, triangulation.Node(n[1])).Crossed(gp_Vec(a, triangulation.Node(n[2])));
        const double magnitude = cross.Magnitude();
        // Written as a negation so that NaN is skipped too.
        if (!(magnitude > gp::Resolution()) || !std::isfinite(magnitude))
            continue;
        for (int node : n) {
            if (!degenerate[static_cast<std::size_t>(node)])
                continue;
            // The first usable triangle wins. Corners (0,0,0), (1,0,0), (0,1,0) give (0,0,1), so
            // the direction follows the corner order.
            normals[static_cast<std::size_t>(node - 1)] = gp_Dir(cross);
            degenerate[static_cast<std::size_t>(node)] = false;
        }
    }
    return normals;
}

} // namespace formwright::detail
