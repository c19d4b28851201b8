/*
 * Runs the tool as a child process and prepares a solved capacitor result for the tests. Each run
 * waits for the child and then reads its output back from log files. The preparation writes a mesh
 * and two JSON inputs, solves them, copies the output into a publish tree with a boundary mesh and
 * a manifest, and has the tool finalize that tree, so each step needs the files of the one before.
 */
#include "tool_runs.h"

#include "Read.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace pyvista_tool_test {

using runnex_test::Outcome;

Outcome run_tool(const std::vector<std::string>& args, const runnex_test::fs::path& logs)
{
    const runnex_test::fs::path out = logs / "tool.out", err = logs / "tool.err";
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen(out.c_str(), "w", stdout);
        std::freopen(err.c_str(), "w", stderr);
        // execv takes pointers to non-const characters but does not change them, so the casts are
        // sound.
        std::vector<char*> argv{const_cast<char*>(PYVISTA_TOOL_PATH)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome o;
    // An exit status exists only after a normal exit; 127 also appears when execv failed in the
    // child.
    o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : runnex_test::kKilledBySignal;
    o.out = runnex_test::read_file(out);
    o.err = runnex_test::read_file(err);
    return o;
}

void publish_capacitor(const runnex_test::fs::path& root, runnex_test::fs::path& work)
{
    using namespace runnex_test;
    using nlohmann::json;
    const auto fieldEntry = [](const char* quantity) {
        return json{
            {"FieldQuantity", {{"name", quantity}}}, {"physics", "es"}, {"type", "FieldQuantity"}}
            .dump();
    };
    const fs::path run = root / "run";
    fs::create_directories(run / "output");
    write_file(run / "output/Kor.prbmsh", grid_prbmsh(10, 2, 10.0, 2.0));
    std::string korJSON = capacitor_json();
    const std::string plate = "\"value\": 1.0}}]";
    // Raises the plate from 1 V to 10 V. If the text is not found, replace throws instead of
    // leaving 1 V in place.
    korJSON.replace(korJSON.find(plate), plate.size(), "\"value\": 10.0}}]");
    write_file(run / "output/Kor.json", korJSON);
    write_file(run / "output/postprocessing.json",
               "{\"postprocessing_1\":" + fieldEntry("Mag_E") +
                   ",\"postprocessing_2\":" + fieldEntry("E_Field") + "}");
    const Outcome solved = run_runnex(run, {"--quiet", "2d", "output/Kor", "es"});
    ASSERT_EQ(solved.exit_code, 0) << solved.out << solved.err;
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(run / "output"))
        if (e.path().extension() == ".vtk")
            files.push_back(e.path().filename().string());
    work = root / "publish";
    fs::create_directories(work / "input/solve/calculation");
    fs::copy(run / "output", work / "input/solve", fs::copy_options::recursive);
    const std::string text = read_file(run / "output/Kor.prbmsh");
    // Cuts off everything before the first line that starts with "Node". Without such a line npos
    // + 1 wraps to 0 and the whole text is read.
    const auto mesh = kor::msh2prbmsh::Read(text.substr(text.find("\nNode") + 1));
    ASSERT_FALSE(mesh.err) << mesh.err.text();
    write_file(work / "input/solve/calculation/mesh_boundary.vtk", mesh.value.BoundaryVTK);
    write_file(work / "input/solve/solver_output_manifest.json",
               json{{"base_files", files}, {"requests", json::array()}}.dump());
    const Outcome finalized = run_tool({"finalize-result", work.string()}, root);
    ASSERT_EQ(finalized.exit_code, 0) << finalized.out << finalized.err;
}

} // namespace pyvista_tool_test
