// The display manifest's checks: identities, one entry per assembly
// definition, each mesh's array descriptors inside its binary (offset +
// count x size in checked 64-bit arithmetic), its body and face ranges as
// a partition of the triangles, every index below the vertex count, and the
// exact file set of the staging folder. Binaries are opened without
// following a link and read in fixed chunks.
#include "detail/validation.h"

#include "LexicalPath.h"
#include "QuotedText.h"
#include "RegularFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace kor::formwright::detail {

namespace {

// Compared as a whole string in validateDisplayParts, so a manifest with a different format word
// is refused before its identities or meshes are looked at.
constexpr const char* kDisplayFormat = "ombrelix-cad-display-v2";
// Largest single read in validateMeshIndices. The buffer there is 4 bytes longer, which leaves
// room for the up to 3 bytes of a split index carried over from the previous read.
constexpr std::size_t kIndexChunk = 32768;

Error displayFail(std::string text)
{
    return Error::make(std::move(text));
}

std::string displayNum(std::uint64_t n)
{
    return std::to_string(n);
}

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Returns a view into the caller's text, so that text has to outlive the result. The cast to
// unsigned char is needed because isspace is undefined for negative char values, which bytes above
// 127 can be.
std::string_view trimSpace(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// True when the array of count elements of size bytes at offset lies
// inside a binary of length bytes.
bool fitsInside(const arrayDescriptor& a, std::uint64_t size, std::uint64_t length)
{
    // Both steps are checked because a wrapped result could look small and pass. With offset 12,
    // count 9 and size 4 the end is 48, which fits a length of 48 but not 47. A count of 2^62 with
    // size 4 overflows the product and counts as not fitting.
    std::uint64_t bytes = 0, end = 0;
    if (__builtin_mul_overflow(a.count, size, &bytes) ||
        __builtin_add_overflow(a.byteOffset, bytes, &end))
        return false;
    return end <= length;
}

// Checks the four descriptors against the mesh's stated byteLength, not against the file;
// checkMesh compares that length with the real size afterwards. Counts are in elements, not bytes,
// so a mesh with 8 vertices needs 24 positions, 24 normals and 24 colors.
Error checkArrays(const std::string& id, const displayMesh& m)
{
    // Size is the width of one element in bytes. It also selects the alignment test below, so the
    // one-byte colors may start at any offset.
    const struct {
        const char* name;
        const arrayDescriptor& array;
        std::uint64_t size;
    } arrays[] = {{"positions", m.positions, 4},
                  {"normals", m.normals, 4},
                  {"indices", m.indices, 4},
                  {"colors", m.colors, 1}};
    for (const auto& [name, array, size] : arrays) {
        if (!fitsInside(array, size, m.byteLength))
            return displayFail("definition " + id + " " + name + " descriptor exceeds mesh binary");
        if (size == 4 && array.byteOffset % 4 != 0)
            return displayFail("definition " + id + " " + name +
                               " descriptor is not 4-byte aligned");
    }
    // Divides the count instead of multiplying n by 3, because n comes from the manifest and the
    // product could wrap. A count of 24 matches n = 8, while 25 fails on the remainder.
    const auto thirds = [](std::uint64_t count, std::uint64_t n) {
        return count % 3 == 0 && count / 3 == n;
    };
    if (!thirds(m.positions.count, m.vertexCount) || !thirds(m.normals.count, m.vertexCount) ||
        !thirds(m.colors.count, m.vertexCount) || !thirds(m.indices.count, m.triangleCount))
        return displayFail("definition " + id +
                           " mesh array counts do not match vertex/triangle counts");
    return Error();
}

// Triangle span of one body, filled by checkBodyRanges and then used up by checkFaceRanges. cursor
// is the triangle at which the body's next face range has to start, and ranged marks an entry that
// received a span.
struct bodyExtent {
    std::uint64_t first = 0, count = 0, cursor = 0;
    bool ranged = false;
};

// Requires the ranges to run back to back from triangle 0 in manifest order, and records the spans
// that checkFaceRanges depends on. For 12 triangles, (0, 8) followed by (8, 4) passes: total goes
// from 0 to 8 to 12. Starting the second range at 7 or 9 is refused.
Error checkBodyRanges(const std::string& id, const displayMesh& m,
                      const std::map<std::uint64_t, std::set<std::uint64_t>>& bodyFaces,
                      std::map<std::uint64_t, bodyExtent>& extents)
{
    if (m.bodyRanges.size() != bodyFaces.size())
        return displayFail("definition " + id + " body range count does not match bodies");
    std::uint64_t total = 0;
    for (const bodyRange& r : m.bodyRanges) {
        // The start is compared with triangleCount before the subtraction, which would otherwise
        // wrap around in unsigned arithmetic. Limiting the length by what remains also keeps total
        // from overflowing.
        if (!bodyFaces.count(r.bodyId) || r.firstTriangle != total ||
            r.firstTriangle > m.triangleCount ||
            r.triangleCount > m.triangleCount - r.firstTriangle)
            return displayFail("definition " + id + " has invalid body range");
        total += r.triangleCount;
        // The cursor starts at the body's first triangle, since face ranges are numbered within
        // the whole mesh and not from the start of their body.
        extents[r.bodyId] = {r.firstTriangle, r.triangleCount, r.firstTriangle, true};
    }
    if (total != m.triangleCount)
        return displayFail("definition " + id + " body ranges do not cover triangles");
    return Error();
}

// Walks the face ranges once and advances a separate cursor per body, so ranges of different
// bodies may be interleaved while those of one body must be in triangle order. Needs the extents
// from checkBodyRanges.
Error checkFaceRanges(const std::string& id, const displayMesh& m,
                      const std::map<std::uint64_t, std::set<std::uint64_t>>& bodyFaces,
                      std::map<std::uint64_t, bodyExtent>& extents)
{
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
    for (const faceRange& r : m.faceRanges) {
        const auto faces = bodyFaces.find(r.bodyId);
        if (faces == bodyFaces.end())
            return displayFail("definition " + id + " face range references missing body " +
                               displayNum(r.bodyId));
        if (!faces->second.count(r.faceId))
            return displayFail("definition " + id + " face range references missing membership");
        // The key is the pair, so two bodies may use the same face id, but one body cannot list a
        // face twice.
        if (!seen.insert({r.bodyId, r.faceId}).second)
            return displayFail("definition " + id + " has duplicate face range membership");
        bodyExtent& body = extents[r.bodyId];
        std::uint64_t end = 0;
        // Starting exactly at the cursor rules out gaps and overlaps together. For a body with
        // first 10 and count 5, the faces (10, 2) and (12, 3) move the cursor to 12 and then 15.
        // The sum of first and count cannot wrap, as checkBodyRanges held it within the triangle
        // count.
        if (r.firstTriangle != body.cursor ||
            __builtin_add_overflow(r.firstTriangle, r.triangleCount, &end) ||
            end > body.first + body.count)
            return displayFail("definition " + id +
                               " face ranges do not form a non-overlapping body partition");
        body.cursor += r.triangleCount;
    }
    // The pairs in seen are distinct and were found in bodyFaces, so equal totals mean that no
    // face of the assembly was left without a range.
    std::size_t memberships = 0;
    for (const auto& [body, faces] : bodyFaces)
        memberships += faces.size();
    if (seen.size() != memberships)
        return displayFail("definition " + id + " face ranges do not cover body memberships");
    // The loop above stops ranges from running past a body's end, but not from ending early; a
    // cursor short of the end shows triangles that belong to no face.
    for (const auto& [body, extent] : extents)
        if (extent.ranged && extent.cursor != extent.first + extent.count)
            return displayFail("definition " + id + " face ranges do not cover body " +
                               displayNum(body) + " triangles");
    return Error();
}

// The binary's size through a no-follow open; a link or a folder is refused.
Result<std::uint64_t> binarySize(const std::string& stagingDir, const std::string& rel)
{
    auto file = open_regular_file(stagingDir, rel);
    if (file.err)
        return {0, file.err};
    struct stat st {};
    // Measured on the open descriptor, so the size belongs to the file that was opened even if the
    // path is replaced meanwhile.
    if (::fstat(file.value->fd(), &st) != 0)
        return {0, Error::make(rel + ": " + std::strerror(errno))};
    return {static_cast<std::uint64_t>(st.st_size), Error()};
}

// Runs the cheap checks first: descriptors, then path, then file size, and the full read of the
// indices last. Appends to binaries only when all of them passed.
Error checkMesh(const std::string& stagingDir, checkedIndexSet* checked, const std::string& id,
                const displayMesh& mesh, const assemblyDefinition& definition,
                std::vector<DefinitionBinary>& binaries)
{
    if (Error e = validateMeshDescriptor(id, mesh, definition))
        return e;
    const auto rel = artifactRelativePath(mesh.uri);
    if (rel.err)
        return Error::wrap("definition " + id + " mesh URI", rel.err);
    const auto size = binarySize(stagingDir, rel.value);
    if (size.err)
        return Error::wrap("definition " + id + " mesh", size.err);
    // Descriptors were checked against the manifest's byteLength, so only this equality ties those
    // bounds to the file on disk.
    if (size.value != mesh.byteLength)
        return displayFail("definition " + id + " mesh byte length: manifest=" +
                           displayNum(mesh.byteLength) + " file=" + displayNum(size.value));
    // With a null set the indices are read on each call. With a set, a definition whose id is
    // already in it skips that read, and an id is added only after its indices passed.
    if (!checked || !checked->count(id)) {
        if (Error e = validateMeshIndices(stagingDir, rel.value, id, mesh))
            return e;
        if (checked)
            checked->insert(id);
    }
    binaries.push_back({rel.value, mesh.byteLength});
    return Error();
}

// Collects the paths of everything that is not a folder, relative to the starting folder and
// joined with "/". Links are listed by name and not followed. Folders themselves are not recorded.
// The caller keeps ownership of dirfd.
Error walkFiles(int dirfd, const std::string& prefix, std::set<std::string>& found)
{
    // closedir also closes the descriptor it was built on, so the stream gets a duplicate and
    // dirfd stays usable for fstatat and openat below.
    const int dup = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = dup < 0 ? nullptr : ::fdopendir(dup);
    if (!dir) {
        // Saved first because close may overwrite errno.
        const int err = errno;
        if (dup >= 0)
            ::close(dup);
        return displayFail(std::strerror(err));
    }
    // Closes the stream on each way out of the loop, including the early error returns.
    struct Closer {
        DIR* d;
        ~Closer() { ::closedir(d); }
    } closer{dir};
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // has to be zero beforehand.
    errno = 0;
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string rel = prefix.empty() ? name : prefix + "/" + name;
        struct stat st {};
        if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return displayFail(rel + ": " + std::strerror(errno));
        if (!S_ISDIR(st.st_mode)) {
            found.insert(rel);
            continue;
        }
        // O_NOFOLLOW and O_DIRECTORY make the open fail if the entry was swapped for a link or a
        // file after the fstatat above.
        const int sub =
            ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            return displayFail(rel + ": " + std::strerror(errno));
        Error e = walkFiles(sub, rel, found);
        ::close(sub);
        if (e)
            return e;
        // The recursive walk and the close may leave errno set, which the test after the loop
        // would take for a readdir failure.
        errno = 0;
    }
    return errno != 0 ? displayFail(prefix + ": " + std::strerror(errno)) : Error();
}

} // namespace

