/*
 * Reads the JSON request of an import and turns it into a WorkerRequest, throwing at the first
 * thing that does not fit. The file is read whole, parsed, and then checked member by member, with
 * the protocol version tested before the task fields. The small helpers each fetch one member and
 * check its type, and text and paths also pass the UTF-8 check before they are stored. A caller
 * therefore gets either a fully filled request or an exception.
 */
#include "ImportRequest.h"

#include <cerrno>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include <rapidjson/error/en.h>

#include "WorkerProtocol.h"

namespace formwright {

// Decodes each sequence to its code point and then checks the value, because correct lead and
// continuation bytes alone do not prove the text well formed. Empty text passes.
bool isWellFormedUtf8(std::string_view text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t cp;
        // Lead bytes C0 and C1 could only start overlong forms of ASCII, so the two-byte range
        // begins at C2.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Since i is below n here, the subtraction cannot wrap. The test must precede the loop
        // below, which reads length - 1 bytes further on.
        if (n - i < length)
            return false;
        // Each continuation byte adds six bits. For E2 82 AC, cp goes from 2 to 0x82 and then to
        // 0x20AC.
        for (std::size_t k = 1; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Refuses overlong forms, surrogates and values beyond Unicode. E0 80 80 decodes to 0,
        // which is below 0x800, and ED A0 80 decodes to the surrogate 0xD800.
        if ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// Going through u8string makes the path constructor read the bytes as UTF-8, whatever narrow
// encoding the platform uses.
std::filesystem::path utf8Path(std::string_view text)
{
    if (!isWellFormedUtf8(text))
        throw std::system_error(EILSEQ, std::generic_category());
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// The type must match exactly, so null counts as a wrong type, and a missing member gives the same
// message. The returned reference points into the parsed document and is valid only as long as
// that is.
const rapidjson::Value& requireRequestMember(const rapidjson::Value& value, const char* name,
                                             rapidjson::Type type)
{
    if (value.IsObject()) {
        const auto member = value.FindMember(name);
        if (member != value.MemberEnd() && member->value.GetType() == type)
            return member->value;
    }
    throw std::runtime_error(std::string("request field '") + name + "' has the wrong type");
}

// The caller must already know that the value is an object, since FindMember requires one.
// Integers and decimals are both accepted, so 1 and 1.0 read alike.
double requireRequestNumber(const rapidjson::Value& object, const char* name)
{
    const auto member = object.FindMember(name);
    if (member == object.MemberEnd() || !member->value.IsNumber())
        throw std::runtime_error(std::string("request field '") + name + "' must be a number");
    const double value = member->value.GetDouble();
    if (!std::isfinite(value))
        throw std::runtime_error(std::string("request field '") + name + "' must be finite");
    return value;
}

namespace {

// Taking the stored length keeps a string with an embedded null character whole. The view borrows
// the document's memory.
std::string_view stringOf(const rapidjson::Value& value)
{
    return {value.GetString(), value.GetStringLength()};
}

// A string member that is copied into the artifacts: refused when it is not
// well-formed UTF-8, since the manifests would then not be valid JSON text.
std::string requireText(const rapidjson::Value& object, const char* name)
{
    const std::string_view text =
        stringOf(requireRequestMember(object, name, rapidjson::kStringType));
    if (!isWellFormedUtf8(text))
        throw std::runtime_error(std::string("request field '") + name +
                                 "': " + std::system_error(EILSEQ, std::generic_category()).what());
    return std::string(text);
}

std::filesystem::path requirePath(const rapidjson::Value& object, const char* name)
{
    return utf8Path(stringOf(requireRequestMember(object, name, rapidjson::kStringType)));
}

} // namespace

WorkerRequest loadImportRequest(const std::filesystem::path& requestPath)
{
    std::ifstream in(requestPath, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open request.json");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw std::runtime_error("cannot open request.json");

    // Three bytes of UTF-8 byte order mark are stepped over, because the parser would refuse them.
    // They are added back to the error offset, so a fault at parsed byte 10 is reported as byte 13
    // of the file.
    std::size_t skipped = 0;
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        skipped = 3;
    rapidjson::Document document;
    // Iterative, so that deep nesting cannot exhaust the stack.
    document.Parse<rapidjson::kParseIterativeFlag>(bytes.data() + skipped, bytes.size() - skipped);
    if (document.HasParseError())
        throw std::runtime_error("invalid request JSON at byte " +
                                 std::to_string(document.GetErrorOffset() + skipped) + ": " +
                                 rapidjson::GetParseError_En(document.GetParseError()));
    if (!document.IsObject())
        throw std::runtime_error("request root must be an object");

    // Tested before the other members, so a request in another protocol is reported as such and
    // not as one with a missing field.
    const std::string_view protocol =
        stringOf(requireRequestMember(document, "protocol_version", rapidjson::kStringType));
    if (protocol != kProtocolId)
        throw std::runtime_error("unsupported protocol_version: " + std::string(protocol));

    WorkerRequest request;
    request.taskId = requireText(document, "task_id");
    if (stringOf(requireRequestMember(document, "operation", rapidjson::kStringType)) != "import")
        throw std::runtime_error("request operation must be 'import'");

    const rapidjson::Value& input = requireRequestMember(document, "input", rapidjson::kObjectType);
    request.inputPath = requirePath(input, "path");
    request.displayName = requireText(input, "display_name");
    // IsUint64 refuses negative numbers and anything written with a fraction, even 10.0. The full
    // 64-bit range is kept, which a double could not hold exactly.
    const auto byteLength = input.FindMember("byte_length");
    if (byteLength == input.MemberEnd() || !byteLength->value.IsUint64())
        throw std::runtime_error("request field 'byte_length' must be an unsigned integer");
    request.byteLength = byteLength->value.GetUint64();
    request.cadFormat = requireText(input, "cad_format");
    if (request.cadFormat != "STEP" && request.cadFormat != "BREP" && request.cadFormat != "IGES")
        throw std::runtime_error("unsupported CAD format");

    const rapidjson::Value& output =
        requireRequestMember(document, "output", rapidjson::kObjectType);
    request.stagingDir = requirePath(output, "staging_dir");

    const rapidjson::Value& source =
        requireRequestMember(document, "source", rapidjson::kObjectType);
    request.projectId = requireText(source, "project_id");
    request.geometryItemId = requireText(source, "geometry_item_id");
    request.generationId = requireText(source, "generation_id");
    request.sourceSha256 = requireText(source, "source_sha256");

    const rapidjson::Value& artifacts =
        requireRequestMember(document, "artifacts", rapidjson::kObjectType);
    request.assemblyArtifactId = requireText(artifacts, "assembly_artifact_id");
    request.displayArtifactId = requireText(artifacts, "display_artifact_id");

    const rapidjson::Value& options =
        requireRequestMember(document, "options", rapidjson::kObjectType);
    request.preset = requireText(options, "preset");
    request.linearDeflection = requireRequestNumber(options, "linear_deflection");
    request.angularDeflectionRad = requireRequestNumber(options, "angular_deflection_rad");
    // Finiteness was checked when the numbers were read, so this only has to refuse zero and
    // negative values.
    if (!(request.linearDeflection > 0) || !(request.angularDeflectionRad > 0))
        throw std::runtime_error("tessellation deflections must be greater than zero");
    return request;
}

} // namespace formwright
