// Writers and parsers of the ".prbmsh" solver mesh text. The writers build
// the text in one buffer reserved from the counts. The parsers make one
// pass over the lines; node numbers must run 0, 1, 2, ... so a reference is
// resolved by range, and storage grows with the lines actually read, never
// from a declared count.
#include "PrbmshFormat.h"

#include "detail/text_scan.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace kor::msh2prbmsh {

using detail::appendPadded;
using detail::appendSci16;

namespace {

// With version 2 the tetrahedron parser demands all 17 fields on every line, so writePrbmsh has to
// keep writing the six edge references, even when they are zero.
constexpr std::int64_t kWrittenVersion = 2;
// Solvers read lines into 256-byte buffers: a line and its line feed must
// stay below that.
constexpr std::size_t kSolverLineLimit = 256;

constexpr const char* kMissingCount = "%s header missing count";
constexpr const char* kNodeCountPositive = "line %d: Node count must be positive";
constexpr const char* kElementCountPositive = "line %d: Element count must be positive";
// Raised when the Element header arrives before the declared nodes are complete; kNodesDeclared
// reports the same mismatch when it is found only at the end of the text.
constexpr const char* kNodesAtElement = "line %d: Node section declared %d nodes, got %d";
constexpr const char* kInvalidVersion = "line %d: invalid prbmsh version %d";
constexpr const char* kSurfaceMesh = "line %d: SurfaceMesh is not supported";
constexpr const char* kUnexpected = "line %d: unexpected content %s";
constexpr const char* kMissingNodes = "missing Node section";
constexpr const char* kNodesDeclared = "Node section declared %d nodes, got %d";
constexpr const char* kMissingElements = "missing Element section";
constexpr const char* kElementsDeclared = "Element section declared %d elements, got %d";
constexpr const char* kUnknownNode = "element %d references unknown node %d";
constexpr const char* kLineTooLong =
    "line %d: line is %d bytes long; solver mesh lines must be shorter than 256 bytes";
constexpr const char* kEmptyInBlock = "line %d: empty line inside the %s block";
constexpr const char* kSecondSection = "line %d: second %s section";
constexpr const char* kNodeOrder =
    "line %d: node id %d out of order, want %d (node ids run 0, 1, 2, ... in file order)";
// The second number is the last element number accepted, not the one wanted: 5 followed by 7 gives
// "7 does not follow 5".
constexpr const char* kElementOrder =
    "line %d: element number %d does not follow %d (element numbers run consecutively)";
constexpr const char* kInvalidElementNumber = "line %d: invalid element number";

// Fills the %d and %s directives of a message in order.
struct Msg {
    std::string text;
    explicit Msg(const char* format) : text(format) {}
    Msg& d(std::int64_t v) { return put("%d", std::to_string(v)); }
    Msg& s(std::string_view v) { return put("%s", std::string(v)); }
    // Replaces the first directive of its kind still in the text, so calls of one kind must follow
    // the order of the message. Inserted text is searched again by later calls, so free text that
    // could contain "%d" belongs in the last call. A value with no directive left is dropped
    // silently.
    Msg& put(std::string_view directive, const std::string& v)
    {
        const std::size_t at = text.find(directive);
        if (at != std::string::npos)
            text.replace(at, directive.size(), v);
        return *this;
    }
    Error err() const { return Error::make(text); }
};

// Adds the line number to an error from a field parser; those parsers see only the fields and do
// not know where in the text they are.
Error lineError(std::int64_t line, const Error& inner)
{
    return Error::wrap("line " + std::to_string(line), inner);
}

std::string upper(std::string_view s)
{
    std::string u(s);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 can have.
    for (char& c : u)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

Error parseIntField(std::string_view field, std::int64_t& out, const char* message)
{
    return detail::parseInt64(field, out) ? Error() : Error::make(message);
}

// Fields needed by an element line: `full` with edge references, `short_`
// without; version 1 lines of at least `full` fields are read as full.
int neededFields(std::int64_t version, std::size_t have, int short_, int full)
{
    // For a tetrahedron (11 and 17), a version 1 line of 14 fields needs 11 and its last three
    // fields are ignored, while one of 17 is read with edges. A version 2 line of 11 fields still
    // needs 17, so the caller refuses it.
    if (version > 1 || have >= static_cast<std::size_t>(full))
        return full;
    return short_;
}

enum class PrbmshSection { None, Node, Element, Edge };

// The parse shared by both dimensions; Cell's line parser is passed in.
template <class Cell>
Result<PrbmshMesh<Cell>> parseLines(detail::LineReader& lines,
                                    const std::function<Error(const std::vector<std::string_view>&,
                                                              std::int64_t, Cell&)>& parseCell)
{
    PrbmshMesh<Cell> mesh;
    // A zero count means that the section's header has not been read, and version 0 means that no
    // Version header has been read.
    std::int64_t declaredNodes = 0, declaredCells = 0, version = 0, lineNo = 0;
    std::int64_t nextElementNumber = 0;
    bool sawNode = false, sawElement = false;
    PrbmshSection section = PrbmshSection::None;
    // The fields are views into the current line. Whatever is kept from a line is converted to
    // numbers before the next one is read, so no view outlives its line.
    std::vector<std::string_view> fields;
    std::string_view raw;
    // Each failure returns an empty mesh with the error; the part read so far is dropped.
    const auto fail = [](Error e) { return Result<PrbmshMesh<Cell>>{{}, std::move(e)}; };
    while (lines.next(raw)) {
        ++lineNo;
        // The length is taken before trimming, so blanks at either end count. The added 1 is the
        // line feed: 254 characters pass as 255 bytes, 255 characters make 256 and are refused.
        if (raw.size() + 1 >= kSolverLineLimit)
            return fail(
                Msg(kLineTooLong).d(lineNo).d(static_cast<std::int64_t>(raw.size() + 1)).err());
        const std::string_view line = detail::trimSpace(raw);
        // True only while declared nodes are still missing. Once the last one is read the block is
        // complete and blank lines are accepted again, which the writers rely on: they put one
        // between the nodes and the Element header.
        const bool inNodeBlock = section == PrbmshSection::Node &&
                                 static_cast<std::int64_t>(mesh.Nodes.size()) < declaredNodes;
        const bool inElementBlock = section == PrbmshSection::Element &&
                                    static_cast<std::int64_t>(mesh.Cells.size()) < declaredCells;
        if (line.empty()) {
            if (inNodeBlock || inElementBlock)
                return fail(Msg(kEmptyInBlock).d(lineNo).s(inNodeBlock ? "Node" : "Element").err());
            continue;
        }
        // The line is not empty here, so there is a first field to test. Keywords are matched in
        // exact case, unlike the element words, which are compared in upper case.
        detail::splitFields(line, fields);
        const std::string_view first = fields[0];
        if (first == "Edge") {
            // Lines of an Edge section match no branch below and are skipped until the next
            // keyword; edge references are taken from the element lines alone.
            section = PrbmshSection::Edge;
        } else if (first == "Node") {
            if (sawNode)
                return fail(Msg(kSecondSection).d(lineNo).s("Node").err());
            sawNode = true;
            const auto count = parseBraceCount(fields, "Node");
            if (count.err)
                return fail(lineError(lineNo, count.err));
            // Refusing zero here lets the checks after the loop read a zero count as a missing
            // section.
            if (count.value <= 0)
                return fail(Msg(kNodeCountPositive).d(lineNo).err());
            declaredNodes = count.value;
            section = PrbmshSection::Node;
        } else if (first == "Element") {
            if (sawElement)
                return fail(Msg(kSecondSection).d(lineNo).s("Element").err());
            sawElement = true;
            // The Node section must be complete before elements start. An Element header ahead of
            // any Node header passes, since 0 equals 0, and the nodes may then follow; for this
            // reason references are checked only after the loop.
            const auto have = static_cast<std::int64_t>(mesh.Nodes.size());
            if (have != declaredNodes)
                return fail(Msg(kNodesAtElement).d(lineNo).d(declaredNodes).d(have).err());
            const auto count = parseBraceCount(fields, "Element");
            if (count.err)
                return fail(lineError(lineNo, count.err));
            if (count.value <= 0)
                return fail(Msg(kElementCountPositive).d(lineNo).err());
            declaredCells = count.value;
            // A text with no Version header before its elements is read as version 1, which
            // permits tetrahedron lines without edge references.
            if (version == 0)
                version = 1;
            section = PrbmshSection::Element;
        } else if (first == "Version") {
            const auto v = parseBraceCount(fields, "Version");
            if (v.err)
                return fail(lineError(lineNo, v.err));
            if (v.value <= 0)
                return fail(Msg(kInvalidVersion).d(lineNo).d(v.value).err());
            version = v.value;
            // Leaves any open section, so a data line directly after a Version header is reported
            // as unexpected content.
            section = PrbmshSection::None;
        } else if (first == "SurfaceMesh") {
            return fail(Msg(kSurfaceMesh).d(lineNo).err());
        } else if (section == PrbmshSection::Node) {
            node n;
            if (Error e = parseNodeLine(fields, n))
                return fail(lineError(lineNo, e));
            // The next id must equal the number of nodes already stored, so after three nodes only
            // 3 is accepted. This makes each id the node's index in the vector, and the reference
            // check and the users of the mesh depend on that. Lines beyond the declared count are
            // still stored, so that the count error can report how many there were.
            const auto want = static_cast<std::int64_t>(mesh.Nodes.size());
            if (n.ID != want)
                return fail(Msg(kNodeOrder).d(lineNo).d(n.ID).d(want).err());
            mesh.Nodes.push_back(n);
        } else if (section == PrbmshSection::Element) {
            Cell c;
            // The cell parser checks the type word and the references but leaves the first field
            // alone; the element number is parsed here for both dimensions.
            if (Error e = parseCell(fields, version, c))
                return fail(lineError(lineNo, e));
            std::int64_t number = 0;
            if (!detail::parseInt64(fields[0], number))
                return fail(Msg(kInvalidElementNumber).d(lineNo).err());
            // The first element may carry any number, so files counting from 0 or from 1 both
            // pass; after it each number must be one more than the last.
            if (!mesh.Cells.empty() && number != nextElementNumber)
                return fail(Msg(kElementOrder).d(lineNo).d(number).d(nextElementNumber - 1).err());
            nextElementNumber = number + 1;
            mesh.Cells.push_back(c);
        } else if (section == PrbmshSection::None) {
            // Reached for a line that is no keyword before the first section or after a Version
            // header.
            return fail(Msg(kUnexpected).d(lineNo).s(detail::quote(line)).err());
        }
    }
    // A read failure ends the loop just as the end of the text does. It is tested before the
    // counts, or a broken read would be reported as missing nodes or elements.
    if (lines.err())
        return fail(lines.err());
    const auto nodes = static_cast<std::int64_t>(mesh.Nodes.size());
    const auto cells = static_cast<std::int64_t>(mesh.Cells.size());
    if (declaredNodes == 0)
        return fail(Error::make(kMissingNodes));
    if (nodes != declaredNodes)
        return fail(Msg(kNodesDeclared).d(declaredNodes).d(nodes).err());
    if (declaredCells == 0)
        return fail(Error::make(kMissingElements));
    if (cells != declaredCells)
        return fail(Msg(kElementsDeclared).d(declaredCells).d(cells).err());
    // Since ids equal indexes, a range test is enough to resolve a reference: with 3 nodes, 0 to 2
    // are valid. The message gives the element's position counted from 0, which differs from its
    // number in a file that starts at 1.
    for (std::size_t i = 0; i < mesh.Cells.size(); ++i)
        for (const std::int64_t ref : mesh.Cells[i].Nodes)
            if (ref < 0 || ref >= nodes)
                return fail(Msg(kUnknownNode).d(static_cast<std::int64_t>(i)).d(ref).err());
    return {std::move(mesh), Error()};
}

// Room for the whole text, so that it is never copied while it grows: a
// node line takes 82 bytes (6 + 3 * 25 + 1), a cell line perCell; a few
// bytes more each cover wider ids.
void reserveText(std::string& out, std::size_t nodes, std::size_t cells, std::size_t perCell)
{
    // Each coordinate takes 25 bytes: two blanks and up to 23 for a signed "%.16e" number with a
    // two-digit exponent. The extra 64 bytes hold the three headers and the blank line, which need
    // 35 bytes besides the digits of the two counts.
    out.reserve(86 * nodes + perCell * cells + 64);
}

void appendHeader(std::string& out, const char* keyword, std::int64_t count)
{
    out += keyword;
    // The braces touch the count so that it stays one field: "Node  {12}" splits into "Node" and
    // "{12}". A blank inside would make parseBraceCount refuse the text.
    out += "  {";
    detail::appendInt(out, count);
    out += "}\n";
}

void appendNodes(std::string& out, const std::vector<node>& nodes)
{
    appendHeader(out, "Version", kWrittenVersion);
    appendHeader(out, "Node", static_cast<std::int64_t>(nodes.size()));
    for (const node& n : nodes) {
        // The id is taken from the node, not from its position, so callers must pass nodes
        // numbered 0, 1, 2, ... for the text to parse again.
        appendPadded(out, n.ID, 6);
        for (const double x : {n.X, n.Y, n.Z}) {
            out += "  ";
            appendSci16(out, x);
        }
        out += '\n';
    }
    out += '\n';
}

} // namespace

std::string writePrbmsh(const std::vector<node>& nodes, const std::vector<tetElem>& cells)
{
    std::string out;
    // The 121 bytes are 8 for the number, 8 for the word with its blanks, 6 for the domain, 14
    // references of 7 bytes with their blank, and the line feed.
    reserveText(out, nodes.size(), cells.size(), 124); // 121 bytes a tetrahedron
    appendNodes(out, nodes);
    appendHeader(out, "Element", static_cast<std::int64_t>(cells.size()));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const tetElem& c = cells[i];
        // Elements are numbered from 0 by position, which meets the parser's rule of consecutive
        // numbers.
        appendPadded(out, static_cast<std::int64_t>(i), 8);
        out += " TETLIN ";
        appendPadded(out, c.Domain, 6);
        // The order fixes the field positions parseTetLine reads: nodes in fields 3 to 6, facet
        // references in 7 to 10, then the edge references in 11 to 16.
        for (const auto* list : {c.Nodes.data(), c.FacetRefs.data()})
            for (int k = 0; k < 4; ++k) {
                out += ' ';
                appendPadded(out, list[k], 6);
            }
        for (const std::int64_t r : c.EdgeRefs) {
            out += ' ';
            appendPadded(out, r, 6);
        }
        out += '\n';
    }
    return out;
}