// Returns the cleaned form, which checkMesh uses both to open the binary and to list it for the
// closure check, so the two agree on the spelling.
Result<std::string> artifactRelativePath(std::string_view path)
{
    const std::string_view trimmed = trimSpace(path);
    const Error refused = displayFail("must be a relative artifact path");
    // Tested before cleaning, because cleaning may collapse the doubled separator that marks a
    // network path such as \\host\share.
    if (trimmed.size() >= 2 && isSeparator(trimmed[0]) && isSeparator(trimmed[1]))
        return {{}, refused};
    const std::string cleaned = clean_path(trimmed);
    const bool drive = cleaned.size() >= 3 &&
                       std::isalpha(static_cast<unsigned char>(cleaned[0])) && cleaned[1] == ':' &&
                       cleaned[2] == '/';
    // Looks at the cleaned path, where a climb out of the folder shows at the front. The prefix
    // includes the slash, so a name like "..cache/m.bin" is not mistaken for a climb. "." is
    // refused because it names the folder itself.
    if (cleaned == "." || cleaned == ".." || cleaned.rfind("../", 0) == 0 || drive)
        return {{}, refused};
    return {cleaned, Error()};
}

// Checks the mesh description against the assembly without opening the binary. The order matters:
// array counts first, then the body ranges that fill extents, then the face ranges that consume
// them.
Error validateMeshDescriptor(const std::string& id, const displayMesh& mesh,
                             const assemblyDefinition& definition)
{
    if (Error e = checkArrays(id, mesh))
        return e;
    if (Error e = finiteVector(mesh.localBounds, 6))
        return Error::wrap("definition " + id + " mesh bounds", e);
    // Bodies that share an id are merged into one entry with the union of their faces, and the
    // range checks count these merged entries.
    std::map<std::uint64_t, std::set<std::uint64_t>> bodyFaces;
    for (const assemblyBody& b : definition.bodies)
        bodyFaces[b.bodyId].insert(b.faceIds.begin(), b.faceIds.end());
    std::map<std::uint64_t, bodyExtent> extents;
    for (const auto& [body, faces] : bodyFaces)
        extents[body] = {};
    if (Error e = checkBodyRanges(id, mesh, bodyFaces, extents))
        return e;
    return checkFaceRanges(id, mesh, bodyFaces, extents);
}

