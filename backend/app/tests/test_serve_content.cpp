// Content serving: types by extension and by sniffing, one byte range, the
// unsatisfiable range, and a file streamed from its descriptor.
#include "ServeContent.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>

using namespace kor::app;

namespace {

// An empty range sends no Range header at all, which differs from a header with an empty value.
// The response starts fresh, so it carries no validator that the quoted "x" of If-Range could
// match.
HttpResponse serve(const std::string& name, const std::string& bytes, const std::string& range,
                   bool ifRange = false)
{
    HttpRequest req;
    req.method = "GET";
    if (!range.empty())
        req.headers.emplace_back("Range", range);
    if (ifRange)
        req.headers.emplace_back("If-Range", "\"x\"");
    HttpResponse res;
    serveBytesContent(req, res, name, bytes);
    return res;
}

} // namespace

TEST(ServeContent, RangesAndTypes)
{
    // Ten bytes put the last valid offset at 9, so "bytes=7-" ends at 9 and "bytes=10-" is the
    // first start that no byte satisfies.
    const std::string bytes = "0123456789";
    struct Case {
        const char* name;
        std::string range;
        bool ifRange;
        int status;
        std::string body, contentRange;
    };
    const Case cases[] = {
        {"whole", "", false, 200, bytes, ""},
        {"first bytes", "bytes=0-3", false, 206, "0123", "bytes 0-3/10"},
        {"open end", "bytes=7-", false, 206, "789", "bytes 7-9/10"},
        {"suffix", "bytes=-2", false, 206, "89", "bytes 8-9/10"},
        {"end past the size", "bytes=8-100", false, 206, "89", "bytes 8-9/10"},
        {"start past the size", "bytes=10-", false, 416, "invalid range: failed to overlap\n",
         "bytes */10"},
        {"two ranges serve the whole", "bytes=0-1,4-5", false, 200, bytes, ""},
        {"if-range without validator", "bytes=0-3", true, 200, bytes, ""},
        {"not bytes", "lines=0-3", false, 200, bytes, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResponse res = serve("a.bin", bytes, c.range, c.ifRange);
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.body, c.body);
        EXPECT_EQ(res.header("Content-Range"), c.contentRange);
    }
    EXPECT_EQ(serve("x.JSON", "{}", "").header("Content-Type"), "application/json");
    EXPECT_EQ(serve("mesh.prbmsh", "Node {1}\n", "").header("Content-Type"),
              "text/plain; charset=utf-8");
    // The name has no extension, so the type has to come from the bytes. The explicit length keeps
    // the trailing NUL, at which a plain literal would end.
    EXPECT_EQ(serve("blob", std::string("\x89PNG\r\n\x1a\n\0", 9), "").header("Content-Type"),
              "image/png");
    EXPECT_EQ(serve("blob", std::string("\0\1\2", 3), "").header("Content-Type"),
              "application/octet-stream");
}

TEST(ServeContent, FileIsStreamedInBlocks)
{
    kor::app::testing::TempDir dir;
    const std::string path = dir.path() + "/big.dat";
    std::string content(600 * 1024, 'a');
    // The 26-letter cycle makes a lost, repeated or shifted block show up in the comparison, which
    // a run of equal letters would hide.
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>('a' + i % 26);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened for reading below.
    std::ofstream(path, std::ios::binary) << content;
    HttpRequest req;
    req.headers.emplace_back("Range", "bytes=100-599999");
    HttpResponse res;
    serveFileContent(req, res, "big.dat", ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(res.status, 206);
    ASSERT_TRUE(res.stream);
    // Both ends of a range are inclusive: 599999 - 100 + 1 = 599900.
    EXPECT_EQ(res.stream_length, 599900);
    std::string got;
    int chunks = 0;
    // The view is copied into got during the call, so nothing relies on a block after the sink
    // returns.
    EXPECT_TRUE(res.stream([&](std::string_view c) {
        got += c;
        ++chunks;
        return true;
    }));
    EXPECT_EQ(got, content.substr(100, 599900));
    EXPECT_GT(chunks, 1);
}
