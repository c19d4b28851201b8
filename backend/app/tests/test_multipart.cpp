// The multipart upload reader: streaming in pieces of any size, the whole-
// body limit, malformed forms and the choice of the file part.
#include "Ids.h"
#include "MultipartUpload.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace kor::app;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// Builds multipart form bodies by hand and feeds them to the upload parser through a fake
// streaming request. The part and closing helpers lay out the delimiters and headers, and request
// wraps the text in a reader that hands it over piece by piece, so a test decides where the cuts
// fall. A successful parse returns an object naming a temporary file that lasts as long as the
// object; a refusal returns null and leaves status, error text and headers in the response. The
// last two tests call the base name and limit helpers directly, without a request.
const std::string kBoundary = "XyZ-boundary";

// Extra header lines must end with their own CRLF, because the CRLF written after them is the
// blank line that separates headers from content. With no extra, the disposition line is followed
// directly by that blank line.
std::string part(const std::string& disposition, const std::string& body,
                 const std::string& extra = "")
{
    return "--" + kBoundary + "\r\nContent-Disposition: " + disposition + "\r\n" + extra + "\r\n" +
           body + "\r\n";
}

std::string closing()
{
    return "--" + kBoundary + "--\r\n";
}

// A request whose body arrives in pieces of `chunk` bytes.
HttpRequest request(const std::string& body, const std::string& content_type, size_t chunk = 7)
{
    HttpRequest req;
    req.method = "POST";
    req.headers = {{"Content-Type", content_type}};
    // The body is captured by value, so the reader stays usable after the caller's string is gone.
    // A receiver that returns false ends the reading at once, as a dropped transfer would. The
    // chunk must be above zero, or the index would never advance.
    req.read_body = [body, chunk](const ChunkReceiver& receive) {
        for (size_t i = 0; i < body.size(); i += chunk)
            if (!receive(body.data() + i, std::min(chunk, body.size() - i)))
                return false;
        return true;
    };
    return req;
}

std::string form_type()
{
    // The boundary is sent in quotes, so the parser has to strip them before it looks for
    // delimiters.
    return "multipart/form-data; boundary=\"" + kBoundary + "\"";
}

std::string slurp(const std::string& path)
{
    // Binary mode keeps the CR, LF and NUL bytes of the content as they were stored.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

} // namespace

TEST(MultipartUpload, StreamsTheFirstFilePartInAnyPieceSize)
{
    // The content holds a near-delimiter to test the carry across pieces.
    const std::string content =
        "line\r\n--XyZ-boundar\r\nbinary\0data\r\n"s + std::string(5000, 'q');
    // Text before the first delimiter and after the closing one has to be skipped, as does the
    // plain field. Of the two parts named file, the first wins. Its header carries doubled
    // backslashes, which stand for single ones in a quoted value, so the base name is a.step.
    const std::string body = "preamble\r\n" + part("form-data; name=\"note\"", "hello") +
                             part("form-data; name=\"file\"; filename=\"C:\\\\dir\\\\a.step\"",
                                  content, "Content-Type: application/octet-stream\r\n") +
                             part("form-data; name=\"file\"; filename=\"b.step\"", "second") +
                             closing() + "epilogue";
    // One byte at a time cuts the delimiters at every position, while body.size() delivers the
    // whole form in a single call.
    for (size_t chunk : {1ul, 2ul, 7ul, 4096ul, body.size()}) {
        SCOPED_TRACE(chunk);
        HttpRequest req = request(body, form_type(), chunk);
        HttpResponse res;
        const auto file = parseMultipartUploadFile(res, req, 1 << 20);
        ASSERT_NE(file, nullptr) << res.body;
        EXPECT_EQ(file->Filename, "a.step");
        EXPECT_EQ(file->Size, static_cast<std::int64_t>(content.size()));
        EXPECT_EQ(slurp(file->Path), content);
    }
}

