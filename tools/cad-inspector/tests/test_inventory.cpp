// The inventory's tags are gmsh's: on each fixture gmsh merges the STEP,
// fuses several bodies and saves the prepared BREP as the backend's
// topology run does; the inventory of that BREP must give every tag of
// every dimension the centroid and measure gmsh reports for it, and each
// volume the faces gmsh gives as its boundary.
#include "inspector_runs.h"

#include "JsonValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

namespace ombrelix::inspector::fixture {
namespace {

struct Fixture {
    const char* name;
    std::string geo; // a gmsh script; empty for the STEP assembly of a repeated part
    std::array<std::size_t, 4> counts;
    // True when gmsh's fusion keeps the numbering of a fresh load, so the
    // inventory without gmsh's report has gmsh's tags too.
    bool freshNumbering;
};

const Fixture kFixtures[] = {
    {"two touching boxes",
     "Box(1) = {0,0,0, 1,1,1};\nBox(2) = {1,0,0, 1,1,1};\n",
     {12, 20, 11, 2},
     true},
    {"a plate with a hole",
     "Box(1) = {0,0,0, 4,3,1};\nCylinder(2) = {2,1.5,-1, 0,0,3, 0.6};\n"
     "BooleanDifference{ Volume{1}; Delete; }{ Volume{2}; Delete; }\n",
     {10, 15, 7, 1},
     true},
    {"an assembly with a repeated part", "", {0, 0, 0, 3}, false},
};

const kor::json::Value* at(const kor::json::Value& v, std::initializer_list<const char*> path)
{
    const kor::json::Value* cur = &v;
    for (const char* key : path)
        cur = cur && cur->is_object() ? cur->find(key) : nullptr;
    return cur;
}

double number(const kor::json::Value& v)
{
    return v.as_double().value_or(NAN);
}

TEST(Inventory, TagsAreGmshTagsAfterFusion)
{
    static const char* const kKeys[4] = {"points", "curves", "faces", "volumes"};
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        TempDir dir;
        if (f.geo.empty()) {
            writeRepeatedPartStep(dir.file("model.step"));
        } else {
            writeGmshStep(dir.path(), f.geo, "model.step");
        }
        const GmshReport gmsh = gmshReport(dir.path(), "model.step");
        const ToolRun run = runInspector(
            {"inventory", "--input", "prepared.brep", "--output", "inventory.json"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const kor::json::Value inv = readJSON(dir.file("inventory.json"));
        const double diagonal = number(*at(inv, {"diagonal"}));
        ASSERT_GT(diagonal, 0);
        // The two programs compute the same exact-geometry properties; 1e-9
        // of the diagonal leaves room for their summation orders only.
        const double tol = 1e-9 * diagonal;
        for (int dim = 0; dim < 4; ++dim) {
            const auto& list = at(inv, {"entities", kKeys[dim]})->items();
            ASSERT_EQ(list.size(), gmsh.entities[dim].size()) << kKeys[dim];
            if (f.counts[dim] > 0) {
                EXPECT_EQ(list.size(), f.counts[dim]) << kKeys[dim];
            }
            for (const GmshEntity& g : gmsh.entities[dim]) {
                SCOPED_TRACE(std::string(kKeys[dim]) + " " + std::to_string(g.tag));
                const auto same =
                    std::find_if(list.begin(), list.end(), [&](const kor::json::Value& e) {
                        return at(e, {"tag"})->as_int64().value_or(0) == g.tag;
                    });
                ASSERT_NE(same, list.end()) << "no inventory entity has gmsh's tag";
                const kor::json::Value& e = *same;
                const auto& c = at(e, {"centroid"})->items();
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(number(c[k]), g.centroid[k], tol);
                if (dim > 0) {
                    EXPECT_NEAR(number(*at(e, {"measure"})), g.measure,
                                tol * std::pow(diagonal, dim - 1));
                }
            }
        }
        if (f.freshNumbering) {
            std::filesystem::remove(dir.file("prepared.brep.tags.json"));
            const ToolRun plain = runInspector(
                {"inventory", "--input", "prepared.brep", "--output", "plain.json"}, dir.path());
            ASSERT_EQ(plain.exitCode, 0) << plain.output;
            EXPECT_EQ(*at(readJSON(dir.file("plain.json")), {"entities"}), *at(inv, {"entities"}))
                << "a fresh load's numbering";
        }
        for (const kor::json::Value& v : at(inv, {"entities", "volumes"})->items()) {
            const int tag = static_cast<int>(at(v, {"tag"})->as_int64().value_or(0));
            std::set<int> faces, gmshFaces;
            for (const kor::json::Value& face : at(v, {"faces"})->items())
                faces.insert(static_cast<int>(face.as_int64().value_or(0)));
            for (const auto& [face, volumes] : gmsh.faceVolumes)
                for (const int volume : volumes)
                    if (volume == tag)
                        gmshFaces.insert(face);
            EXPECT_EQ(faces, gmshFaces) << "volume " << tag;
        }
    }
}

TEST(Inventory, RefusesWhatItCannotRead)
{
    TempDir dir;
    writeFile(dir.file("empty.brep"), "");
    writeFile(dir.file("text.step"), "not STEP");
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"inventory", "--input", "empty.brep", "--output", "out.json"}, 1},
        {{"inventory", "--input", "text.step", "--output", "out.json"}, 1},
        {{"inventory", "--input", "missing.brep", "--output", "out.json"}, 1},
        {{"inventory", "--input", "empty.brep"}, 2},
        {{"inventory", "--input", "a", "--input", "b"}, 2},
        {{"export"}, 2},
        {{}, 2},
    };
    for (const auto& [args, code] : cases) {
        const ToolRun run = runInspector(args, dir.path());
        EXPECT_EQ(run.exitCode, code) << run.output;
        EXPECT_FALSE(run.output.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.json")));
}

} // namespace
} // namespace ombrelix::inspector::fixture
