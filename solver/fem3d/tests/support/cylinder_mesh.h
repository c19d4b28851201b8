// A solid cylinder (0 <= r <= R, 0 <= z <= H) as a version-2 .prbmsh on
// an (r, phi, z) grid given by its node coordinates: the cells next to the
// axis are wedges (three tetrahedra about the shared axis node), the
// others are split into six tetrahedra along their rising diagonal, and
// phi closes conformingly. References: 1 on r = R, 2 on z = 0, 3 on z = H.
// The cell (i, j, k) (r, phi, z indices; i = 0 the wedges) takes the domain
// domain_of gives; face_ref may name an inner face of a cell: it returns a
// reference for the face of cell (i, j, k) at phi = phi_j (side 0) or
// phi = phi_(j+1) (side 1), or 0; ring_ref (when given) a reference for
// the faces on the inner ring r = r_i (i >= 1), or 0; ring_turn (when
// given) an angle (radians) by which the nodes of ring i >= 1 are turned
// about the axis; end_ref (when given) a reference for the end face of
// cell (i, j) on z = 0 (top 0) or z = H (top 1), or 0 for the end's own.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace voluna_test {

void write_cylinder_prbmsh(const std::string& path, const std::vector<double>& r,
                           const std::vector<double>& phi, const std::vector<double>& z,
                           const std::function<int(int, int, int)>& domain_of,
                           const std::function<int(int, int, int, int)>& face_ref,
                           const std::function<int(int)>& ring_ref = {},
                           const std::function<double(int)>& ring_turn = {},
                           const std::function<int(int, int, int)>& end_ref = {});

// The cylinder as a round wire in its coax: the cells i < wire_cells are
// domain 1, the others domain 2, and the wire's end faces take the
// references first_terminal (z = 0) and second_terminal (z = H).
void write_wire_prbmsh(const std::string& path, const std::vector<double>& r,
                       const std::vector<double>& phi, const std::vector<double>& z, int wire_cells,
                       int first_terminal, int second_terminal);

} // namespace voluna_test
