// The solver's launch input. Copies are made through a new file that is
// renamed into place, so a target that is a hard link of a stored blob is
// replaced, never written through; sources are opened without following a
// link and must be regular files.
#include "SolverLaunchInput.h"

#include "AtomicFile.h"
#include "JsonText.h"
#include "ProjectMeshInput.h"
#include "QuotedText.h"
#include "Reader.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <fcntl.h>
#include <filesystem>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kor::preprocess {

namespace fs = std::filesystem;

namespace {

// The prefix handed to the solver is relative to the work folder. PrepareSolverLaunchInput builds
// its copy targets from its own literals, so a change here must be made there too.
constexpr const char* kPrefix = "output/Kor";
constexpr const char* kMissingInput = "missing input/Kor.json";
constexpr const char* kMissingProblemType = "missing ProblemType in params";
constexpr const char* kNoActiveMesh = "no active mesh found; generate or upload a mesh first";
// 16777216 bytes, enforced while the manifest is being read, so an oversized file is not loaded in
// full first.
constexpr std::size_t kMaxManifestBytes = std::size_t(16) << 20;

// Chains the shared identity to the message, which lets a caller tell a refused input from a file
// system failure while the text stays as given.
Error invalid(std::string text)
{
    return Error::chain(std::move(text), ErrInvalidLaunchInput());
}

std::string trimText(std::string_view s)
{
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return std::string(s);
}

std::string lowerText(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Entry {
    std::string name;
    bool folder = false;
};

// Lists the direct entries sorted by name. Directory order is unspecified, and the sort makes
// later searches give the same answer on each run.
Result<std::vector<Entry>> listFolder(const std::string& folder)
{
    std::error_code ec;
    std::vector<Entry> out;
    // The constructor and increment share ec, so a failure in either ends the loop and is reported
    // after it. An entry whose type cannot be read is kept and counts as no folder.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeErr;
        out.push_back({it->path().filename().string(), it->is_directory(typeErr)});
    }
    if (ec)
        return {{}, Error::make(folder + ": " + ec.message())};
    std::sort(out.begin(), out.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return {std::move(out), Error()};
}

// The name must match in exact letter case, unlike the search for the solver input.
bool hasInputEntry(const std::vector<Entry>& listing, const std::string& name)
{
    return std::any_of(listing.begin(), listing.end(),
                       [&](const Entry& e) { return !e.folder && e.name == name; });
}

// The extension from the last dot, not past a separator, in lower case.
std::string extensionOf(const std::string& name)
{
    // Walks back from the end; a separator met before a dot means no extension. "plates.PRBMSH"
    // gives ".prbmsh".
    for (std::size_t i = name.size(); i-- > 0;) {
        if (name[i] == '/' || name[i] == '\\')
            break;
        if (name[i] == '.')
            return lowerText(name.substr(i));
    }
    return "";
}

Result<std::string> resolveActiveMeshInput(const std::string& inputFolder,
                                           const std::vector<Entry>& listing)
{
    auto name = ReadActiveSolverMesh(inputFolder);
    // An empty name is passed on without an error; the caller turns it into its own refusal.
    if (name.err || name.value.empty())
        return name;
    if (!hasInputEntry(listing, name.value))
        return {"", invalid("active mesh file " + name.value + " not found in input")};
    return name;
}

// One Unicode code point of s at i (advancing i); U+FFFD for a bad sequence.
wchar_t nextCodePoint(std::string_view s, std::size_t& i)
{
    const auto c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80)
        return c;
    // The lead byte tells how many bytes follow; -1 marks a stray continuation byte. The second
    // test keeps the loop below from reading past the end of a cut-off sequence.
    const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) > s.size())
        return 0xFFFD;
    // Keeps the payload bits of the lead byte. For "ü", bytes C3 BC, extra is 1, the mask is 1F
    // and cp starts at 3; the next byte adds 3C, giving FC.
    std::uint32_t cp = c & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i++]);
        if ((b & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (b & 0x3F);
    }
    return static_cast<wchar_t>(cp);
}

