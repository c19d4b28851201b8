// Preview files and the mesh summary of uploaded solver meshes.
#include "MeshViews.h"

#include "Read.h"

#include <gtest/gtest.h>

using namespace kor::app;

namespace {

// A unit square cut into two triangles. On each element line the number after the type is the
// domain, then come three node indices and three edge references. So the domains are 3 and 8, and
// the only non-zero edge reference is the 1 on the first triangle.
const char* kSquare =
    "Version  {2}\nNode  {4}\n0 0 0 0\n1 1 0 0\n2 1 1 0\n3 0 1 0\n\nElement  {2}\n"
    "0 TRI3LIN 3 0 1 2 1 0 0\n1 TRI3LIN 8 0 2 3 0 0 0\n";

} // namespace

TEST(MeshViews, PreviewFilesAndFailures)
{
    const PrbmshPreview ok = convertPrbmshToVTK(kSquare);
    EXPECT_EQ(ok.status, "done");
    EXPECT_FALSE(ok.err);
    EXPECT_EQ(ok.files.size(), 2u); // no edge view in 2-D
    EXPECT_TRUE(ok.files.count("mesh_boundary.vtk"));
    const PrbmshPreview bad = convertPrbmshToVTK("Node {0}\n");
    EXPECT_EQ(bad.status, "conversion_failed");
    EXPECT_EQ(bad.err.text(), "line 1: Node count must be positive");
    EXPECT_TRUE(bad.files.empty());
}

TEST(MeshViews, SummaryOfA2DMesh)
{
    const auto mesh = kor::msh2prbmsh::Read(kSquare);
    ASSERT_FALSE(mesh.err);
    EXPECT_EQ(
        simulationMeshInfo("square.prbmsh", "upload", "m-000001", mesh.value, 123),
        "{\"cell_types\":[\"Triangle\"],\"dimension\":2,\"domain_ids\":[3,8],\"facet_refs\":[1],"
        "\"file_name\":\"square.prbmsh\",\"file_size\":123,\"generation_id\":\"m-000001\",\"n_"
        "cells\":2,"
        "\"n_points\":4,\"n_surface_faces\":1,\"source_kind\":\"upload\"}");
}
