// Mesh reading for the tests.
#include "mesh_reading.h"

#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <stdexcept>

namespace voluna_test {

namespace {

// Takes over file and closes it whether the read succeeds or throws, so callers must not close it.
// The capture is ended on both ways too, and printed gets the reader's lines even for a failed
// read.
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

} // namespace

std::unique_ptr<Fem3d_Mesh> read_prbmsh_text(const std::string& text, std::string* printed)
{
    // fmemopen takes a writable buffer, which a const string can't give. The stream reads from
    // this copy, which lives until read_open_file has closed the stream.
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

void attach_domains(Fem3d_Mesh& mesh)
{
    // The set keeps one entry per id in rising order: elements in domains 2, 1, 2 give the two
    // records 1 and 2.
    std::set<int> ids;
    for (const fem3d_Element* el = mesh.elements->head; el; el = el->next)
        ids.insert(el->domain_id);
    mesh.domains = new fem3d_DomainList;
    for (int id : ids) {
        auto* d = new fem3d_Domain;
        d->id = id;
        mesh.domains->add_domain(d);
    }
    // The links need the finished list, hence a second pass over the elements.
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next)
        el->domain = mesh.domains->get_domain_by_id(el->domain_id);
}

void read_problem(const std::string& base, Fem3d_Sys& sys, Fem3d_Mesh& mesh)
{
    // The base name goes in here, ahead of get_input_data, whose own arguments carry no path.
    sys.initiation_sys(base.c_str());
    fem3d_Parser parser;
    parser.get_input_data(nullptr, &sys, &mesh, nullptr, -1);
}

} // namespace voluna_test
