// Percent-encoding of path segments and the node id forms.
#include "NodeIDs.h"
#include "detail/documents.h"

#include "JsonText.h"

#include <algorithm>
#include <cctype>

namespace kor::cadassembly {

namespace {

// '/' and '%' are not in the kept set, so a slash inside a segment turns into "%2F" and cannot be
// taken for a path separator. The answer from std::isalnum depends on the locale, which is why
// encodeSegment asks only about bytes below 0x80.
bool keepsItself(unsigned char c)
{
    return std::isalnum(c) ||
           std::string_view("-_.~$&+:=@").find(static_cast<char>(c)) != std::string_view::npos;
}

// Encodes each segment before joining, so {"a/b", "c"} gives "a%2Fb/c". An empty path gives an
// empty string, which bodyInstanceID replaces with "@root".
std::string encodedPath(const std::vector<std::string>& path)
{
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0)
            out += '/';
        out += encodeSegment(path[i]);
    }
    return out;
}

// The walk refuses a cycle, a nesting deeper than kMaxDepth and an expansion
// beyond kMaxVisits occurrences, so a hostile manifest can neither exhaust
// the stack nor run for ever.
constexpr std::size_t kMaxVisits = 10'000'000;
constexpr std::size_t kMaxDepth = 4096;

// Borrows the manifest and the output list, so both must outlive the walk. onPath holds the
// definitions from the root down to the current one.
struct bodyWalk {
    const detail::assemblyManifest& m;
    std::vector<BodyInstance>& out;
    std::vector<std::string> onPath;
    std::size_t visits = 0;

    // Lists a definition's own bodies before those of its children, depth first. The first error
    // ends the walk and may leave out partly filled; listBodyInstances then returns an empty list
    // instead.
    Error visit(const std::string& definitionID, const std::vector<std::string>& path)
    {
        const auto def = m.definitions.find(definitionID);
        if (def == m.definitions.end())
            return Error::make("CAD assembly references missing definition " + definitionID);
        // Only an ancestor counts as a cycle: two siblings may use the same definition, while A,
        // B, A in one line is refused at the second A.
        if (std::find(onPath.begin(), onPath.end(), definitionID) != onPath.end())
            return Error::make("CAD assembly definition graph contains a cycle at " + definitionID);
        if (path.size() > kMaxDepth)
            return Error::make("CAD assembly nests deeper than " + std::to_string(kMaxDepth) +
                               " occurrences");
        // Counts over the whole walk, since shared definitions multiply: ten levels with two
        // children each already make 1 + 2 + ... + 1024 = 2047 visits.
        if (++visits > kMaxVisits)
            return Error::make("CAD assembly expands to more than " + std::to_string(kMaxVisits) +
                               " occurrences");
        for (const detail::manifestBody& b : def->second.bodies)
            out.push_back({bodyInstanceID(path, definitionID, b.bodyId), path, definitionID,
                           b.bodyId, b.kind});
        onPath.push_back(definitionID);
        for (const detail::manifestOccurrence& o : def->second.children) {
            std::vector<std::string> child = path;
            child.push_back(o.occurrenceId);
            if (Error e = visit(o.definitionId, child))
                return e;
        }
        onPath.pop_back();
        return Error();
    }
};

} // namespace

Result<std::vector<BodyInstance>> listBodyInstances(std::string_view manifest)
{
    const auto parsed = json::parse(manifest);
    if (parsed.err)
        return {{}, parsed.err};
    const auto m = detail::decodeManifest(parsed.value);
    if (m.err)
        return {{}, m.err};
    std::vector<BodyInstance> out;
    bodyWalk walk{m.value, out, {}, 0};
    if (Error e = walk.visit(m.value.rootDefinitionId, {}))
        return {{}, e};
    return {std::move(out), Error()};
}

std::string encodeSegment(std::string_view segment)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(segment.size());
    for (const char ch : segment) {
        const auto c = static_cast<unsigned char>(ch);
        // Every byte of a multi-byte character is escaped on its own, so the UTF-8 bytes C3 A9
        // become "%C3%A9".
        if (c < 0x80 && keepsItself(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string occurrenceNodeID(const std::vector<std::string>& path, std::string_view definitionID)
{
    return "occurrence:" + encodedPath(path) + "/definition:" + encodeSegment(definitionID);
}

std::string bodyInstanceID(const std::vector<std::string>& path, std::string_view definitionID,
                           std::uint64_t bodyID)
{
    return "body-instance:" + (path.empty() ? std::string("@root") : encodedPath(path)) +
           "/definition:" + encodeSegment(definitionID) + "/body:" + std::to_string(bodyID);
}

// The body instance ID is already encoded and goes in unchanged; encoding it again would turn its
// '%' into "%25" and its '/' into "%2F".
std::string faceNodeID(const std::string& bodyInstance, std::uint64_t faceID)
{
    return bodyInstance + "/face:" + std::to_string(faceID);
}

} // namespace kor::cadassembly
