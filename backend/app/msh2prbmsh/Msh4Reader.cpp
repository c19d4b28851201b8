// gmsh MSH 4.1 text reader into the records of the MSH 2 reader. Nodes and
// elements come in entity blocks; an element's physical tag is the first
// physical tag of its entity in $Entities (0 without one), its elementary
// id the entity tag. Block counts bound loops that read one line per step,
// so a count larger than the file ends at the file's end with an error and
// reserves nothing. The format line chooses the reader: MSH 2 text keeps
// its own reader, binary files and other versions are refused.
#include "Msh2Reader.h"

#include "detail/text_scan.h"

#include <map>
#include <utility>

namespace kor::msh2prbmsh {

namespace {

using Fields = std::vector<std::string_view>;
using EntityKey = std::pair<std::int64_t, std::int64_t>; // (dimension, tag)
using PhysicalOf = std::map<EntityKey, std::int64_t>;

// The next line that is not blank, split into fields.
Error nextFields(detail::LineReader& lines, Fields& fields, const char* section)
{
    std::string_view raw;
    while (lines.next(raw)) {
        const std::string_view line = detail::trimSpace(raw);
        if (line.empty())
            continue;
        if (line[0] == '$')
            return Error::make(std::string("msh4: ") + section + " ends early at " +
                               detail::quote(line));
        detail::splitFields(line, fields);
        return Error();
    }
    return lines.err() ? lines.err()
                       : Error::make(std::string("msh4: the file ends inside ") + section);
}

Error integerAt(const Fields& f, std::size_t i, const char* what, std::int64_t& out)
{
    if (i >= f.size())
        return Error::make(std::string("msh4: ") + what + " is missing");
    if (!detail::parseInt64(f[i], out))
        return Error::make(std::string("msh4: invalid ") + what + ": " + detail::quote(f[i]));
    return Error();
}

// $Entities: points "tag x y z nPhys phys...", curves, surfaces and volumes
// "tag 6 bounds nPhys phys... nBound bound...".
Error readEntities(detail::LineReader& lines, PhysicalOf& physical)
{
    Fields f;
    if (Error e = nextFields(lines, f, "$Entities"))
        return e;
    std::int64_t counts[4] = {};
    for (std::size_t d = 0; d < 4; ++d)
        if (Error e = integerAt(f, d, "entity count", counts[d]))
            return e;
    for (std::int64_t dim = 0; dim < 4; ++dim)
        for (std::int64_t k = 0; k < counts[dim]; ++k) {
            if (Error e = nextFields(lines, f, "$Entities"))
                return e;
            std::int64_t tag = 0, nPhysical = 0;
            const std::size_t at = dim == 0 ? 4 : 7; // after the coordinates or the bounding box
            if (Error e = integerAt(f, 0, "entity tag", tag))
                return e;
            if (Error e = integerAt(f, at, "physical tag count", nPhysical))
                return e;
            std::int64_t first = 0;
            if (nPhysical > 0)
                if (Error e = integerAt(f, at + 1, "physical tag", first))
                    return e;
            physical[{dim, tag}] = first;
        }
    return Error();
}

// $Nodes: blocks "dim tag parametric n", then n tag lines and n coordinate
// lines (x y z first).
Error readNodes(detail::LineReader& lines, msh2Mesh& mesh)
{
    Fields f;
    std::int64_t blocks = 0;
    if (Error e = nextFields(lines, f, "$Nodes"))
        return e;
    if (Error e = integerAt(f, 0, "node block count", blocks))
        return e;
    for (std::int64_t b = 0; b < blocks; ++b) {
        std::int64_t n = 0;
        if (Error e = nextFields(lines, f, "$Nodes"))
            return e;
        if (Error e = integerAt(f, 3, "node count of a block", n))
            return e;
        const std::size_t first = mesh.Nodes.size();
        for (std::int64_t k = 0; k < n; ++k) {
            node v;
            if (Error e = nextFields(lines, f, "$Nodes"))
                return e;
            if (Error e = integerAt(f, 0, "node tag", v.ID))
                return e;
            mesh.Nodes.push_back(v);
        }
        for (std::int64_t k = 0; k < n; ++k) {
            if (Error e = nextFields(lines, f, "$Nodes"))
                return e;
            node& v = mesh.Nodes[first + static_cast<std::size_t>(k)];
            double* xyz[3] = {&v.X, &v.Y, &v.Z};
            for (std::size_t c = 0; c < 3; ++c)
                if (c >= f.size() || !detail::parseDouble(f[c], *xyz[c]))
                    return Error::make("msh4: invalid coordinates of node " + std::to_string(v.ID));
        }
    }
    return Error();
}

// $Elements: blocks "dim tag type n", then n lines "tag node...".
Error readElements(detail::LineReader& lines, const PhysicalOf& physical, msh2Mesh& mesh)
{
    Fields f;
    std::int64_t blocks = 0;
    if (Error e = nextFields(lines, f, "$Elements"))
        return e;
    if (Error e = integerAt(f, 0, "element block count", blocks))
        return e;
    for (std::int64_t b = 0; b < blocks; ++b) {
        std::int64_t dim = 0, tag = 0, type = 0, n = 0;
        if (Error e = nextFields(lines, f, "$Elements"))
            return e;
        for (auto [i, out] :
             {std::pair{0, &dim}, std::pair{1, &tag}, std::pair{2, &type}, std::pair{3, &n}})
            if (Error e = integerAt(f, static_cast<std::size_t>(i), "element block header", *out))
                return e;
        const auto entity = physical.find({dim, tag});
        for (std::int64_t k = 0; k < n; ++k) {
            if (Error e = nextFields(lines, f, "$Elements"))
                return e;
            element el;
            el.Type = type;
            el.ElementaryID = tag;
            el.PhysicalTag = entity == physical.end() ? 0 : entity->second;
            if (Error e = integerAt(f, 0, "element tag", el.ID))
                return e;
            for (std::size_t i = 1; i < f.size(); ++i) {
                std::int64_t id = 0;
                if (Error e = integerAt(f, i, "element node tag", id))
                    return e;
                el.Nodes.push_back(id);
            }
            const int need = gmshNodeCount(type);
            if (need > 0 && el.Nodes.size() < static_cast<std::size_t>(need))
                return Error::make("element " + std::to_string(el.ID) + " type " +
                                   std::to_string(type) + " expected " + std::to_string(need) +
                                   " nodes, got " + std::to_string(el.Nodes.size()));
            mesh.Elements.push_back(std::move(el));
        }
    }
    return Error();
}

// The version of the $MeshFormat line ("2.2", "4.1", ...), empty without
// one; binary files are refused.
Result<std::string> formatVersion(std::string_view text)
{
    const std::size_t at = text.find("$MeshFormat");
    if (at == std::string_view::npos)
        return {"", Error()};
    const auto lines = detail::memoryLines(text.substr(at));
    std::string_view line;
    lines->next(line); // "$MeshFormat"
    Fields f;
    if (Error e = nextFields(*lines, f, "$MeshFormat"))
        return {"", e};
    if (f.size() >= 2 && f[1] != "0")
        return {"", Error::make(
                        "binary MSH files are not read: save the mesh as ASCII (Mesh.Binary = 0)")};
    return {std::string(f[0]), Error()};
}

} // namespace

Result<msh2Mesh> parseMSH4(std::string_view text)
{
    const auto lines = detail::memoryLines(text);
    msh2Mesh mesh;
    PhysicalOf physical;
    std::string_view raw;
    while (lines->next(raw)) {
        const std::string_view line = detail::trimSpace(raw);
        Error e;
        if (line == "$Entities")
            e = readEntities(*lines, physical);
        else if (line == "$Nodes")
            e = readNodes(*lines, mesh);
        else if (line == "$Elements")
            e = readElements(*lines, physical, mesh);
        else if (line == "$PartitionedEntities")
            e = Error::make("msh4: partitioned meshes are not read");
        if (e)
            return {{}, e};
    }
    if (lines->err())
        return {{}, lines->err()};
    if (mesh.Nodes.empty())
        return {{}, Error::make("msh4 has no nodes")};
    return {std::move(mesh), Error()};
}

Result<msh2Mesh> parseMSH(std::string_view text)
{
    const auto version = formatVersion(text);
    if (version.err)
        return {{}, version.err};
    const std::string& v = version.value;
    if (v.empty() || v.rfind("2.", 0) == 0)
        return parseMSH2(text);
    if (v == "4.1")
        return parseMSH4(text);
    return {{}, Error::make("MSH format version " + v + " is not read (2.2 and 4.1 are)")};
}

} // namespace kor::msh2prbmsh