std::string writePrbmsh2D(const std::vector<node>& nodes, const std::vector<triElem>& cells)
{
    std::string out;
    // The 80 bytes are 8 for the number, 9 for the word with its blanks, 8 for the domain, six
    // references of 9 bytes with their blank, and the line feed.
    reserveText(out, nodes.size(), cells.size(), 84); // 80 bytes a triangle
    appendNodes(out, nodes);
    appendHeader(out, "Element", static_cast<std::int64_t>(cells.size()));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const triElem& c = cells[i];
        appendPadded(out, static_cast<std::int64_t>(i), 8);
        out += " TRI3LIN ";
        appendPadded(out, c.Domain, 8);
        for (const std::int64_t v : c.Nodes) {
            out += ' ';
            appendPadded(out, v, 8);
        }
        // These three references are written even when zero, because parseTriLine refuses a line
        // of fewer than nine fields.
        for (const std::int64_t r : c.EdgeRefs) {
            out += ' ';
            appendPadded(out, r, 8);
        }
        out += '\n';
    }
    return out;
}

Result<PrbmshMesh<tetElem>> parsePrbmsh(detail::LineReader& lines)
{
    return parseLines<tetElem>(lines, parseTetLine);
}

Result<PrbmshMesh<triElem>> parsePrbmsh2D(detail::LineReader& lines)
{
    return parseLines<triElem>(lines, parseTriLine);
}