// Expects a mesh that passed validateMeshDescriptor: that is what keeps the offset and the byte
// count below within range. Memory use stays at one chunk whatever the size of the mesh.
Error validateMeshIndices(const std::string& stagingDir, const std::string& rel,
                          const std::string& id, const displayMesh& mesh)
{
    auto file = open_regular_file(stagingDir, rel);
    if (file.err)
        return Error::wrap("definition " + id + " indices", file.err);
    if (::lseek(file.value->fd(), static_cast<off_t>(mesh.indices.byteOffset), SEEK_SET) < 0)
        return Error::wrap("definition " + id + " indices", displayFail(std::strerror(errno)));
    // Cannot wrap, since checkArrays already computed the same product with an overflow check.
    std::uint64_t left = 4 * mesh.indices.count;
    std::vector<unsigned char> buf(kIndexChunk + 4);
    std::size_t carried = 0;
    while (left > 0) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, kIndexChunk));
        // Reads in behind the carried bytes. A read may return fewer bytes than asked for, so an
        // index can be split at any point and not just at a chunk's end.
        const auto got = file.value->read(reinterpret_cast<char*>(buf.data()) + carried, want);
        if (got.err)
            return Error::wrap("definition " + id + " indices", got.err);
        if (got.value == 0)
            break;
        left -= got.value;
        const std::size_t have = carried + got.value;
        const std::size_t whole = have - have % 4;
        for (std::size_t i = 0; i < whole; i += 4) {
            // Assembles the value as little-endian whatever the host's byte order. The bytes 02 01
            // 00 00 give 2 + 256 = 258, which needs a vertexCount of at least 259.
            const std::uint32_t index = std::uint32_t(buf[i]) | std::uint32_t(buf[i + 1]) << 8 |
                                        std::uint32_t(buf[i + 2]) << 16 |
                                        std::uint32_t(buf[i + 3]) << 24;
            if (index >= mesh.vertexCount)
                return displayFail("definition " + id + " mesh index exceeds vertex count");
        }
        // Moves the unfinished index to the front for the next read. After 10 bytes, 8 are decoded
        // and 2 carried; 6 more then complete two indices.
        carried = have - whole;
        std::memmove(buf.data(), buf.data() + whole, carried);
    }
    if (carried != 0)
        return displayFail("definition " + id + " index bytes are incomplete");
    return Error();
}

