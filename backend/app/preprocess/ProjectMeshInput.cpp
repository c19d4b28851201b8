// Mesh input names and the domain-id readers. The readers are line based
// and forgiving: a field that is no whole number is skipped.
#include "ProjectMeshInput.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>
#include <string>

namespace kor::preprocess {

namespace {

// The longest line eachLine accepts, 4194304 bytes without its newline. A longer one fails the
// whole read, and ids already collected are dropped.
constexpr std::size_t kMaxLine = std::size_t(4) << 20; // 4 MiB

// Compared with the whole lower-cased name, because ".vtk" is also a mesh extension and the ending
// alone cannot tell these views from an uploaded mesh.
const char* const kDerivedViews[] = {"mesh_result.vtk", "mesh_boundary.vtk", "mesh_edge.vtk",
                                     "mesh_point.vtk"};
// Tested before the extension list: "a_preview.vtk" would otherwise pass as a ".vtk" mesh.
const char* const kPreviewEndings[] = {".vtp", ".kor_mesh.json", "_preview.vtk"};
const char* const kMeshInputExtensions[] = {".prbmsh", ".unv", ".inp", ".msh",  ".mphtxt",
                                            ".vtk",    ".vtu", ".vol", ".mesh", ".neu",
                                            ".stl",    ".nas", ".bdf"};

std::string lower(std::string_view s)
{
    std::string out(s);
    // std::tolower is undefined for negative values, so each char goes through unsigned char
    // first; bytes of UTF-8 names may be negative as plain char.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Splits at runs of blanks and yields no empty field. The views point into line, so they are valid
// only as long as the text behind it.
std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSpace(line[i]))
            ++i;
        const std::size_t b = i;
        while (i < line.size() && !isSpace(line[i]))
            ++i;
        if (i > b)
            out.push_back(line.substr(b, i - b));
    }
    return out;
}

// Accepts a field only if all of it is a base-10 number that fits 64 bits. "12x" and "3.0" fail
// because parsing stops before the end, and an overflow fails through ec.
bool wholeNumber(std::string_view s, std::int64_t& out)
{
    // from_chars takes a minus sign but no plus, so one plus is removed here; a second one, as in
    // "++5", is refused below.
    if (!s.empty() && s[0] == '+')
        s.remove_prefix(1);
    if (s.empty() || s[0] == '+')
        return false;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// Calls visit with each trimmed line until it returns false.
template <class Visit> Error eachLine(std::string_view text, Visit visit)
{
    std::size_t pos = 0;
    // Empty lines inside the text are visited, but a final newline adds no extra line: "a\n\nb\n"
    // gives "a", "" and "b".
    while (pos < text.size()) {
        const std::size_t nl = text.find('\n', pos);
        const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        // Measured before trimming, so blanks and a carriage return count towards the limit.
        if (end - pos > kMaxLine)
            return Error::make("bufio.Scanner: token too long");
        if (!visit(trim(text.substr(pos, end - pos))))
            break;
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
    }
    return Error();
}

std::string upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

bool IsProjectMeshInputFile(std::string_view name)
{
    const std::string n = lower(name);
    for (const char* view : kDerivedViews)
        if (n == view)
            return false;
    for (const char* ending : kPreviewEndings)
        if (n.ends_with(ending))
            return false;
    // A dot in a folder name is no extension: in "dir.vtk/file" the dot is at 3 and the slash at
    // 7, so the name is refused.
    const std::size_t slash = n.find_last_of("/\\");
    const std::size_t dot = n.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    const std::string ext = n.substr(dot);
    return std::any_of(std::begin(kMeshInputExtensions), std::end(kMeshInputExtensions),
                       [&](const char* e) { return ext == e; });
}

std::vector<std::int64_t> UniqueSortedInts(const std::vector<std::int64_t>& values)
{
    const std::set<std::int64_t> unique(values.begin(), values.end());
    return {unique.begin(), unique.end()};
}

Result<std::vector<std::int64_t>> ExtractDomainIDsFromPrbmsh(std::string_view text)
{
    std::vector<std::int64_t> ids;
    bool inElements = false;
    const Error err = eachLine(text, [&](std::string_view line) {
        if (!inElements) {
            // The header line only switches the state; rows are read from the next line on.
            inElements = line.starts_with("Element");
            return true;
        }
        if (line.empty())
            return true;
        // These sections end the element rows. They are looked for only once the elements have
        // begun, so a Node block ahead of them does not stop the read.
        for (const char* stop : {"Node", "Version", "Edge", "SurfaceMesh"})
            if (line.starts_with(stop))
                return false;
        const auto f = fields(line);
        std::int64_t id = 0;
        // The id is the third field: "0 TRI3LIN 8 0 1 2 0 0 0" gives 8, while "2 short" has too
        // few fields and is skipped.
        if (f.size() >= 3 && wholeNumber(f[2], id))
            ids.push_back(id);
        return true;
    });
    if (err)
        return {{}, err};
    return {UniqueSortedInts(ids), Error()};
}

Result<std::vector<std::int64_t>> ExtractDomainIDsFromVTK(std::string_view text)
{
    enum class State { Seeking, BeforeValues, Values } state = State::Seeking;
    std::vector<std::int64_t> ids;
    const Error err = eachLine(text, [&](std::string_view line) {
        // Keywords are matched in any letter case through this copy; the numbers are read from the
        // line itself.
        const std::string u = upper(line);
        switch (state) {
        case State::Seeking:
            // Only the start of the line is compared, so "SCALARS domainID int 1" matches. Any
            // other array is passed over together with its lookup table and values.
            for (const char* start :
                 {"SCALARS MASK", "SCALARS DOMAINID", "SCALARS DOMAIN_ID", "SCALARS DOM_ID"})
                if (u.starts_with(start))
                    state = State::BeforeValues;
            return true;
        case State::BeforeValues:
            if (u.starts_with("LOOKUP_TABLE"))
                state = State::Values;
            return true;
        case State::Values:
            if (line.empty())
                return true;
            // The next section ends the read, so only the first matching array supplies ids.
            for (const char* stop : {"SCALARS ", "VECTORS ", "FIELD ", "POINT_DATA", "CELL_DATA"})
                if (u.starts_with(stop))
                    return false;
            // A line may hold several values: "5" followed by "2 5" collects 5, 2, 5, which
            // becomes 2, 5 in the result.
            for (const std::string_view f : fields(line)) {
                std::int64_t id = 0;
                if (wholeNumber(f, id))
                    ids.push_back(id);
            }
            return true;
        }
        return true;
    });
    if (err)
        return {{}, err};
    return {UniqueSortedInts(ids), Error()};
}

Result<std::vector<std::int64_t>> ExtractDomainIDsFromMeshBytes(std::string_view name,
                                                                std::string_view bytes)
{
    const std::string n = lower(name);
    if (n.ends_with(".vtk") || n.ends_with(".vtu"))
        return ExtractDomainIDsFromVTK(bytes);
    if (n.ends_with(".prbmsh"))
        return ExtractDomainIDsFromPrbmsh(bytes);
    return {{}, Error::make("unsupported mesh source " + std::string(name))};
}

} // namespace kor::preprocess
