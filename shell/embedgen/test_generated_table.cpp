// The table generated from this build's front end: every file decodes to
// the bytes of the build output, each script has its hash, and the index
// page is served with its completed policy.
#include "AppConfiguration.h"
#include "EmbeddedFiles.h"
#include "Sha256.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <openssl/evp.h>
#include <set>
#include <sstream>

namespace kor::shell {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p)
{
    // Binary mode keeps the bytes unchanged, which the comparison with the decoded table needs.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string hash_source(const std::string& data)
{
    const Sha256::Digest d = Sha256::of(data);
    // The 32-byte digest becomes 44 base64 characters plus a terminating zero, which fits in 64.
    // With the 8 characters of 'sha256- including its opening quote, and the closing quote, a
    // source is 8 + 44 + 1 = 53 characters long, the length checked below.
    unsigned char b64[64] = {};
    EVP_EncodeBlock(b64, d.data(), static_cast<int>(d.size()));
    return "'sha256-" + std::string(reinterpret_cast<const char*>(b64)) + "'";
}

TEST(GeneratedFrontendTable, MatchesTheBuildOutput)
{
    const EmbeddedFiles files(generated_frontend_table());
    const fs::path dist = OMBRELIX_FRONTEND_DIST;
    std::set<std::string> expected_hashes, keys;
    std::size_t scripts = 0;
    for (const auto& e : fs::recursive_directory_iterator(dist)) {
        if (!e.is_regular_file())
            continue;
        // Keys are paths relative to the build folder with forward slashes and a leading one:
        // assets/app.js becomes /assets/app.js.
        const std::string key = "/" + fs::relative(e.path(), dist).generic_string();
        keys.insert(key);
        const std::string bytes = read_all(e.path());
        const auto decoded = files.lookup(key);
        ASSERT_TRUE(decoded) << key;
        EXPECT_EQ(*decoded, bytes) << key;
        if (e.path().extension() == ".js") {
            // Files are counted separately from the set, because two scripts with equal bytes
            // share one hash there.
            ++scripts;
            expected_hashes.insert(hash_source(bytes));
        }
    }
    // Every file on disk was found above, so equal counts also rule out table entries that have no
    // file.
    EXPECT_EQ(files.table().files.size(), keys.size());
    EXPECT_TRUE(keys.count("/index.html"));
    const auto& hashes = generated_frontend_table().script_hashes;
    EXPECT_EQ(hashes.size(), scripts);
    EXPECT_EQ(std::set<std::string>(hashes.begin(), hashes.end()), expected_hashes);
    for (const std::string& h : hashes)
        EXPECT_EQ(h.size(), 53u) << h;
    ASSERT_TRUE(generated_frontend_table().page_hashes.count("/index.html"));
    EXPECT_TRUE(generated_frontend_table().page_hashes.at("/index.html").empty());
}

TEST(GeneratedFrontendTable, IndexServedWithFreshNoncesAndTheScriptHashes)
{
    const EmbeddedFiles files(generated_frontend_table());
    const auto first = files.serve("/projects/abc", kProductionPolicy);
    // The page is requested twice because a nonce that is reused would only show up when two
    // policies are compared.
    const auto second = files.serve("", kProductionPolicy);
    ASSERT_FALSE(first.err);
    ASSERT_FALSE(second.err);
    EXPECT_EQ(first.value.key, "/index.html");
    // The placeholder must be gone from the body, or the page's styles would not carry the nonce.
    EXPECT_EQ(first.value.body.find(kStyleNoncePlaceholder), std::string::npos);
    EXPECT_NE(*first.value.policy, *second.value.policy);
    for (const std::string& h : generated_frontend_table().script_hashes)
        EXPECT_NE(first.value.policy->find(h), std::string::npos);
    EXPECT_NE(first.value.policy->find("script-src 'self' 'sha256-"), std::string::npos);
}

} // namespace
} // namespace kor::shell
