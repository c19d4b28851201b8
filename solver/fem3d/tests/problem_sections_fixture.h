// Helpers that several of the test files of this suite share.
#pragma once

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Spline.h"
#include "bem_Mesh.h"
#include "box_mesh.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Motion.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Parser.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_SenstvPrmtList.h"
#include "fem3d_SourceList.h"
#include "fem_CircuitList.h"
#include "fem_Circuit_Port.h"
#include "fem_Material.h"
#include "fem_MaterialList.h"
#include "fem_Param.h"
#include "fem_Source.h"
#include "reader/detail/json_items.h"
#include "temp_folder.h"
#include "yException3D.h"
#include "yExceptionLib.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace problem_sections {

using nlohmann::json;

// Runs f and returns a copy of the yException3D it throws, so a test can look at its fields.
// Exceptions of another type pass through. If nothing is thrown the test is marked as failed, and
// a placeholder comes back so the caller can carry on.
template <class F> yException3D thrown(F f)
{
    try {
        f();
    } catch (const yException3D& e) {
        return e;
    }
    ADD_FAILURE() << "no yException3D";
    return yException3D(0, 0, "none");
}

// Returns what f wrote to stdout. GoogleTest allows one stdout capture at a time, so f must not
// start its own and calls must not be nested.
template <class F> std::string printed_by(F f)
{
    testing::internal::CaptureStdout();
    try {
        f();
    } catch (...) {
        // Ends the capture before the exception goes on; otherwise the next capture in the same
        // process would abort.
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

// The num entry is taken from the items, so the two cannot disagree: an array of two materials
// gives num 2.
inline json section(const json& items)
{
    return {{"num", items.size()}, {"items", items}};
}

inline json domain_item(int id, int material, bool eddy = false)
{
    return {{"id", id},
            {"name", "d" + std::to_string(id)},
            {"materialID", material},
            {"is_force", false},
            {"is_eddycurrent", eddy}};
}

// A system of the given problem type with a parser on it and an empty mesh.
struct Reading {
    // The system and mesh are declared ahead of the parser, so they exist when it receives their
    // addresses and outlive it.
    Fem3d_Sys sys{0};
    Fem3d_Mesh mesh;
    fem3d_Parser parser{&sys, &mesh};

    explicit Reading(int problem_type = 0) { sys.problem_type = problem_type; }
    fem_Material& first_material() { return *sys.material_list->head; }
};

// A box problem of two cubes per side written beside its mesh; the
// elements of the cubes with i >= split_i take domain 2.
struct BoxCase {
    // Declared first because base is built from its path, and so that the folder is removed after
    // the other members are gone.
    ombrelix_test::TempFolder folder;
    std::string base = (folder.path() / "Kor").string();
    Fem3d_Mesh mesh;
    Fem3d_Sys sys{0};

    explicit BoxCase(int split_i = 2)
    {
        // The output of the set-up is caught and thrown away to keep it out of the test log.
        testing::internal::CaptureStdout();
        sys.initiation_sys(base.c_str());
        testing::internal::GetCapturedStdout();
        voluna_test::write_box_prbmsh(base + ".prbmsh", 2, 1.0);
        // A cube's i is 0 or 1, so the default of 2 would move no element and the file is left as
        // written. A split_i of 1 moves half the cubes, 0 moves them all.
        if (split_i < 2)
            split_domains(split_i);
    }
    // Element e lies in cube e / 6 = i + 2 (j + 2 k).
    void split_domains(int split_i) const
    {
        std::ifstream in(base + ".prbmsh");
        std::ostringstream out;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            long e = 0;
            std::string kind;
            // Lines that do not start with a number followed by TETLIN, such as headers and nodes,
            // are copied unchanged.
            if (words >> e >> kind && kind == "TETLIN") {
                const std::size_t at = line.find("TETLIN") + 6;
                const std::size_t end = line.find_first_not_of(' ', at);
                // Overwrites one character, so the domain number must have a single digit. With
                // split_i = 1, element 7 lies in cube 1, i = 1, and gets 2; element 13 lies in
                // cube 2, i = 0, and gets 1.
                line[end + 0] = (e / 6) % 2 >= split_i ? '2' : '1';
            }
            out << line << "\n";
        }
        std::ofstream(base + ".prbmsh") << out.str();
    }
    // Writes doc as the input file beside the mesh, parses both with a fresh parser and returns
    // the printed text. An exception from the parser reaches the caller.
    std::string read(const json& doc)
    {
        std::ofstream(base + ".json") << doc.dump();
        fem3d_Parser parser;
        return printed_by([&] { parser.get_input_data(nullptr, &sys, &mesh, nullptr, -1); });
    }
};

inline json es_document(const json& domains, const json& boundary)
{
    json doc = {
        {"title", "box"},
        {"Unit", "mm"},
        {"Domain", domains},
        {"ProblemType", "es"},
        {"Material", section(json::array({{{"name", "air"}, {"id", 1}, {"eps_r", 1}},
                                          {{"name", "oil"}, {"id", 2}, {"eps_r", 2.5}}}))},
        {"es",
         {{"Problem Description", {{"Formulation", "primal"}, {"Solver", {{"type", "direct"}}}}}}}};
    // A null boundary leaves the key out altogether, which differs from passing an empty object.
    if (!boundary.is_null())
        doc["es"]["Boundary Condition"] = boundary;
    return doc;
}

inline json condition(const char* kind, int panel, json extra)
{
    json body = {
        {"geo_type", "p"}, {"geo_id", panel}, {"name", std::string(kind) + std::to_string(panel)}};
    // Keys in extra replace those set above, so a test can override geo_type or name. It has to be
    // a JSON object, since update throws on other types.
    body.update(extra);
    return {{kind, body}};
}

// Supplies the condition list before anything is read, because list() dereferences it and read()
// hands the parser just the boundary part of a document.
struct BoundaryReading : Reading {
    BoundaryReading() { sys.bndcd_list = new fem3d_BndcdList(); }
    fem3d_BndcdList& list() { return *sys.bndcd_list; }
    void read(const json& boundary) { parser.read_bndcds_json(&sys, boundary); }
};

// Counts the entries by their next links and checks that the last one is the chain's tail. For an
// empty chain the result is 0 and tail is not looked at.
template <class Entry> int chain_length(const fem3d_BndcdChain<Entry>& chain)
{
    int n = 0;
    for (const Entry* e = chain.head; e != nullptr; e = e->next, ++n)
        if (e->next == nullptr) {
            EXPECT_EQ(e, chain.tail);
        }
    return n;
}

} // namespace problem_sections
