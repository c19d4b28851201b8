// Mesh input names and the domain-id readers.
#include "ProjectMeshInput.h"

#include <gtest/gtest.h>

using namespace kor::preprocess;
using Ints = std::vector<std::int64_t>;

// The rows cover both letter cases, views and previews that end in an accepted extension, and a
// dot that belongs to a folder.
TEST(ProjectMeshInput, Names)
{
    struct Case {
        const char* name;
        bool input;
    };
    const Case cases[] = {
        {"rotor.prbmsh", true},
        {"PART.STL", true},
        {"a.mphtxt", true},
        {"x.msh", true},
        {"MESH_BOUNDARY.VTK", false},
        {"mesh_result.vtk", false},
        {"m.vtp", false},
        {"m.vtk.kor_mesh.json", false},
        {"a_preview.vtk", false},
        {"table.txt", false},
        {"noextension", false},
        {"dir.vtk/file", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsProjectMeshInputFile(c.name), c.input);
    }
}

TEST(ProjectMeshInput, DomainIDs)
{
    // The Node rows have enough fields but come before Element, the "x" row has no number, "2
    // short" is too brief and 99 lies behind Edge. That leaves 8 and 3, returned ascending.
    const auto p = ExtractDomainIDsFromPrbmsh(
        "Version {2}\nNode {3}\n0 0 0 0\n1 1 0 0\n2 0 1 0\n\nElement {3}\n0 TRI3LIN 8 0 1 2 0 0 0\n"
        "1 TRI3LIN 3 0 1 2 0 0 0\n2 TRI3LIN x 0 1 2 0 0 0\n\n2 short\nEdge {1}\n0 SEG2LIN 99 0 "
        "1\n");
    ASSERT_FALSE(p.err);
    EXPECT_EQ(p.value, (Ints{3, 8}));
    // The 9 belongs to an array of another name and the 7 follows the next SCALARS line; only 5, 2
    // and 5 are collected.
    const auto v = ExtractDomainIDsFromVTK(
        "# vtk DataFile Version 3.0\nt\nASCII\nSCALARS facet_refs int 1\nLOOKUP_TABLE default\n9\n"
        "CELL_DATA 3\nSCALARS domainID int 1\nLOOKUP_TABLE default\n5\n2 5\n\nSCALARS other int "
        "1\n7\n");
    ASSERT_FALSE(v.err);
    EXPECT_EQ(v.value, (Ints{2, 5}));
    EXPECT_TRUE(ExtractDomainIDsFromVTK("no array\n").value.empty());
    EXPECT_EQ(UniqueSortedInts({5, 1, 5, -2}), (Ints{-2, 1, 5}));
}

TEST(ProjectMeshInput, DomainIDsReaderChosenByName)
{
    const std::string vtk = "SCALARS mask int 1\nLOOKUP_TABLE default\n4 4 1\n";
    const std::string prbmsh = "Element {1}\n0 TET4LIN 6 0 1 2 3\n";
    struct Case {
        const char* name;
        // A reference to the strings above, which outlive the table.
        const std::string& bytes;
        Ints ids;
        const char* error;
    } const cases[] = {
        {"mesh_result.VTK", vtk, {1, 4}, ""},
        {"a.vtu", vtk, {1, 4}, ""},
        {"Kor.PRBMSH", prbmsh, {6}, ""},
        {"model.msh", prbmsh, {}, "unsupported mesh source model.msh"},
    };
    // The ".msh" row carries the same bytes as the ".PRBMSH" row and still fails, since the reader
    // is picked by name and not by content.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = ExtractDomainIDsFromMeshBytes(c.name, c.bytes);
        EXPECT_EQ(got.err.text(), c.error);
        EXPECT_EQ(got.value, c.ids);
    }
}