TEST(MultipartUpload, TemporaryFileGoesWithTheUpload)
{
    const std::string body =
        part("form-data; name=\"file\"; filename=\"../../etc/passwd\"", "x") + closing();
    HttpRequest req = request(body, form_type());
    HttpResponse res;
    // Declared outside the inner block so that the path can still be checked once the upload
    // object is gone.
    std::string path;
    {
        const auto file = parseMultipartUploadFile(res, req, 1 << 20);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->Filename, "passwd");
        path = file->Path;
        EXPECT_TRUE(fs::exists(path));
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST(MultipartUpload, Refusals)
{
    // The body is longer than its 100 content bytes, since delimiters and headers count as well.
    // The limit row that passes therefore uses good.size(), not 100.
    const std::string good =
        part("form-data; name=\"file\"; filename=\"a\"", std::string(100, 'z')) + closing();
    struct Case {
        const char* name;
        std::string body;
        std::string content_type;
        std::int64_t limit;
        int status;
        std::string error;
    };
    const Case cases[] = {
        {"over the limit", good, form_type(), 50, 413, "file too large, maximum 50 bytes"},
        {"negative limit counts as 0", good, form_type(), -5, 413,
         "file too large, maximum 0 bytes"},
        {"exactly the limit", good, form_type(), static_cast<std::int64_t>(good.size()), 200, ""},
        {"JSON body", "{\"a\":1}", "application/json", 1 << 20, 400, "invalid multipart form"},
        {"no boundary", good, "multipart/form-data", 1 << 20, 400, "invalid multipart form"},
        {"other field name", part("form-data; name=\"upload\"; filename=\"a\"", "x") + closing(),
         form_type(), 1 << 20, 400, "missing file"},
        {"plain value", part("form-data; name=\"file\"", "x") + closing(), form_type(), 1 << 20,
         400, "missing file"},
        {"no closing delimiter", part("form-data; name=\"file\"; filename=\"a\"", "x"), form_type(),
         1 << 20, 400, "invalid multipart form"},
        {"broken boundary", "--" + kBoundary + "junk\r\n\r\nx\r\n" + closing(), form_type(),
         1 << 20, 400, "invalid multipart form"},
        {"header without colon", "--" + kBoundary + "\r\nbroken header\r\n\r\nx\r\n" + closing(),
         form_type(), 1 << 20, 400, "invalid multipart form"},
        {"other boundary", good, "multipart/form-data; boundary=other", 1 << 20, 400,
         "invalid multipart form"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest req = request(c.body, c.content_type);
        HttpResponse res;
        const auto file = parseMultipartUploadFile(res, req, c.limit);
        // The accepted row ends here, because the checks below describe a refusal.
        if (c.status == 200) {
            EXPECT_NE(file, nullptr);
            continue;
        }
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.body, "{\"error\":\"" + c.error + "\"}\n");
        // A body refused for its size may be left partly unread, so that connection cannot carry
        // another request. The 400 answers leave the header unset.
        EXPECT_EQ(res.header("Connection"), c.status == 413 ? "close" : "");
    }
}

TEST(MultipartUpload, BaseNamesNeverLeaveTheirFolder)
{
    // Both slash and backslash separate folders on every platform. A trailing separator leaves an
    // empty name, and a bare dot or double dot comes back unchanged, so a caller joining the
    // result to a folder must handle those values itself.
    const std::pair<const char*, const char*> cases[] = {{"a.txt", "a.txt"},
                                                         {"/abs/b.txt", "b.txt"},
                                                         {"..\\..\\c.txt", "c.txt"},
                                                         {"..", ".."},
                                                         {"dir/", ""},
                                                         {"", ""},
                                                         {".", "."}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(uploadBaseName(in), out) << in;
}

TEST(MultipartUpload, LimitFromTheConfiguration)
{
    Config c;
    c.MaxUploadBytes = 0;
    // Zero and negative settings both select the default of 2 GiB, which is one more than a signed
    // 32-bit integer can hold.
    EXPECT_EQ(maxUploadBytes(c), 2147483648LL);
    c.MaxUploadBytes = -3;
    EXPECT_EQ(maxUploadBytes(c), 2147483648LL);
    c.MaxUploadBytes = 10;
    EXPECT_EQ(maxUploadBytes(c), 10);
}