bool letterOrDigit(wchar_t cp)
{
    if (cp < 0x80)
        return std::isalnum(static_cast<int>(cp)) != 0;
    // Created once and kept for the life of the process. Naming the locale makes the answer for
    // non-ASCII letters independent of the process locale; if it cannot be created, such letters
    // are refused.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return cp != 0xFFFD && utf8 != static_cast<locale_t>(0) &&
           iswalnum_l(static_cast<wint_t>(cp), utf8) != 0;
}

} // namespace

bool isSafeFileName(std::string_view name)
{
    // Dots are allowed characters, so the two names that stand for folders have to be refused by
    // themselves.
    if (name.empty() || name == "." || name == "..")
        return false;
    // nextCodePoint advances i by at least one byte, so the loop ends. Separators and blanks are
    // neither letters nor digits, which leaves an accepted name a single path element.
    for (std::size_t i = 0; i < name.size();) {
        const wchar_t cp = nextCodePoint(name, i);
        if (cp != L'-' && cp != L'.' && cp != L'_' && !letterOrDigit(cp))
            return false;
    }
    return true;
}

Result<std::pair<std::string, std::string>> ReadSolverLaunchParams(const json::Value& solverInput)
{
    const auto textOf = [&](const char* key) {
        const json::Value* v = solverInput.is_object() ? solverInput.find(key) : nullptr;
        // A value that is not a string counts as absent: a numeric ProblemType is refused as
        // missing, and a numeric Dimension falls to the "3d" default.
        return v && v->is_string() ? trimText(v->text()) : std::string();
    };
    const std::string problem = textOf("ProblemType");
    if (problem.empty())
        return {{}, invalid(kMissingProblemType)};
    const std::string dimension = textOf("Dimension");
    // The dimension is compared after trimming, so " 3 " and an empty text both give "3d".
    if (dimension.empty() || dimension == "3")
        return {{problem, "3d"}, Error()};
    if (dimension == "2")
        return {{problem, "2d"}, Error()};
    return {{}, invalid("unsupported Dimension " + kor::quoted(dimension) + " in params")};
}

Result<std::string> ReadActiveSolverMesh(const std::string& folder)
{
    auto opened = FdReader::open(folder + "/mesh_manifest.json");
    // A missing manifest is a normal state and gives an empty name; any other failure to open is
    // an error.
    if (opened.err)
        return {"", opened.err.is(errNoSuchFile()) ? Error()
                                                   : Error::wrap("open mesh manifest", opened.err)};
    std::string text;
    char buf[65536];
    for (;;) {
        auto got = opened.value->read(buf, sizeof buf);
        if (got.err)
            return {"", Error::wrap("open mesh manifest", got.err)};
        if (got.value == 0)
            break;
        // Tested before the append, so text never grows past the limit; a manifest of exactly 16
        // MiB still passes.
        if (text.size() + got.value > kMaxManifestBytes)
            return {"", invalid("decode mesh manifest: file exceeds 16 MiB")};
        text.append(buf, got.value);
    }
    const auto doc = json::parse(text);
    if (doc.err)
        return {"", invalid("decode mesh manifest: " + doc.err.text())};
    if (!doc.value.is_object())
        return {"", invalid("decode mesh manifest: not a JSON object")};
    const json::Value* v = doc.value.find("active_mesh_file");
    // null is treated like an absent key, while a number, list or object there is an error.
    if (v && !v->is_null() && !v->is_string())
        return {"", invalid("decode mesh manifest: active_mesh_file is not a string")};
    const std::string name = v && v->is_string() ? trimText(v->text()) : std::string();
    if (name.empty() || name == ".")
        return {"", Error()};
    if (!isSafeFileName(name))
        return {"", invalid("unsafe active mesh file " + kor::quoted(name))};
    return {name, Error()};
}