// A null checked selects the strict final check, and a set selects the snapshot check, which
// tolerates bodies without a mesh. Both need an entry for each assembly definition. On success the
// list of binaries is sorted by path.
Result<std::vector<DefinitionBinary>> validateDisplayParts(const std::string& stagingDir,
                                                           checkedIndexSet* checked,
                                                           const displayDocument& display,
                                                           const assemblyDocument& assembly,
                                                           const ImportRequest& request)
{
    if (display.format != kDisplayFormat)
        return {{}, displayFail("unsupported CAD display format " + kor::quoted(display.format))};
    if (display.assemblyArtifactId != request.AssemblyArtifactID ||
        display.displayArtifactId != request.DisplayArtifactID ||
        display.generationId != request.GenerationID ||
        display.sourceSha256 != request.SourceSHA256)
        return {{}, displayFail("CAD display identities do not match request")};
    // Equal sizes, together with the lookup of each assembly id below, prove that both documents
    // hold the same ids, so extra display entries need no search of their own.
    if (display.definitions.size() != assembly.definitions.size())
        return {{}, displayFail("CAD display definition set differs from assembly")};
    std::vector<DefinitionBinary> binaries;
    std::uint64_t drawable = 0, vertices = 0, triangles = 0;
    for (const auto& [id, definition] : assembly.definitions) {
        const auto entry = display.definitions.find(id);
        if (entry == display.definitions.end() || entry->second.definitionId != id)
            return {{}, displayFail("CAD display is missing definition " + id)};
        const auto& mesh = entry->second.mesh;
        if (!mesh) {
            // A definition without bodies has nothing to draw and may lack a mesh in either mode.
            // One with bodies may lack it only in a snapshot.
            if (!checked && !definition.bodies.empty())
                return {{},
                        displayFail("CAD display definition " + id + " has bodies but no mesh")};
            continue;
        }
        if (Error e = checkMesh(stagingDir, checked, id, *mesh, definition, binaries))
            return {{}, e};
        ++drawable;
        vertices += mesh->vertexCount;
        triangles += mesh->triangleCount;
    }
    // definitions counts entries without a mesh too, while the other three figures cover only
    // those that have one. Two definitions, one of them without a mesh, need definitions = 2 and
    // drawableDefinitions = 1.
    const displayExpected& x = display.expected;
    if (x.definitions != display.definitions.size() || x.drawableDefinitions != drawable ||
        x.meshVertices != vertices || x.meshTriangles != triangles)
        return {{}, displayFail("CAD display expected statistics do not match definitions")};
    std::sort(binaries.begin(), binaries.end(),
              [](const DefinitionBinary& a, const DefinitionBinary& b) {
                  return a.RelativePath < b.RelativePath;
              });
    return {std::move(binaries), Error()};
}

