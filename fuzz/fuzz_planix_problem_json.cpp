// Fuzz target: the problem JSON reader on arbitrary bytes, read against a
// fresh copy of the unit-square mesh of the reader's tests. Refusals of
// the reader, of Corvex and of the JSON library are expected; anything
// else is a finding.
#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Coupling.h"
#include "fem2d_Parser.h"
#include "yExceptionBase.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// tests/data/square.prbmsh: 3 x 3 nodes, domains 1 (left) and 2 (right),
// side references 1 bottom, 2 right, 3 top, 4 left.
constexpr const char* kSquare =
    "Node {9}\n0 0 0\n1 0.5 0\n2 1 0\n3 0 0.5\n4 0.5 0.5\n5 1 0.5\n6 0 1\n7 0.5 1\n8 1 1\n"
    "Element {8}\n0 T 1 0 1 4 1 0 0\n1 T 1 0 4 3 0 4 0\n2 T 2 1 2 5 1 0 2\n3 T 2 1 5 4 0 0 0\n"
    "4 T 1 3 4 7 0 0 0\n5 T 1 3 7 6 0 4 3\n6 T 2 4 5 8 0 0 2\n7 T 2 4 8 7 0 0 3\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    nlohmann::json problem;
    try {
        problem = nlohmann::json::parse(data, data + size);
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
    Fem2d_Sys system(0, "fuzz");
    system.verbose = false;
    Fem2d_Mesh mesh;
    fem2d_Parser parser;
    parser.system = &system;
    parser.mesh = &mesh;
    FILE* square = fmemopen(const_cast<char*>(kSquare), std::strlen(kSquare), "r");
    if (!square)
        return 0;
    parser.read_prbmsh(square);
    std::fclose(square);
    try {
        parser.read_json(problem);
    } catch (const yExceptionBase&) {
    } catch (const nlohmann::json::exception&) {
    }
    delete parser.coupling;
    return 0;
}