Result<PrbmshMesh<tetElem>> parsePrbmsh(std::string_view text)
{
    // The reader serves this one call. The returned mesh holds numbers only, so it does not depend
    // on the text afterwards.
    const auto lines = detail::memoryLines(text);
    return parsePrbmsh(*lines);
}

Result<PrbmshMesh<triElem>> parsePrbmsh2D(std::string_view text)
{
    const auto lines = detail::memoryLines(text);
    return parsePrbmsh2D(*lines);
}

Result<std::int64_t> parseBraceCount(const std::vector<std::string_view>& fields,
                                     std::string_view keyword)
{
    if (fields.size() < 2)
        return {0, Msg(kMissingCount).s(keyword).err()};
    // Two forms of the same fields: one without blanks for the number, one with single blanks for
    // the message. "Node { 12 }" is refused, and the message quotes "{ 12 }".
    std::string joined, spaced;
    for (std::size_t i = 1; i < fields.size(); ++i) {
        joined += fields[i];
        if (i > 1)
            spaced += ' ';
        spaced += fields[i];
    }
    const auto invalid = [&](const char* why) {
        return Result<std::int64_t>{0, Error::make("invalid " + std::string(keyword) + " count " +
                                                   detail::quote(spaced) + why)};
    };
    // The solvers read the one field after the keyword: blanks inside the
    // braces would make them read 0.
    if (fields.size() > 2)
        return invalid(": the count must be one field, without blanks");
    std::string_view digits = joined;
    // Braces are stripped from each end without being matched, so "{12}", "{12" and "12" all give
    // 12.
    while (!digits.empty() && (digits.front() == '{' || digits.front() == '}'))
        digits.remove_prefix(1);
    while (!digits.empty() && (digits.back() == '{' || digits.back() == '}'))
        digits.remove_suffix(1);
    std::int64_t n = 0;
    if (!detail::parseInt64(digits, n))
        return invalid("");
    // The range is left to the caller: parseLines refuses zero and negative values, with its own
    // message for each header.
    return {n, Error()};
}