Error copyFile(const std::string& from, const std::string& to)
{
    // O_NOFOLLOW makes the open fail if the last path element is a link. O_NONBLOCK keeps the open
    // of a FIFO from waiting for a writer; the flag is cleared once the file is known to be
    // regular.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (in < 0)
        return Error::make("open " + from + ": " + std::strerror(errno));
    struct stat st {};
    // The check is made on the open descriptor, so it concerns the very file that is read below.
    // No reader holds the descriptor yet, so this path closes it by hand.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return Error::make("open " + from + ": not a regular file");
    }
    ::fcntl(in, F_SETFL, 0);
    FdReader source(in);
    std::error_code ec;
    fs::create_directories(fs::path(to).parent_path(), ec);
    if (ec)
        return Error::make("create " + fs::path(to).parent_path().string() + ": " + ec.message());
    return write_file_atomic_from(
        to,
        [&source](const ChunkSink& sink) -> Error {
            std::vector<char> block(1 << 16);
            // Moves up to 65536 bytes a round until an empty read marks the end; a read error or a
            // refusing sink ends the copy with an error.
            for (;;) {
                auto got = source.read(block.data(), block.size());
                if (got.err)
                    return got.err;
                if (got.value == 0)
                    return Error();
                if (!sink(block.data(), got.value))
                    return Error::make("write failed");
            }
        },
        0644);
}

Result<SolverLaunch> PrepareSolverLaunchInput(const std::string& workFolder,
                                              const json::Value& solverInput)
{
    const std::string input = workFolder + "/input";
    const std::string output = workFolder + "/output";
    auto listing = listFolder(input);
    if (listing.err)
        return {{}, Error::wrap("read solver input dir", listing.err)};
    // Any letter case matches, and with several candidates the first in sorted order wins:
    // "KOR.JSON" comes before "Kor.json". A folder of that name does not count.
    const auto kor = std::find_if(listing.value.begin(), listing.value.end(), [](const Entry& e) {
        return !e.folder && lowerText(e.name) == "kor.json";
    });
    if (kor == listing.value.end())
        return {{}, invalid(kMissingInput)};
    auto params = ReadSolverLaunchParams(solverInput);
    if (params.err)
        return {{}, params.err};
    std::error_code ec;
    fs::create_directories(output, ec);
    if (ec)
        return {{}, Error::make("create solver output dir: " + ec.message())};
    if (Error e = copyFile(input + "/" + kor->name, output + "/Kor.json"))
        return {{}, Error::wrap("copy Kor.json", e)};
    auto mesh = resolveActiveMeshInput(input, listing.value);
    if (mesh.err)
        return {{}, mesh.err};
    if (mesh.value.empty())
        return {{}, invalid(kNoActiveMesh)};
    const std::string ext = extensionOf(mesh.value);
    if (!IsProjectMeshInputFile(mesh.value))
        return {{}, invalid("active mesh " + mesh.value + " has unsupported extension")};
    // ".msh" is an accepted upload and passes the test above, so it needs a refusal of its own
    // here.
    if (ext == ".msh")
        return {{},
                invalid("active mesh " + mesh.value +
                        " is an intermediate msh2 file; generate/select .prbmsh first")};
    // The copy takes the lower-cased extension: "plates.PRBMSH" becomes "output/Kor.prbmsh".
    if (Error e = copyFile(input + "/" + mesh.value, output + "/Kor" + ext))
        return {{}, Error::wrap("copy active mesh file " + mesh.value, e)};
    // The pair holds the problem first and the dimension second, the reverse of their order in
    // SolverLaunch.
    return {{params.value.second, kPrefix, params.value.first}, Error()};
}

const Error& ErrInvalidLaunchInput()
{
    // Built on first use and kept, so the returned reference stays valid and each refusal is
    // chained to the same object.
    static const Error e = Error::make("invalid solver launch input");
    return e;
}

} // namespace kor::preprocess
