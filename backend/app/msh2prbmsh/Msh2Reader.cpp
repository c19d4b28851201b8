// gmsh MSH 2 reader: line based and lenient about sections. Only $Nodes
// and $Elements are read; the count lines are skipped, never trusted, so
// storage grows with the records actually read.
#include "Msh2Reader.h"

#include "detail/text_scan.h"

namespace kor::msh2prbmsh {

namespace {

// Reads the text in one pass, with the current section deciding how a line is taken. A line
// starting with a dollar sign switches the section, and other lines go to readNode or readElement,
// which append one record to the mesh or return the error that ends the reading. Node ids in
// elements are stored unresolved, so the two sections may come in either order.
enum class Section { Other, Nodes, Elements };

// "invalid x: strconv.ParseInt: parsing "q": invalid syntax" in the
// number parser's words.
Error numberError(const char* what, std::string_view field, bool integer)
{
    return Error::make(std::string(what) + ": " +
                       (integer ? "strconv.ParseInt" : "strconv.ParseFloat") + ": parsing " +
                       detail::quote(field) + ": invalid syntax");
}

Error readInt(std::string_view field, const char* what, std::int64_t& out)
{
    return detail::parseInt64(field, out) ? Error() : numberError(what, field, true);
}

// Expects an id and three coordinates; further fields are ignored. A line with one field is taken
// for the count line and skipped wherever it stands in the section.
Error readNode(const std::vector<std::string_view>& f, std::string_view line, msh2Mesh& mesh)
{
    if (f.size() == 1)
        return Error();
    if (f.size() < 4)
        return Error::make("invalid node line: " + detail::quote(line));
    node n;
    if (Error e = readInt(f[0], "invalid node id", n.ID))
        return e;
    const char* names[3] = {"invalid node x", "invalid node y", "invalid node z"};
    // Pointers to the members let one loop fill the coordinates and pick the matching message.
    double* xyz[3] = {&n.X, &n.Y, &n.Z};
    for (int k = 0; k < 3; ++k)
        if (!detail::parseDouble(f[1 + k], *xyz[k]))
            return numberError(names[k], f[1 + k], false);
    mesh.Nodes.push_back(n);
    return Error();
}

Error readElement(const std::vector<std::string_view>& f, std::string_view line, msh2Mesh& mesh)
{
    if (f.size() == 1)
        return Error();
    if (f.size() < 3)
        return Error::make("invalid element line: " + detail::quote(line));
    element el;
    std::int64_t tags = 0;
    if (Error e = readInt(f[0], "invalid element id", el.ID))
        return e;
    if (Error e = readInt(f[1], "invalid element type", el.Type))
        return e;
    if (Error e = readInt(f[2], "invalid element tag count", tags))
        return e;
    // Three leading fields, the tags and at least one node must fit. For "1 2 2 7 3 10 11 12" the
    // tag count is 2, and 6 of the 8 fields are required. The negative case is tested first, so
    // the cast keeps the value and the sum cannot overflow.
    if (tags < 0 || static_cast<std::uint64_t>(tags) + 4 > f.size())
        return Error::make("element line too short: " + detail::quote(line));
    if (tags >= 1)
        if (Error e = readInt(f[3], "invalid physical tag", el.PhysicalTag))
            return e;
    if (tags >= 2)
        if (Error e = readInt(f[4], "invalid elementary tag", el.ElementaryID))
            return e;
    // Nodes start right after the tags, at field 5 in a line with two tags. Tags beyond the second
    // are passed over unread.
    for (std::size_t i = 3 + static_cast<std::size_t>(tags); i < f.size(); ++i) {
        std::int64_t id = 0;
        if (Error e = readInt(f[i], "invalid element node id", id))
            return e;
        el.Nodes.push_back(id);
    }
    // A need of 0 means the type is not in the table, so the element is kept with whatever nodes
    // it has and the conversion decides about it. Extra nodes are kept too.
    const int need = gmshNodeCount(el.Type);
    if (need > 0 && el.Nodes.size() < static_cast<std::size_t>(need))
        return Error::make("element " + std::to_string(el.ID) + " type " + std::to_string(el.Type) +
                           " expected " + std::to_string(need) + " nodes, got " +
                           std::to_string(el.Nodes.size()));
    mesh.Elements.push_back(std::move(el));
    return Error();
}

} // namespace

// Both readers use this for their length check, with 0 for "no requirement" rather than "no
// nodes".
int gmshNodeCount(std::int64_t type)
{
    switch (type) {
    case 1:
        return 2;
    case 2:
        return 3;
    case 4:
        return 4;
    default:
        return 0;
    }
}

Result<msh2Mesh> parseMSH2(detail::LineReader& lines)
{
    msh2Mesh mesh;
    Section section = Section::Other;
    // Holds views into the current line and is reused from line to line; the readers copy out
    // numbers, so no view ends up in the mesh.
    std::vector<std::string_view> fields;
    std::string_view raw;
    while (lines.next(raw)) {
        const std::string_view line = detail::trimSpace(raw);
        if (line.empty())
            continue;
        if (line[0] == '$') {
            if (line == "$Nodes")
                section = Section::Nodes;
            else if (line == "$Elements")
                section = Section::Elements;
            else
                section =
                    Section::Other; // $MeshFormat, $PhysicalNames, any $End..., unknown sections
            continue;
        }
        if (section == Section::Other)
            continue;
        detail::splitFields(line, fields);
        const Error e = section == Section::Nodes ? readNode(fields, line, mesh)
                                                  : readElement(fields, line, mesh);
        if (e)
            return {{}, e};
    }
    // The loop ends at the end of the input as well as on a read failure, so the failure is
    // checked before the mesh is judged. Missing nodes are an error here, while missing elements
    // are left to the conversion.
    if (lines.err())
        return {{}, lines.err()};
    if (mesh.Nodes.empty())
        return {{}, Error::make("msh2 has no nodes")};
    return {std::move(mesh), Error()};
}

Result<msh2Mesh> parseMSH2(std::string_view text)
{
    const auto lines = detail::memoryLines(text);
    return parseMSH2(*lines);
}

} // namespace kor::msh2prbmsh
