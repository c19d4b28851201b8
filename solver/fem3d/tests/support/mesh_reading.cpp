// Mesh reading for the tests.
#include "mesh_reading.h"

#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

namespace voluna_test {

namespace {

std::unique_ptr<Fem3d_Mesh> read_open_file(FILE* file, std::string* printed)
{
    auto mesh = std::make_unique<Fem3d_Mesh>();
    fem3d_Parser parser(nullptr, mesh.get());
    testing::internal::CaptureStdout();
    try {
        parser.read_prbmsh(file, false);
    } catch (...) {
        const std::string out = testing::internal::GetCapturedStdout();
        if (printed)
            *printed = out;
        std::fclose(file);
        throw;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    if (printed)
        *printed = out;
    std::fclose(file);
    return mesh;
}

}  // namespace

std::unique_ptr<Fem3d_Mesh> read_prbmsh_text(const std::string& text, std::string* printed)
{
    std::string copy = text;
    FILE* file = fmemopen(copy.data(), copy.size(), "r");
    if (!file)
        throw std::runtime_error("fmemopen failed");
    return read_open_file(file, printed);
}

std::unique_ptr<Fem3d_Mesh> read_prbmsh_file(const std::string& path, std::string* printed)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        throw std::runtime_error("cannot open " + path);
    return read_open_file(file, printed);
}

double total_volume(Fem3d_Mesh& mesh)
{
    mesh.elements->calc_volume();
    double sum = 0.0;
    for (const fem3d_Element* el = mesh.elements->head; el; el = el->next)
        sum += el->volume;
    return sum;
}

}  // namespace voluna_test
