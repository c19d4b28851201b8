// The coaxial-cable case of the magnetostatic benchmark: inner conductor of
// radius 1 mm carrying a uniform current density, outer radius 5 mm where
// A = 0, meshed in concentric rings of rings_per_mm rings per millimetre
// (about pi (5 rings_per_mm)^2 nodes: 43 gives about 146 000, 86 about
// 583 000), written as <folder>/output/Kor.prbmsh and Kor.json (unit the
// millimetre), and for the peer solvers as a gmsh mesh (bench/planix/peers).
#pragma once

#include "ms_problem_files.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace coax_case {

inline constexpr double kCurrentDensity = 1e6; // A/m^2

// Physical groups of the gmsh mesh: the two domains keep their ids, the
// outer rim's lines (where A = 0) are group kRimGroup.
inline constexpr int kRimGroup = 11;

inline ms_files::Mesh mesh(int rings_per_mm)
{
    return ms_files::coax(rings_per_mm, 5 * rings_per_mm, 1.0 / rings_per_mm);
}

// Writes the case; returns the problem base path <folder>/output/Kor.
inline std::string write(const std::filesystem::path& folder, int rings_per_mm)
{
    const std::filesystem::path output = folder / "output";
    std::filesystem::create_directories(output);
    const std::string base = (output / "Kor").string();
    ms_files::write_prbmsh(base + ".prbmsh", mesh(rings_per_mm));
    ms_files::write_text(base + ".json", ms_files::coax_json(kCurrentDensity));
    return base;
}

// The same mesh as a gmsh file (format 2.2, text), coordinates in
// millimetres as in the .prbmsh (FreeFem++ refuses elements below 1e-8 in
// its own unit): nodes in .prbmsh order (numbered from 1), the rim's lines,
// then the triangles with their domain as physical group.
inline void write_msh(const std::string& path, const ms_files::Mesh& m)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        throw std::runtime_error("cannot write " + path);
    std::fprintf(f, "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$Nodes\n%zu\n", m.nodes.size());
    for (std::size_t i = 0; i < m.nodes.size(); ++i)
        std::fprintf(f, "%zu %.17g %.17g 0\n", i + 1, m.nodes[i][0], m.nodes[i][1]);
    std::size_t rim = 0;
    for (const ms_files::Triangle& t : m.triangles)
        rim += t.ref[2] == ms_files::kOuterRim ? 1 : 0;
    std::fprintf(f, "$EndNodes\n$Elements\n%zu\n", rim + m.triangles.size());
    std::size_t number = 0;
    for (const ms_files::Triangle& t : m.triangles)
        if (t.ref[2] == ms_files::kOuterRim) // the side b-c
            std::fprintf(f, "%zu 1 2 %d %d %d %d\n", ++number, kRimGroup, kRimGroup, t.b + 1,
                         t.c + 1);
    for (const ms_files::Triangle& t : m.triangles)
        std::fprintf(f, "%zu 2 2 %d %d %d %d %d\n", ++number, t.domain, t.domain, t.a + 1, t.b + 1,
                     t.c + 1);
    const bool written = std::fprintf(f, "$EndElements\n") >= 0 && !std::ferror(f);
    if (std::fclose(f) != 0 || !written)
        throw std::runtime_error("cannot write " + path);
}

} // namespace coax_case
