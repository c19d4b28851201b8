#include "AppConfiguration.h"
#include "EmbeddedFiles.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <set>

namespace kor::shell {
namespace {

std::string compress(const std::string& data)
{
    std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 64, '\0');
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                      reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

const std::string kIndex =
    "<!doctype html><style nonce=\"__KOR_STYLE_NONCE__\">a{}</style>"
    "<style nonce=\"__KOR_STYLE_NONCE__\">b{}</style><script type=module src=/assets/m.js>"
    "</script>";

class EmbeddedFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        add("/index.html", kIndex);
        add("/assets/index-AAAA1111.css", "body{}");
        add("/assets/a b.js", "export {}");
        add("/assets/m.js", "import './a b.js'");
        add("/docs/index.html", "<p>docs</p>");
        table.script_hashes = {"'sha256-one'", "'sha256-two'"};
        table.page_hashes["/index.html"] = {};
    }
    void add(const char* key, const std::string& text)
    {
        streams.push_back(compress(text));
        keys.push_back(key);
    }
    EmbeddedFiles files()
    {
        table.files.clear();
        for (std::size_t i = 0; i < keys.size(); ++i)
            table.files.push_back({keys[i],
                                   reinterpret_cast<const unsigned char*>(streams[i].data()),
                                   streams[i].size()});
        return EmbeddedFiles(table);
    }
    std::vector<std::string> streams;
    std::vector<const char*> keys;
    EmbeddedTable table;
};

TEST_F(EmbeddedFixture, PathRules)
{
    const EmbeddedFiles f = files();
    struct Row {
        const char* path;
        const char* key;
        bool policy;
    };
    const std::vector<Row> rows = {
        {"/", "/index.html", true},
        {"", "/index.html", true},
        {"/index.html", "/index.html", true},
        {"/projects/abc", "/index.html", true},
        {"/projects/abc/", "/index.html", true},
        {"/assets/index-AAAA1111.css", "/assets/index-AAAA1111.css", false},
        {"/assets/a%20b.js", "/assets/a b.js", false},
        {"/docs", "/docs/index.html", true},
        {"/docs/", "/docs/index.html", true},
        {"/%zz", "/index.html", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const auto served = f.serve(row.path, kProductionPolicy);
        ASSERT_FALSE(served.err) << served.err.text();
        EXPECT_EQ(served.value.key, row.key);
        EXPECT_EQ(served.value.policy.has_value(), row.policy);
    }
    EXPECT_EQ(f.serve("/assets/index-AAAA1111.css", kProductionPolicy).value.content_type,
              "text/css");
    EXPECT_EQ(f.serve("/assets/m.js", kProductionPolicy).value.content_type, "text/javascript");
    EXPECT_EQ(f.serve("/assets/a%20b.js", kProductionPolicy).value.body, "export {}");
}

TEST_F(EmbeddedFixture, TableWithoutIndexFailsAndCorruptStreamFailsOneRequest)
{
    keys = {"/assets/x.css"};
    streams = {std::string("\x1b\x03\x00\x00garbage", 11)};
    const EmbeddedFiles f = files();
    EXPECT_TRUE(f.serve("/nothing", kProductionPolicy).err);
    EXPECT_TRUE(f.serve("/assets/x.css", kProductionPolicy).err);
    EXPECT_FALSE(f.lookup("/assets/x.css"));
    EXPECT_FALSE(f.lookup("/missing"));
}

TEST_F(EmbeddedFixture, PolicyCompletion)
{
    const EmbeddedFiles f = files();
    const auto first = f.serve("/", kProductionPolicy);
    const auto second = f.serve("/", kProductionPolicy);
    ASSERT_FALSE(first.err);
    for (const auto* served : {&first.value, &second.value}) {
        EXPECT_EQ(served->body.find(kStyleNoncePlaceholder), std::string::npos);
        const ContentSecurityPolicy policy(*served->policy);
        std::map<std::string, std::vector<std::string>> d(policy.directives().begin(),
                                                          policy.directives().end());
        ASSERT_EQ(d["style-src"].size(), 4u) << *served->policy;
        EXPECT_EQ(d["style-src"][0], "'self'");
        EXPECT_EQ(d["style-src"][1], "'unsafe-inline'");
        // Each nonce of the header appears in the page, once.
        for (int i = 2; i < 4; ++i) {
            const std::string& source = d["style-src"][i];
            ASSERT_EQ(source.rfind("'nonce-", 0), 0u);
            const std::string number = source.substr(7, source.size() - 8);
            EXPECT_NE(served->body.find("nonce=\"" + number + "\""), std::string::npos);
        }
        EXPECT_EQ(d["script-src"],
                  (std::vector<std::string>{"'self'", "'sha256-one'", "'sha256-two'"}));
        EXPECT_EQ(d["connect-src"].size(), 4u);
        EXPECT_EQ(d["frame-ancestors"], std::vector<std::string>{"'none'"});
    }
    EXPECT_NE(*first.value.policy, *second.value.policy);
    EXPECT_NE(first.value.body, second.value.body);
}

TEST(ContentSecurityPolicy, RoundTripAndCreatedDirectives)
{
    EXPECT_EQ(ContentSecurityPolicy(kProductionPolicy).text(), kProductionPolicy);
    EXPECT_EQ(ContentSecurityPolicy(kDevelopmentPolicy).text(), kDevelopmentPolicy);
    std::string page = "<script nonce=\"__KOR_SCRIPT_NONCE__\"></script>";
    std::uint64_t next = 41;
    const std::string completed =
        ContentSecurityPolicy("default-src 'self'").complete(page, {}, {}, [&] { return ++next; });
    EXPECT_EQ(completed, "default-src 'self'; script-src 'self' 'nonce-42'");
    EXPECT_EQ(page, "<script nonce=\"42\"></script>");
    std::string plain = "<p></p>";
    EXPECT_EQ(
        ContentSecurityPolicy("default-src 'self'").complete(plain, {}, {}, [] { return 1u; }),
        "default-src 'self'");
}

TEST(EmbeddedFiles, PercentDecoding)
{
    EXPECT_EQ(percent_decode("a%20b"), "a b");
    EXPECT_EQ(percent_decode("%e4%b8%ad"), "\xe4\xb8\xad");
    EXPECT_EQ(percent_decode("100%"), "100%");
    EXPECT_EQ(percent_decode("%2"), "%2");
    EXPECT_EQ(percent_decode("%g1"), "%g1");
}

} // namespace
} // namespace kor::shell
