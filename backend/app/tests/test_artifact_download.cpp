// GET /api/artifacts/{artifactID} through the real server and a raw
// connection: not-found answers, the headers and their order, the entity
// tag's exact match, and a damaged blob that must end short of its length.
#include "ArtifactStore.h"
#include "BlobFolder.h"
#include "FilesystemStore.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace kor::app;
using namespace kor::app::testing;
namespace as = kor::artifactstore;

// Larger than the copy's block, so that a damaged blob has blocks to send
// before the one held back.
std::string bytesOf(std::size_t n, char salt)
{
    // Filled in below rather than appended to, so an n of 0 gives an empty string and the loop
    // does not run.
    std::string s(n, '\0');
    // Byte i is (i * 131 + salt) mod 256. With salt 1 the bytes begin 1, 132, 7, since 2 * 131 + 1
    // = 263 wraps to 7. As 131 is odd, 256 bytes in a row are all different.
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(salt)) & 0xff);
    return s;
}

// Members are destroyed in reverse order, so the server goes before the folder it serves. root is
// built from dir and must stay declared after it.
struct ArtifactDownloads : ::testing::Test {
    TempDir dir;
    std::string root = dir.path() + "/projects";
    std::unique_ptr<RunningServer> server;

    void SetUp() override
    {
        std::filesystem::create_directories(root);
        server = std::make_unique<RunningServer>(test_config(root));
    }
    // Puts bytes into the server's blob store; the artifact id.
    std::string put(const std::string& bytes)
    {
        // A second store object opened on the server's blob folder, so a blob gets there without
        // any upload route. The checks are EXPECT because gtest's ASSERT cannot be used in a
        // function that returns a value.
        auto store = as::FilesystemStore::New(root + "/blobs");
        EXPECT_FALSE(store.err) << store.err.text();
        kor::StringReader reader(bytes);
        const auto put = store.value->Put(kor::Context::background(), reader);
        EXPECT_FALSE(put.err) << put.err.text();
        return put.value.ID;
    }
    // Each call opens a new connection. Every line in extraHeaders must bring its own CRLF,
    // because the blank line that ends the head follows it directly.
    RawAnswer get(const std::string& id, const std::string& extraHeaders = "")
    {
        RawConnection c(server->port());
        EXPECT_TRUE(c.send("GET /api/artifacts/" + id + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                           std::to_string(server->port()) + "\r\n" + extraHeaders + "\r\n"));
        return c.answer();
    }
};

TEST_F(ArtifactDownloads, AnswerAsTheRouteDescribes)
{
    const std::string json = R"({"a":1})";
    const std::string id = put(json);
    // 600 * 1024 + 7 = 614407 bytes; the odd 7 make the last block a partial one.
    const std::string big = bytesOf((std::size_t{600} << 10) + 7, 1);
    const std::string bigID = put(big);
    const std::string emptyID = put("");
    std::string upper = id;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // 64 lower-case hex digits are a well-formed id, so this 404 comes from the blob's absence and
    // not from the id's shape.
    const std::string missing(64, 'a');
    const std::string notFound = "404 page not found\n";
    struct Case {
        const char* name;
        std::string id, headers;
        int status;
        std::string body; // expected body
    };
    const Case cases[] = {
        {"three letters", "abc", "", 404, notFound},
        {"no such blob", missing, "", 404, notFound},
        {"upper-case digits", upper, "", 404, notFound},
        {"a JSON artifact", id, "", 200, json},
        {"a blob of several blocks", bigID, "", 200, big},
        {"an empty blob", emptyID, "", 200, ""},
        {"the quoted id", id, "If-None-Match: \"" + id + "\"\r\n", 304, ""},
        {"the id without quotes", id, "If-None-Match: " + id + "\r\n", 200, json},
        {"a weak tag", id, "If-None-Match: W/\"" + id + "\"\r\n", 200, json},
        {"a list of tags", id, "If-None-Match: \"x\", \"" + id + "\"\r\n", 200, json},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RawAnswer a = get(c.id, c.headers);
        EXPECT_EQ(a.status, c.status) << a.head;
        EXPECT_EQ(a.body, c.body);
        const std::string type = RawConnection::find_header(a.head, "content-type");
        if (c.status == 404) {
            EXPECT_EQ(type, "text/plain; charset=utf-8");
        }
        if (c.status == 304) {
            EXPECT_EQ(RawConnection::find_header(a.head, "etag"), "");
        }
        if (c.status != 200)
            continue;
        EXPECT_EQ(RawConnection::find_header(a.head, "content-length"),
                  std::to_string(c.body.size()));
        // The Part's headers, in its order, Content-Length last.
        std::size_t at = 0;
        // Each search starts one past the previous match, so a header standing before its
        // predecessor is not found. Adding 1 skips only the opening CR, and the CRLF that ends one
        // line can still open the next. A missing header leaves the position alone, so the later
        // ones are still checked.
        for (const std::string& line :
             {"ETag: \"" + c.id + "\"", "X-Artifact-ID: " + c.id,
              std::string("Cache-Control: public, max-age=31536000, immutable"),
              std::string("Content-Type: application/octet-stream"),
              "Content-Length: " + std::to_string(c.body.size())}) {
            const std::size_t found = a.head.find("\r\n" + line + "\r\n", at);
            EXPECT_NE(found, std::string::npos) << line << "\n" << a.head;
            at = found == std::string::npos ? at : found + 1;
        }
    }
}