Error parseNodeLine(const std::vector<std::string_view>& fields, node& out)
{
    // Fields after the fourth are ignored. On failure the node may be partly filled, so the caller
    // must not use it.
    if (fields.size() < 4)
        return Error::make("invalid node line");
    if (!detail::parseInt64(fields[0], out.ID))
        return Error::make("invalid node id");
    if (!detail::parseDouble(fields[1], out.X))
        return Error::make("invalid node x");
    if (!detail::parseDouble(fields[2], out.Y))
        return Error::make("invalid node y");
    if (!detail::parseDouble(fields[3], out.Z))
        return Error::make("invalid node z");
    return Error();
}

Error parseTetLine(const std::vector<std::string_view>& fields, std::int64_t version, tetElem& out)
{
    // The result is reset first and the fields are collected in a local cell that is copied only
    // when all of them parse. After an error the caller therefore holds a default cell, not half
    // of a line.
    out = tetElem();
    if (fields.size() < 3)
        return Error::make("invalid element line");
    const std::string word = upper(fields[1]);
    // The type may be the word in any letter case or the number 4.
    if (word != "TETLIN" && word != "4")
        return Error::make("unsupported prbmsh element type " + std::string(fields[1]));
    const int need = neededFields(version, fields.size(), 11, 17);
    if (fields.size() < static_cast<std::size_t>(need))
        return Msg("TETLIN line has %d fields, want %d")
            .d(static_cast<std::int64_t>(fields.size()))
            .d(need)
            .err();
    tetElem c;
    Error e = parseIntField(fields[2], c.Domain, "invalid domain id");
    // The test of the error in each loop condition stops at the first bad field and keeps its
    // message; without it a later good field would overwrite the error.
    for (int k = 0; k < 4 && !e; ++k)
        e = parseIntField(fields[3 + k], c.Nodes[k], "invalid node id");
    for (int k = 0; k < 4 && !e; ++k)
        e = parseIntField(fields[7 + k], c.FacetRefs[k], "invalid facet ref");
    // The edge fields are read only when 17 are required; on a shorter version 1 line the
    // references keep the values of a default tetElem.
    for (int k = 0; k < 6 && !e && need == 17; ++k)
        e = parseIntField(fields[11 + k], c.EdgeRefs[k], "invalid edge ref");
    if (!e)
        out = c;
    return e;
}

