// Export of a built mesh: .prbmsh and UNV read back by the 3-D solver's
// reader with the same volume, the scale reaching the writers, the BDF
// written by gmsh from its companion UNV file, and the refusals.
#include "mesh_measures.h"
#include "meshing_fixture.h"
#include "yExceptionGeo.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Parser.h"
#include "gmsh_model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using namespace shapel_test;
namespace fs = std::filesystem;

namespace {

double volume_read_by_voluna(const std::string& path, bool unv)
{
    Fem3d_Mesh mesh;
    fem3d_Parser parser(nullptr, &mesh);
    quiet([&] {
        if (unv) {
            EXPECT_EQ(parser.read_unvmsh(path.c_str()), 0);
        } else if (FILE* f = std::fopen(path.c_str(), "r")) {
            parser.read_prbmsh(f, false);
            std::fclose(f);
        }
    });
    if (!mesh.elements)
        return 0.0;
    mesh.elements->calc_volume();
    double volume = 0.0;
    for (const fem3d_Element* e = mesh.elements->head; e; e = e->next)
        volume += e->volume;
    return volume;
}

int lines_starting(const std::string& path, const std::string& word)
{
    std::ifstream in(path);
    int n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.compare(0, word.size(), word) == 0;
    return n;
}

class MeshExport : public MeshingTest {
protected:
    void SetUp() override
    {
        MeshingTest::SetUp();
        dir_ = fs::path(testing::TempDir()) / ("shapel_export_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        boxes_ = import(fuse({makeBox(1, 1, 1), makeBox(2, 1, 1, 1, 0, 0)}), "boxes");
        build(boxes_, mesh_config("0.4", "0"));
    }
    void TearDown() override
    {
        fs::remove_all(dir_);
        MeshingTest::TearDown();
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    int bdf_code(GModel* m, const std::string& p)
    {
        int code = 0;
        quiet([&] {
            testing::internal::CaptureStderr();
            try {
                m->writeBDF(p, 1.0);
            } catch (const yExceptionGeo& e) {
                code = e.code;
            }
            stderr_ = testing::internal::GetCapturedStderr();
        });
        return code;
    }
    fs::path dir_;
    GModel* boxes_ = nullptr;
    std::string stderr_;
};

TEST_F(MeshExport, SolverMeshFilesReadBackWithTheVolume)
{
    // Two boxes of volume 1 and 2, planar faces: the tetrahedra fill them to rounding.
    int status = -1;
    quiet([&] { status = boxes_->writePrbmsh(path("boxes.prbmsh"), 1.0, true); });
    ASSERT_EQ(status, 0);
    EXPECT_NEAR(volume_read_by_voluna(path("boxes.prbmsh"), false), 3.0, 3e-12);
    quiet([&] { status = boxes_->writeUNV(path("boxes.unv"), 1.0); });
    ASSERT_EQ(status, 0);
    EXPECT_NEAR(volume_read_by_voluna(path("boxes.unv"), true), 3.0, 3e-12);
    quiet([&] { status = boxes_->writePrbmsh(path("milli.prbmsh"), 0.001, true); });
    ASSERT_EQ(status, 0);
    EXPECT_NEAR(volume_read_by_voluna(path("milli.prbmsh"), false), 3e-9, 3e-21); // scale cubed
    quiet([&] { status = boxes_->writeCOMSOLMesh(path("boxes.mphtxt"), 1.0); });
    EXPECT_EQ(status, 0);
    EXPECT_GT(fs::file_size(path("boxes.mphtxt")), 0u);
}

TEST_F(MeshExport, BdfHoldsOneGridPerNodeAndOneTetraPerBlock)
{
    ASSERT_EQ(bdf_code(boxes_, path("boxes.bdf")), 0) << stderr_;
    EXPECT_TRUE(fs::exists(path("boxes.unv")));
    EXPECT_EQ(lines_starting(path("boxes.bdf"), "GRID"), node_count(*boxes_->currentMesh));
    EXPECT_EQ(lines_starting(path("boxes.bdf"), "CTETRA"), boxes_->currentMesh->NbBlocks());
    EXPECT_FALSE(gridova_detail::gmsh_is_initialized());
}

TEST_F(MeshExport, WritersRefuseWhatTheyCannotWrite)
{
    struct Case {
        const char* name;
        int status;
    };
    const Case notBdf[] = {{"upper.BDF", 1}, {"bdf", 1}, {"plain.unv", 1}};
    for (const Case& c : notBdf) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(boxes_->writeBDF(path(c.name), 1.0), c.status);
        EXPECT_FALSE(fs::exists(path(c.name)));
    }
    GModel* empty = new GModel("no mesh");
    EXPECT_EQ(empty->writePrbmsh(path("none.prbmsh"), 1.0, false), 2);
    EXPECT_EQ(empty->writeUNV(path("none.unv"), 1.0), 2);
    EXPECT_EQ(empty->writeCOMSOLMesh(path("none.mphtxt"), 1.0), 2);
    EXPECT_EQ(empty->writeBDF(path("none.bdf"), 1.0), 2);
    EXPECT_TRUE(fs::is_empty(dir_));
}

// A BDF whose companion UNV file cannot be written, or that gmsh reads as
// no mesh at all, fails with 1010009 and leaves gmsh finalised.
TEST_F(MeshExport, BdfFailuresEndInTheLibraryException)
{
    EXPECT_EQ(bdf_code(boxes_, path("missing/folder.bdf")), 1010009);
    EXPECT_NE(stderr_.find("An error occurred: "), std::string::npos) << stderr_;
    GModel* hollow = new GModel("hollow");
    hollow->currentMesh = new UniMesh(hollow);
    hollow->currentMesh->points = new mesh_PointList;
    EXPECT_EQ(bdf_code(hollow, path("hollow.bdf")), 1010009);
    EXPECT_NE(stderr_.find("gmsh read no mesh"), std::string::npos) << stderr_;
    EXPECT_FALSE(gridova_detail::gmsh_is_initialized());
}

} // namespace