// Requires artifacts to hold a value, which validateArtifact checks before calling. The manifests
// and the mesh binaries have to be exactly the files found by the walk.
Error validateClosure(const std::string& stagingDir,
                      const std::optional<resultArtifacts>& artifacts,
                      const std::vector<DefinitionBinary>& binaries)
{
    std::set<std::string> declared;
    const auto slashes = [](std::string s) {
        std::replace(s.begin(), s.end(), '\\', '/');
        return s;
    };
    declared.insert(slashes(artifacts->assembly_manifest));
    declared.insert(slashes(artifacts->display_manifest));
    // Two definitions that point to the same binary are refused here, as is a mesh URI that names
    // one of the manifests.
    for (const DefinitionBinary& b : binaries)
        if (!declared.insert(b.RelativePath).second)
            return displayFail("artifact closure contains duplicate path " + b.RelativePath);
    const int root = ::open(stagingDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        return Error::wrap("walk CAD artifact closure",
                           displayFail(stagingDir + ": " + std::strerror(errno)));
    std::set<std::string> found;
    Error walked = walkFiles(root, "", found);
    ::close(root);
    if (walked)
        return Error::wrap("walk CAD artifact closure", walked);
    // With equal sizes, finding each declared path below is enough to show that the sets are the
    // same. An undeclared file therefore fails here or shows up as a missing one.
    if (found.size() != declared.size())
        return displayFail("CAD artifact closure has undeclared or missing files");
    for (const std::string& path : declared)
        if (!found.count(path))
            return displayFail("CAD artifact closure is missing " + path);
    return Error();
}

// The final check after a successful run. The Artifact is created last, so a caller never receives
// one for a folder that failed a check.
Result<std::shared_ptr<Artifact>> validateArtifact(const std::string& workerRoot,
                                                   const std::string& stagingDir,
                                                   const std::optional<resultArtifacts>& artifacts,
                                                   const ImportRequest& request)
{
    if (!artifacts || artifacts->assembly_manifest != "cad_assembly.json" ||
        artifacts->display_manifest != "cad_display.json")
        return {nullptr, displayFail("worker must publish cad_assembly.json and cad_display.json")};
    const std::string assemblyPath = stagingDir + "/" + artifacts->assembly_manifest;
    const std::string displayPath = stagingDir + "/" + artifacts->display_manifest;
    const auto assemblyJSON = readJSON(assemblyPath);
    // A read error is passed through the decoder's result type, so reading and decoding share one
    // error exit.
    const auto assembly = assemblyJSON.err ? Result<assemblyDocument>{{}, assemblyJSON.err}
                                           : decodeAssembly(assemblyJSON.value);
    if (assembly.err)
        return {nullptr, Error::wrap("read CAD assembly", assembly.err)};
    const auto displayJSON = readJSON(displayPath);
    const auto display = displayJSON.err ? Result<displayDocument>{{}, displayJSON.err}
                                         : decodeDisplay(displayJSON.value);
    if (display.err)
        return {nullptr, Error::wrap("read CAD display", display.err)};
    // Comes before the display check, which takes the assembly's definitions, bodies and faces as
    // its reference.
    if (Error e = validateAssembly(assembly.value, request))
        return {nullptr, e};
    auto binaries =
        validateDisplayParts(stagingDir, nullptr, display.value, assembly.value, request);
    if (binaries.err)
        return {nullptr, binaries.err};
    // Needs the binaries gathered by validateDisplayParts, so it cannot run earlier.
    if (Error e = validateClosure(stagingDir, artifacts, binaries.value))
        return {nullptr, e};
    auto artifact = std::make_shared<Artifact>(workerRoot);
    artifact->Directory = stagingDir;
    artifact->AssemblyPath = assemblyPath;
    artifact->DisplayPath = displayPath;
    artifact->DefinitionBinaries = std::move(binaries.value);
    artifact->DisplayReady = true;
    return {artifact, Error()};
}

// Checks a display manifest published while the worker is still running. The assembly is read
// again on each call, and checked carries the ids whose indices passed from one snapshot to the
// next. No closure check is made, so staging may hold files that the snapshot does not mention.
Error validateDisplaySnapshot(const std::string& stagingDir, const std::string& snapshotPath,
                              checkedIndexSet& checked, const ImportRequest& request)
{
    const auto assemblyJSON = readJSON(stagingDir + "/cad_assembly.json");
    if (assemblyJSON.err)
        return assemblyJSON.err;
    const auto assembly = decodeAssembly(assemblyJSON.value);
    if (assembly.err)
        return assembly.err;
    if (Error e = validateAssembly(assembly.value, request))
        return e;
    const auto displayJSON = readJSON(snapshotPath);
    if (displayJSON.err)
        return displayJSON.err;
    const auto display = decodeDisplay(displayJSON.value);
    if (display.err)
        return display.err;
    // Only the error is kept; the list of binaries serves the closure check, which a snapshot does
    // not have.
    return validateDisplayParts(stagingDir, &checked, display.value, assembly.value, request).err;
}

} // namespace kor::formwright::detail