TEST_F(ArtifactDownloads, ADamagedBlobEndsShortAndClosesTheConnection)
{
    // Same size, one byte changed: only the check at the end of the blob can
    // tell, so the block before it must not be sent.
    for (const std::size_t size : {std::size_t{1000}, (std::size_t{600} << 10) + 7}) {
        SCOPED_TRACE(size);
        // The salt is 104 for size 1000 and 7 for size 614407, so the two blobs differ from their
        // first byte.
        const std::string bytes = bytesOf(size, static_cast<char>(size & 0x7f));
        const std::string id = put(bytes);
        std::string damaged = bytes;
        // XOR with a non-zero value changes the byte whatever it was.
        damaged[size - 1] = static_cast<char>(damaged[size - 1] ^ 0x5a);
        const std::string path = as::blobPath(root + "/blobs", id);
        // Without the write permission a read-only blob would fail to open below, unnoticed, and
        // the test would ask for an intact blob.
        std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        // The temporary stream closes at the end of this statement, so the damage is in the file
        // before the request goes out.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;

        RawConnection c(server->port());
        ASSERT_TRUE(c.send("GET /api/artifacts/" + id + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                           std::to_string(server->port()) + "\r\n\r\n"));
        const RawAnswer a = c.answer();
        // The head has gone out before the damage is found, so it still promises 200 and the full
        // length. Only the missing bytes and the closed connection can tell the client.
        EXPECT_EQ(a.status, 200) << a.head;
        EXPECT_EQ(RawConnection::find_header(a.head, "content-length"), std::to_string(size));
        EXPECT_TRUE(a.body.empty()) << "the whole body arrived: " << a.body.size() << " bytes";
        EXPECT_TRUE(c.closed_by_server());
    }
}

TEST(ArtifactDownloadsWithoutProjectsRoot, AnswerThatTheStoreIsUnavailable)
{
    // Without a projects root the run modules cannot be built.
    RunningServer server(test_config(""));
    // With a store, the id abc answers 404; the 503 here shows that the store's absence is
    // answered before the id is judged.
    RawConnection c(server.port());
    ASSERT_TRUE(c.send("GET /api/artifacts/abc HTTP/1.1\r\nHost: 127.0.0.1:" +
                       std::to_string(server.port()) + "\r\n\r\n"));
    const RawAnswer a = c.answer();
    EXPECT_EQ(a.status, 503);
    EXPECT_EQ(a.body, "{\"error\":\"artifact store unavailable\"}\n");
}

} // namespace
