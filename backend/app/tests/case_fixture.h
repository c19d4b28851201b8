// The fixture case of the case and archive tests: a valid mesh-bound case
// folder (parameters, result control, selections, one geometry item with
// its topology, one active mesh with its binding) written by hand.
#pragma once

#include "MeshBinding.h"
#include "Sha256.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace kor::app::case_test {

inline void write_file(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string sha(const std::string& s)
{
    return kor::Sha256::hex_of(s);
}

// A valid mesh-bound case: parameters, result control, selections, a
// geometry item with its topology, and an active mesh with its binding.
inline void write_case(const std::string& dir, const std::string& caseJSON)
{
    const std::string step = "ISO-10303-21; fixture";
    const std::string mesh = "$MeshFormat fixture";
    const auto binding =
        kor::solverinput::importedMeshBinding("m-000001", sha(mesh), 2, {1, 2}, {1});
    const std::string bindingText = kor::solverinput::encodeMeshBinding(binding);
    write_file(dir + "/case.json", caseJSON);
    write_file(dir + "/params.json", R"({"model":{"problem_type":"magnetostatic","dimension":2}})");
    write_file(dir + "/result_control.json", "{}");
    write_file(
        dir + "/selections.json",
        R"({"schema_version":1,"geometry_generation_id":"g-000001","model_dimension":2,"items":[]})");
    write_file(dir + "/geometry_manifest.json",
               R"({"version":3,"active_id":"geo1","items":[{"id":"geo1","generation":"g-000001",)"
               R"("source_name":"model.step","files":[{"name":"model.step","sha256":")" +
                   sha(step) + R"(","size":21}]}]})");
    write_file(dir + "/geometry-info/geometry-info.json", R"({"generated_from":"model.step"})");
    write_file(dir + "/assets/geometry/g-000001/model.step", step);
    write_file(
        dir + "/mesh_manifest.json",
        R"({"version":1,"active":"m-000001","active_mesh_file":"mesh.msh","source_sha256":")" +
            sha(mesh) + R"(","mesh_binding_file":"binding.json","mesh_binding_sha256":")" +
            sha(bindingText) +
            R"(","generations":[{"id":"m-000001","mesh_binding_file":"binding.json","mesh_binding_sha256":")" +
            sha(bindingText) + R"(","files":[{"name":"mesh.msh","sha256":")" + sha(mesh) +
            R"("},{"name":"binding.json","sha256":")" + sha(bindingText) + R"("}]}]})");
    write_file(dir + "/assets/mesh/m-000001/mesh.msh", mesh);
    write_file(dir + "/assets/mesh/m-000001/binding.json", bindingText);
}

} // namespace kor::app::case_test
