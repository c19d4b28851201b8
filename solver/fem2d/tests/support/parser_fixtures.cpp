// Files and problems for the problem-reader tests.
#include "support/parser_fixtures.h"

#include "fem2d_Coupling.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace parser_fixtures {

TempDir::TempDir()
{
    static std::atomic<int> counter{0};
    // The process id keeps parallel test processes apart and the counter keeps folders within one
    // process apart: the first two end in _0 and _1.
    path_ = fs::temp_directory_path() /
            ("planix_parser_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::create_directories(path_);
}

TempDir::~TempDir()
{
    // With an error_code, remove_all reports failure there instead of throwing out of a
    // destructor; a folder that cannot be removed stays behind.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& text) const
{
    const fs::path file = path_ / name;
    // The name may hold subfolders, as in "a/b.json", which ofstream would not create itself.
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
}

std::string data_path(const std::string& name)
{
    return (fs::path(PLANIX_TEST_DATA) / name).string();
}

std::string data_text(const std::string& name)
{
    // A file that cannot be opened yields an empty string here, which data_json's parse then
    // rejects by throwing.
    std::ifstream in(data_path(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

nlohmann::json data_json(const std::string& name)
{
    return nlohmann::json::parse(data_text(name));
}

Problem::Problem() : system(std::make_unique<Fem2d_Sys>(0, "square"))
{
    system->verbose = false;
    parser.system = system.get();
    parser.read_prbmsh(&mesh, data_path("square.prbmsh").c_str());
}

Problem::~Problem()
{
    // This body runs before the members are destroyed, so parser is still valid; a null coupling
    // is a no-op.
    delete parser.coupling;
}

void Problem::read(const nlohmann::json& problem)
{
    parser.read_json(problem);
}

} // namespace parser_fixtures
