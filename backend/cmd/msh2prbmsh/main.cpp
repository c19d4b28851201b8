// ombrelix-msh2prbmsh IN.msh OUT.prbmsh: converts a gmsh mesh (MSH 2.2 or
// 4.1 text, 2-D triangles or 3-D tetrahedra, every element in a physical
// group) into the solver mesh, and prints what the problem file names: the
// domain numbers with the physical groups behind them and the boundary
// references. Exit codes: 0 written, 1 usage, 2 the input was refused or
// the output could not be written.
#include "AtomicFile.h"
#include "Convert.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kExitUsage = 1;
constexpr int kExitFailed = 2;
constexpr const char* kUsage = "usage: ombrelix-msh2prbmsh IN.msh OUT.prbmsh";

std::string joined(const std::vector<std::int64_t>& values)
{
    std::string out;
    for (const std::int64_t v : values)
        out += (out.empty() ? "" : " ") + std::to_string(v);
    return out.empty() ? "none" : out;
}

// In 2-D the converter numbers the domains 0, 1, ... in the order of their
// physical surface tags; in 3-D a domain keeps its physical volume tag.
void printSummary(const std::string& out, const kor::msh2prbmsh::ConversionResult& m)
{
    const bool plane = m.Dimension == 2;
    std::printf("wrote %s: %lld-D, %lld nodes, %lld %s\n", out.c_str(),
                static_cast<long long>(m.Dimension), static_cast<long long>(m.NodeCount),
                static_cast<long long>(plane ? m.TriangleCount : m.TetrahedronCount),
                plane ? "triangles" : "tetrahedra");
    for (std::size_t i = 0; i < m.DomainIDs.size(); ++i)
        std::printf(
            "  domain %lld: physical %s %lld\n", static_cast<long long>(m.DomainIDs[i]),
            plane ? "surface" : "volume",
            static_cast<long long>(i < m.DomainTags.size() ? m.DomainTags[i] : m.DomainIDs[i]));
    std::printf("  boundary references (physical %s): %s\n", plane ? "curves" : "surfaces",
                joined(m.FacetRefs).c_str());
    if (!plane)
        std::printf("  edge references (physical curves): %s\n", joined(m.EdgeRefs).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "%s\n", kUsage);
        return kExitUsage;
    }
    const std::string in = argv[1], out = argv[2];
    std::ifstream file(in, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "ombrelix-msh2prbmsh: %s: cannot be opened\n", in.c_str());
        return kExitFailed;
    }
    std::ostringstream text;
    text << file.rdbuf();
    const auto converted = kor::msh2prbmsh::ConvertCADBound(text.str());
    if (converted.err) {
        std::fprintf(stderr, "ombrelix-msh2prbmsh: %s: %s\n", in.c_str(),
                     converted.err.text().c_str());
        return kExitFailed;
    }
    if (const kor::Error e = kor::write_file_atomic(out, converted.value.Prbmsh)) {
        std::fprintf(stderr, "ombrelix-msh2prbmsh: %s: %s\n", out.c_str(), e.text().c_str());
        return kExitFailed;
    }
    printSummary(out, converted.value);
    return 0;
}