Error parseTriLine(const std::vector<std::string_view>& fields, std::int64_t version, triElem& out)
{
    out = triElem();
    if (fields.size() < 3)
        return Error::make("invalid element line");
    const std::string word = upper(fields[1]);
    if (word != "TRI3LIN" && word != "3")
        return Error::make("unsupported prbmsh element type " + std::string(fields[1]));
    // Planix reads three edge references after every triangle's nodes,
    // whatever the version: a line without them is refused.
    (void)version;
    // Nine fields are the number, the type, the domain, three nodes and three edge references.
    // Anything after them is ignored.
    constexpr int need = 9;
    if (fields.size() < static_cast<std::size_t>(need))
        return Msg("TRI3LIN line has %d fields, want %d")
            .d(static_cast<std::int64_t>(fields.size()))
            .d(need)
            .err();
    triElem c;
    Error e = parseIntField(fields[2], c.Domain, "invalid domain id");
    for (int k = 0; k < 3 && !e; ++k)
        e = parseIntField(fields[3 + k], c.Nodes[k], "invalid node id");
    for (int k = 0; k < 3 && !e; ++k)
        e = parseIntField(fields[6 + k], c.EdgeRefs[k], "invalid edge ref");
    if (!e)
        out = c;
    return e;
}

} // namespace kor::msh2prbmsh
