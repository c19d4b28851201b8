// runnex 3d on the magnetostatic scalar potential: a permeable sphere
// (mu_r 100) in an imposed uniform field, "dual" and "both", with a B_Field
// request; the sphere's mean B against 3 mu_r / (mu_r + 2) mu0 H0, and
// under mpirun -n 2 the one-rank .korres and field file; with a
// boundary-element exterior, the field post-processed from the .korres read
// back.
#include "box_mesh.h"
#include "eddy_sphere.h"
#include "runnex_runs.h"

#include <gtest/gtest.h>

#include <vtkCell.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkUnstructuredGridReader.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using namespace runnex_test;

namespace {

constexpr double kMu0 = 1.2566370614359e-6;
constexpr double kH0 = 1000.0; // A/m

std::string wall(int ref)
{
    return R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(ref) +
           R"(, "name": "w", "v_type": "scalar const", "value": 0.0}})";
}

std::string field(int domain)
{
    return R"({"MagneticFieldIntensity": {"name": "h", "value": [0, 0, 1000], "v_type": "vector const",
      "geo_type": "d", "geo_id": )" +
           std::to_string(domain) + "}}";
}

// permeable_sphere.prbmsh: the eighth sphere (domain 2, 0.5 mm once "m"
// reads its millimetres as metres) with phi = 0 on
// z = 0 and z = 5 (references 5 and 6).
std::string sphere_json(const std::string& formulation, const std::string& unit = "m")
{
    return R"({"title": "sphere", "Unit": ")" + unit + R"(", "ProblemType": "ms",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "iron", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0}, {"name": "iron", "id": 2, "mu_r": 100.0}]},
  "ms": {"Problem Description": {"Formulation": ")" +
           formulation + R"(", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 2, "items": [)" +
           wall(5) + ", " + wall(6) + R"(]},
    "Source": {"num": 2, "items": [)" +
           field(1) + ", " + field(2) + "]}}}";
}

void write_sphere(const RunFolder& run, const std::string& formulation)
{
    fs::copy_file(fs::path(VOLUNA_TEST_DATA) / "permeable_sphere.prbmsh",
                  run.path() / "output/Kor.prbmsh");
    write_file(run.path() / "output/Kor.json", sphere_json(formulation));
    write_file(run.path() / "output/postprocessing.json",
               R"({"postprocessing_1": {"type": "Field", "Field": {"name": "B_Field"}}})");
}

// The mean of the B_Field cell vectors' z components over the cells of the
// domain (the "mask" cell scalars).
double domain_mean_bz(const fs::path& vtk, int domain)
{
    auto reader = vtkSmartPointer<vtkUnstructuredGridReader>::New();
    reader->SetFileName(vtk.c_str());
    reader->Update();
    vtkUnstructuredGrid* grid = reader->GetOutput();
    vtkDataArray* b = grid ? grid->GetCellData()->GetVectors("B_Field") : nullptr;
    vtkDataArray* mask = grid ? grid->GetCellData()->GetArray("mask") : nullptr;
    if (b == nullptr || mask == nullptr) {
        ADD_FAILURE() << "no B_Field or mask in " << vtk;
        return 0.0;
    }
    double sum = 0.0;
    int count = 0;
    for (vtkIdType c = 0; c < grid->GetNumberOfCells(); ++c)
        if (static_cast<int>(mask->GetTuple1(c)) == domain) {
            sum += b->GetTuple3(c)[2];
            ++count;
        }
    EXPECT_GT(count, 0);
    return count > 0 ? sum / count : 0.0;
}

// The mean of the B_Field cell vectors' z components over the cells whose
// centre lies inside the sphere (the fixture's millimetres read as metres
// shrink it to a radius of 0.5 mm).
double mean_bz(const fs::path& vtk)
{
    auto reader = vtkSmartPointer<vtkUnstructuredGridReader>::New();
    reader->SetFileName(vtk.c_str());
    reader->Update();
    vtkUnstructuredGrid* grid = reader->GetOutput();
    if (grid == nullptr || grid->GetCellData()->GetVectors("B_Field") == nullptr) {
        ADD_FAILURE() << "no B_Field in " << vtk;
        return 0.0;
    }
    vtkDataArray* b = grid->GetCellData()->GetVectors("B_Field");
    double sum = 0.0;
    int count = 0;
    for (vtkIdType c = 0; c < grid->GetNumberOfCells(); ++c) {
        vtkPoints* corners = grid->GetCell(c)->GetPoints();
        double centre[3] = {0.0, 0.0, 0.0};
        for (vtkIdType k = 0; k < corners->GetNumberOfPoints(); ++k)
            for (int d = 0; d < 3; ++d)
                centre[d] +=
                    corners->GetPoint(k)[d] / static_cast<double>(corners->GetNumberOfPoints());
        if (std::hypot(centre[0], centre[1], centre[2]) > 0.45e-3)
            continue;
        sum += b->GetTuple3(c)[2];
        ++count;
    }
    EXPECT_GT(count, 0);
    return count > 0 ? sum / count : 0.0;
}

// "dual" and "both" end well; the sphere's cells hold the closed-form
// field within 3 % (a plain cell mean, the cells near the faceted surface
// weigh as much as the others); two ranks write the one-rank files and
// say that the road runs on rank 0.
TEST(RunnexScalar3d, PermeableSphereAloneAndOnTwoRanks)
{
    const double expected = 3.0 * 100.0 / 102.0 * kMu0 * kH0;
    for (const std::string formulation : {"dual", "both"}) {
        SCOPED_TRACE(formulation);
        RunFolder one, two;
        write_sphere(one, formulation);
        write_sphere(two, formulation);
        const Outcome alone = run_runnex(one.path(), {"3d", "output/Kor", "ms"});
        ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
        EXPECT_NE(alone.out.find("ms-end"), std::string::npos) << alone.out;
        const fs::path vtk = one.path() / "output/Kor_B_Field_POST1_0.vtk";
        EXPECT_NEAR(mean_bz(vtk), expected, 0.03 * expected);
        const std::string korres_name =
            formulation == "dual" ? "output/Kor0.korres" : "output/Kor.korres";
        const std::string korres = read_file(one.path() / korres_name);
        EXPECT_FALSE(korres.empty());
        const Outcome ranks = run_runnex_ranks(two.path(), 2, {"3d", "output/Kor", "ms"}, 300);
        ASSERT_EQ(ranks.exit_code, 0) << ranks.out << ranks.err;
        EXPECT_NE(ranks.out.find("magnetic scalar potential is assembled and solved on rank 0"),
                  std::string::npos)
            << ranks.out;
        EXPECT_EQ(read_file(two.path() / korres_name), korres);
        EXPECT_EQ(read_file(two.path() / "output/Kor_B_Field_POST1_0.vtk"), read_file(vtk));
    }
}

// With a boundary-element exterior ("fem_bem"): the eighth sphere in its
// air shell (tests/data/eddy_sphere_shell.prbmsh, the shell's surface the
// open boundary). The free entry keeps no problem, so its post-processing
// reloads the problem and restores the saved .korres: the iron's B_Field
// from that file holds the closed form within 2 % (0.3 % above it
// measured) and equals the in-process one to the file's digits; two ranks
// write the one-rank .korres and field file. The sphere's cells are picked
// by their domain: the field file's points are in metres, a thousandth of
// the mesh file's numbers here.
TEST(RunnexScalar3d, FemBemPermeableSphereThroughItsSolutionFileOnOneAndTwoRanks)
{
    const double expected = 3.0 * 100.0 / 102.0 * kMu0 * kH0;
    RunFolder one, two;
    for (const RunFolder* run : {&one, &two}) {
        fs::copy_file(fs::path(VOLUNA_TEST_DATA) / "eddy_sphere_shell.prbmsh",
                      run->path() / "output/Kor.prbmsh");
        write_file(run->path() / "output/Kor.json",
                   voluna_test::permeable_sphere_fembem_json(true));
        write_file(run->path() / "output/postprocessing.json",
                   R"({"postprocessing_1": {"type": "Field", "Field": {"name": "B_Field"}}})");
    }
    const Outcome alone = run_runnex(one.path(), {"3d", "output/Kor", "ms"});
    ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
    const fs::path vtk = one.path() / "output/Kor_B_Field_POST1_0.vtk";
    const double in_process = domain_mean_bz(vtk, 2);
    EXPECT_NEAR(in_process, expected, 0.02 * expected);
    const std::string field_file = read_file(vtk);
    const std::string korres = read_file(one.path() / "output/Kor0.korres");
    ASSERT_FALSE(korres.empty());

    fs::remove(vtk);
    const Outcome reloaded = run_runnex(one.path(), {"--free", "3d", "output/Kor", "ms"});
    ASSERT_EQ(reloaded.exit_code, 0) << reloaded.out << reloaded.err;
    EXPECT_NE(reloaded.out.find("Loading solutions"), std::string::npos) << reloaded.out;
    const double restored = domain_mean_bz(vtk, 2);
    EXPECT_NEAR(restored, expected, 0.02 * expected);
    EXPECT_NEAR(restored, in_process, 1e-6 * expected);

    const Outcome ranks = run_runnex_ranks(two.path(), 2, {"3d", "output/Kor", "ms"}, 300);
    ASSERT_EQ(ranks.exit_code, 0) << ranks.out << ranks.err;
    EXPECT_NE(ranks.out.find("magnetic scalar potential is assembled and solved on rank 0"),
              std::string::npos)
        << ranks.out;
    EXPECT_EQ(read_file(two.path() / "output/Kor0.korres"), korres);
    EXPECT_EQ(read_file(two.path() / "output/Kor_B_Field_POST1_0.vtk"), field_file);
}

// The same problems read in millimetres (the mesh file's numbers as they
// stand) and in metres (scaled by the reader): one sphere, so the iron's
// B_Field cells are the metres' (1e-6), through the .korres read back too;
// two ranks write the one-rank files.
TEST(RunnexScalar3d, MillimetresGiveTheMetresFieldOnOneAndTwoRanks)
{
    const std::string fembem = voluna_test::permeable_sphere_fembem_json(true);
    const std::string metres = R"("Unit": "m",)";
    std::string fembem_mm = fembem;
    fembem_mm.replace(fembem_mm.find(metres), metres.size(), R"("Unit": "mm",)");
    struct Case {
        const char* name;
        std::string json_m, json_mm;
        const char* mesh;
    };
    const Case cases[] = {
        {"dual", sphere_json("dual"), sphere_json("dual", "mm"), "permeable_sphere.prbmsh"},
        {"fem_bem", fembem, fembem_mm, "eddy_sphere_shell.prbmsh"},
    };
    const double expected = 3.0 * 100.0 / 102.0 * kMu0 * kH0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder m, mm, two;
        const auto write = [&](const RunFolder& run, const std::string& json) {
            fs::copy_file(fs::path(VOLUNA_TEST_DATA) / c.mesh, run.path() / "output/Kor.prbmsh");
            write_file(run.path() / "output/Kor.json", json);
            write_file(run.path() / "output/postprocessing.json",
                       R"({"postprocessing_1": {"type": "Field", "Field": {"name": "B_Field"}}})");
        };
        write(m, c.json_m);
        write(mm, c.json_mm);
        write(two, c.json_mm);
        const Outcome in_metres = run_runnex(m.path(), {"3d", "output/Kor", "ms"});
        ASSERT_EQ(in_metres.exit_code, 0) << in_metres.out << in_metres.err;
        const Outcome in_millimetres = run_runnex(mm.path(), {"3d", "output/Kor", "ms"});
        ASSERT_EQ(in_millimetres.exit_code, 0) << in_millimetres.out << in_millimetres.err;
        const fs::path vtk = mm.path() / "output/Kor_B_Field_POST1_0.vtk";
        const double b_m = domain_mean_bz(m.path() / "output/Kor_B_Field_POST1_0.vtk", 2);
        const double b_mm = domain_mean_bz(vtk, 2);
        EXPECT_NEAR(b_m, expected, 0.03 * expected);
        EXPECT_NEAR(b_mm, b_m, 1e-6 * b_m);
        const std::string field_file = read_file(vtk);
        const std::string korres = read_file(mm.path() / "output/Kor0.korres");
        ASSERT_FALSE(korres.empty());

        fs::remove(vtk);
        const Outcome reloaded = run_runnex(mm.path(), {"--free", "3d", "output/Kor", "ms"});
        ASSERT_EQ(reloaded.exit_code, 0) << reloaded.out << reloaded.err;
        EXPECT_NEAR(domain_mean_bz(vtk, 2), b_m, 1e-6 * b_m);

        const Outcome ranks = run_runnex_ranks(two.path(), 2, {"3d", "output/Kor", "ms"}, 300);
        ASSERT_EQ(ranks.exit_code, 0) << ranks.out << ranks.err;
        EXPECT_EQ(read_file(two.path() / "output/Kor0.korres"), korres);
        EXPECT_EQ(read_file(two.path() / "output/Kor_B_Field_POST1_0.vtk"), field_file);
    }
}

} // namespace

namespace {

// The first NODAL_REAL block of a .korres text by point id (the points
// it lists).
std::map<long, double> listed_nodal_values(const std::string& korres)
{
    std::map<long, double> values;
    const std::size_t at = korres.find("\nNODAL_REAL\n");
    if (at == std::string::npos)
        return values;
    std::istringstream in(korres.substr(at + 12));
    std::string word;
    double value = 0.0;
    while (in >> word) {
        if (word == "\\") // a line's end
            continue;
        if (word.find_first_not_of("0123456789") != std::string::npos || !(in >> value))
            break;
        values[std::stol(word)] = value;
    }
    return values;
}

} // namespace

// The box [0, 10]^3 mm of 35^3 cubes (46 656 points, above the shared
// size), phi = 0 on z = 0 and z = 10 mm, in an impressed field: bricks
// in a field along z hold phi = 0 and mu0 H0^2 / 2 of energy a volume;
// prisms in a field across their layers (every other layer's edges run
// against their global edges) another potential; and tetrahedra below
// prisms with a saturable core among the tetrahedra, by relaxed
// fixed-point passes; and bricks of air of a whole tensor in a field
// across their layers. Two ranks assemble their own blocks of the
// elements, say once that they do and never that rank 0 assembles alone,
// and give the one-rank potential and energies.
TEST(RunnexScalar3d, BoxOfBricksOrPrismsInAFieldIsSharedOnTwoRanks)
{
    constexpr int kCells = 35;
    const struct {
        int kind; // solid_layers_prbmsh_text's: prisms (1), bricks (2), tetrahedra below prisms (3)
        const char* h;
        bool along_z, core;
        int elements;
        const char* air = "1.0";
    } cases[] = {{2, "[0, 0, 1000]", true, false, kCells * kCells * kCells},
                 {2, "[1000, 0, 1000]", false, false, kCells * kCells * kCells,
                  "[3.0, 1.0, 0.5, 1.0, 3.0, 0.0, 0.5, 0.0, 5.0]"},
                 {1, "[1000, 0, 0]", false, false, 2 * kCells * kCells * kCells},
                 {3, "[20000, 0, 20000]", false, true,
                  kCells * kCells * (6 * (kCells / 2) + 2 * (kCells - kCells / 2))}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", h " << c.h << ", air " << c.air);
        const std::string field = R"(, "v_type": "vector const", "geo_type": "d", "geo_id": )";
        std::string domains =
            R"({"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false})";
        std::string materials = R"({"name": "air", "id": 1, "mu_r": )" + std::string(c.air) + "}";
        std::string sources = R"({"MagneticFieldIntensity": {"name": "h", "value": )" +
                              std::string(c.h) + field + "1}}";
        if (c.core) {
            domains +=
                R"(, {"id": 2, "name": "iron", "materialID": 2, "is_force": false, "is_eddycurrent": false})";
            materials += R"(, {"name": "iron", "id": 2, "mu_r": )" +
                         voluna_test::saturable_curve_json() + "}";
            sources += R"(, {"MagneticFieldIntensity": {"name": "h2", "value": )" +
                       std::string(c.h) + field + "2}}";
        }
        const std::string count = c.core ? "2" : "1";
        RunFolder one, two;
        for (const RunFolder* run : {&one, &two}) {
            write_file(run->path() / "output/Kor.prbmsh",
                       voluna_test::solid_layers_prbmsh_text(
                           c.kind, kCells, 10.0,
                           [&c](int i, int, int k) {
                               return c.core && i < kCells / 2 && k < kCells / 2 ? 2 : 1;
                           },
                           true));
            write_file(run->path() / "output/Kor.json",
                       R"({"title": "box", "Unit": "mm", "ProblemType": "ms",
  "Domain": {"num": )" + count +
                           R"(, "items": [)" + domains + R"(]},
  "Material": {"num": )" + count +
                           R"(, "items": [)" + materials + R"(]},
  "ms": {"Problem Description": {"Formulation": "dual", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 2, "items": [)" +
                           wall(5) + ", " + wall(6) + R"(]},
    "Source": {"num": )" + count +
                           R"(, "items": [)" + sources + "]}}}");
        }
        const auto [alone, shared] =
            expect_alone_and_shared(one.path(), two.path(), {"3d", "output/Kor", "ms"}, 600);
        const std::size_t passes = count_of(alone.out, "fem nonlinear iteration=");
        EXPECT_EQ(count_of(shared.out, "fem nonlinear iteration="), passes) << shared.out;
        if (c.core) {
            EXPECT_GE(passes, 3u) << alone.out;
        }
        EXPECT_NE(shared.out.find("Note: the 2 ranks assemble their own blocks of the " +
                                  std::to_string(c.elements) + " elements."),
                  std::string::npos)
            << shared.out;
        EXPECT_EQ(count_of(shared.out, "rank 0 assembles the whole matrix alone"), 0u)
            << shared.out;
        EXPECT_EQ(count_of(shared.out, "assembled and solved on rank 0"), 0u) << shared.out;
        double energy = 0.0; // the air's
        for (const std::string domain : {"air", "iron"}) {
            if (domain == "iron" && !c.core)
                continue;
            const std::string key = domain + ": energy = ";
            const std::size_t at = alone.out.find(key);
            ASSERT_NE(at, std::string::npos) << alone.out;
            const std::string energy_line = alone.out.substr(at, alone.out.find('\n', at) - at);
            EXPECT_NE(shared.out.find(energy_line), std::string::npos) << shared.out;
            if (domain == "air")
                energy = std::stod(energy_line.substr(key.size()));
        }
        const std::map<long, double> v1 =
            listed_nodal_values(read_file(one.path() / "output/Kor0.korres"));
        const std::map<long, double> v2 =
            listed_nodal_values(read_file(two.path() / "output/Kor0.korres"));
        // The points off the two fixed faces.
        ASSERT_EQ(v1.size(), static_cast<std::size_t>((kCells - 1) * (kCells + 1) * (kCells + 1)));
        ASSERT_EQ(v2.size(), v1.size());
        double largest = 0.0;
        for (const auto& [id, value] : v1)
            largest = std::max(largest, std::fabs(value));
        // The file's eight digits.
        for (const auto& [id, value] : v1) {
            ASSERT_EQ(v2.count(id), 1u) << id;
            EXPECT_NEAR(v2.at(id), value, 1e-8 * std::max(1.0, largest)) << "point " << id;
        }
        if (c.along_z) {
            EXPECT_LT(largest, 1e-8);
            EXPECT_NEAR(energy, 0.5 * kMu0 * kH0 * kH0 * 1e-6, 1e-6 * energy);
        } else {
            EXPECT_GT(largest, 1.0);
        }
    }
}
