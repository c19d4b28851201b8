// Reading a solver mesh: the dimension is chosen by the element words found
// anywhere in the text (any letter case), the text parsed, the cells'
// references gathered into face and edge maps (two different positive
// references on one edge are refused) and the views written.
#include "Read.h"

#include "Convert.h"
#include "PrbmshFormat.h"
#include "VtkViews.h"
#include "detail/text_scan.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kor::msh2prbmsh {

namespace {

// Both flags can stay false, for instance when the tetrahedra are typed "4"; readWith then takes
// the 3D parser, which accepts that form or reports what is wrong.
struct Words {
    bool tri = false;
    bool tet = false;
};

// Case-blind search for "TRI3LIN" and "TETLIN" over a stream of chunks; the
// last few bytes of a chunk are kept so a word split between two is found.
class WordScan {
public:
    void feed(const char* data, std::size_t n)
    {
        // The new bytes go behind the kept tail, so both searches run across the join.
        tail_.append(data, n);
        for (char& c : tail_)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        words_.tri = words_.tri || tail_.find("TRI3LIN") != std::string::npos;
        words_.tet = words_.tet || tail_.find("TETLIN") != std::string::npos;
        if (tail_.size() > kKeep)
            tail_.erase(0, tail_.size() - kKeep);
    }
    const Words& words() const { return words_; }

private:
    // One less than the seven letters of "TRI3LIN", so "TRI3LI" at the end of a chunk and "N" at
    // the start of the next are still joined. The six letters of "TETLIN" fit whole and may be
    // found twice, which is harmless because a flag once set stays set.
    static constexpr std::size_t kKeep = 6;
    std::string tail_;
    Words words_;
};

Words scanText(std::string_view text)
{
    WordScan scan;
    // Feeding pieces of 64 KiB keeps the upper-case copy small; a single call would copy the whole
    // text.
    constexpr std::size_t kChunk = 1 << 16;
    for (std::size_t at = 0; at < text.size(); at += kChunk)
        scan.feed(text.data() + at, std::min(kChunk, text.size() - at));
    return scan.words();
}

// Reads the file once just for the words. ReadFile then goes through it a second time by lines, so
// a large file is not held in memory as text.
Result<Words> scanFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {{}, Error::make("open " + path + ": " + std::strerror(errno))};
    WordScan scan;
    std::string buf(1 << 16, '\0');
    for (;;) {
        const ssize_t r = ::read(fd, buf.data(), buf.size());
        // A read interrupted by a signal has failed only for the moment and is repeated.
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            // Saved before close, which may set errno itself and hide the cause of the failed
            // read.
            const int saved = errno;
            ::close(fd);
            return {{}, Error::make(std::string("read: ") + std::strerror(saved))};
        }
        if (r == 0)
            break;
        scan.feed(buf.data(), static_cast<std::size_t>(r));
    }
    ::close(fd);
    return {scan.words(), Error()};
}

Error conflict(const char* word, std::int64_t had, std::int64_t now)
{
    return Error::make(std::string(word) + " edge has conflicting references " +
                       std::to_string(had) + " and " + std::to_string(now));
}

// Records a positive edge reference; two different ones on an edge fail.
Error putEdgeRef(EdgeMap& edges, const edgeKey& key, std::int64_t ref, const char* word)
{
    // Zero and negative values mean that the element gives no reference for this edge, so they
    // cannot conflict with one given by a neighbour.
    if (ref <= 0)
        return Error();
    // emplace leaves an existing entry alone, so the first reference stays to be compared: 5 and 5
    // from two elements agree, 5 and 7 are an error.
    const auto [it, fresh] = edges.emplace(key, ref);
    if (!fresh && it->second != ref)
        return conflict(word, it->second, ref);
    return Error();
}

Result<ConversionResult> read3D(detail::LineReader& lines)
{
    auto parsed = parsePrbmsh(lines);
    if (parsed.err)
        return {{}, parsed.err};
    const auto& [nodes, tets] = parsed.value;
    FaceMap faces;
    EdgeMap edges;
    for (const tetElem& t : tets) {
        // Two tetrahedra that share a face build the same key. Differing positive references are
        // not refused here, unlike those on edges: the later element in the file wins.
        for (int k = 0; k < 4; ++k)
            if (t.FacetRefs[k] > 0)
                faces[makeFaceKey(t.Nodes[kTetFaces[k][0]], t.Nodes[kTetFaces[k][1]],
                                  t.Nodes[kTetFaces[k][2]])] = t.FacetRefs[k];
        for (int k = 0; k < 6; ++k)
            if (Error e = putEdgeRef(
                    edges, makeEdgeKey(t.Nodes[kTetEdges[k][0]], t.Nodes[kTetEdges[k][1]]),
                    t.EdgeRefs[k], "TETLIN"))
                return {{}, e};
    }
    ConversionResult out;
    describeTetMesh(nodes, tets, faces, edges, out);
    return {std::move(out), Error()};
}

Result<ConversionResult> readPrbmsh2D(detail::LineReader& lines)
{
    auto parsed = parsePrbmsh2D(lines);
    if (parsed.err)
        return {{}, parsed.err};
    const auto& [nodes, tris] = parsed.value;
    EdgeMap edges;
    for (const triElem& t : tris)
        for (int k = 0; k < 3; ++k)
            if (Error e = putEdgeRef(
                    edges, makeEdgeKey(t.Nodes[kTriEdges[k][0]], t.Nodes[kTriEdges[k][1]]),
                    t.EdgeRefs[k], "TRI3LIN"))
                return {{}, e};
    // In 2D the edges carry the boundary references, so there is no face map to pass on.
    ConversionResult out;
    describeTriMesh(nodes, tris, edges, out);
    return {std::move(out), Error()};
}

Result<ConversionResult> readWith(const Words& words, detail::LineReader& lines)
{
    // The two line formats go to different parsers, so a text with both words is refused before
    // any line is parsed.
    if (words.tri && words.tet)
        return {{}, Error::make(kMixedMesh)};
    return words.tri ? readPrbmsh2D(lines) : read3D(lines);
}

} // namespace

Result<ConversionResult> Read(std::string_view text)
{
    const auto lines = detail::memoryLines(text);
    auto result = readWith(scanText(text), *lines);
    // Only a successful result gets a copy of the input. ReadFile does not set this field, since
    // it has no text at hand.
    if (!result.err)
        result.value.Prbmsh = std::string(text);
    return result;
}

Result<ConversionResult> ReadFile(const std::string& path)
{
    const auto words = scanFile(path);
    if (words.err)
        return {{}, words.err};
    const auto lines = detail::fileLines(path);
    return readWith(words.value, *lines);
}

} // namespace kor::msh2prbmsh
