// The signed case catalog: the payload's byte form, verification with a
// throw-away Ed25519 key made here, the refusals of tampered, foreign-key,
// unsigned and malformed catalogs, package URL resolution, and the case
// routes in catalog mode through the real program against a stand-in
// catalog server on 127.0.0.1 (listing, install on demand once under
// concurrent requests, packages of wrong hash or without end, refresh).
#include "Base64.h"
#include "CaseCatalog.h"
#include "CasePackage.h"
#include "Ed25519TestKey.h"
#include "JsonText.h"
#include "case_fixture.h"
#include "route_helpers.h"
#include "test_support.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using kor::encodeBase64Padded;
using namespace kor::app;
using namespace kor::app::program_test;
using namespace kor::app::case_test;
namespace fs = std::filesystem;
using Answer = std::pair<int, std::string>;

namespace {

using TestKey = kor::test::Ed25519TestKey;

// Only the parsed value is kept and a parse error is dropped, so a mistyped literal or a broken
// response shows up later, as a failed comparison and not as a parse failure here.
kor::json::Value parsed(const std::string& text)
{
    return kor::json::parse(text).value;
}

// A catalog document of the given cases, signed by key over its payload
// exactly as the publisher writes it.
std::string signedCatalog(const TestKey& key, const std::string& casesJSON,
                          const std::string& published = "2026-12-01")
{
    // The cases must come in the exact byte form the verifier rebuilds from the parsed record:
    // members in the record's order and no spaces. A different order or an added space would still
    // parse, but the signature would no longer match.
    const std::string payload =
        R"({"format":"ombrelix-case-catalog","version":2,"published_at":")" + published +
        R"(","cases":)" + casesJSON + "}";
    std::string doc = payload;
    // The signature covers the document without its signature member. Taking off the payload's
    // last brace lets that member be appended as the final one, and the closing text then ends the
    // value, the signature object and the document.
    doc.pop_back();
    return doc + R"(,"signature":{"algorithm":"ed25519","key_id":"test","value":")" +
           key.sign(payload) + R"("}})";
}

// Members follow the order of the signed byte form. The extra text lands between supports_run and
// package, where the optional preview members belong, and must end with its own comma, as in
// "preview_url":"...", or the document is not JSON.
std::string entryJSON(const std::string& id, const std::string& url, const std::string& sha,
                      std::int64_t size, const std::string& extra = "")
{
    return R"({"case_id":")" + id + R"(","name":"Case )" + id +
           R"(","description":"d","category":"motors","difficulty":"beginner","tags":["2d"],)"
           R"("authoring_mode":"mesh_bound","editable":true,"supports_run":true,)" +
           extra + R"("package":{"url":")" + url + R"(","sha256":")" + sha + R"(","size_bytes":)" +
           std::to_string(size) + "}}";
}

// Gives the first error of the two steps, decoding the record and then validating it. An error
// that converts to false means the catalog was accepted, so callers use EXPECT_FALSE for success.
kor::Error validate(const TestKey& key, const std::string& doc)
{
    auto c = signedCaseCatalog::fromJSON(parsed(doc));
    if (c.err)
        return c.err;
    return validateSignedCaseCatalog(key.publicKey(), c.value);
}

// Well formed as a SHA-256 in hex, 64 digits, so an entry carrying it passes validation. It serves
// entries whose package is not meant to be installed.
const std::string kSha(64, 'a');

std::string upper(std::string s)
{
    // The lambda takes an unsigned char because std::toupper is undefined for negative values
    // other than EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

} // namespace

TEST(CaseCatalog, PayloadIsWrittenInTheSignedByteForm)
{
    // Keys in the record's order whatever the document's; absent members
    // written as their zero values; the optional ones left out; escapes.
    const std::string doc =
        R"({"signature":{"value":"","algorithm":"ed25519"},"cases":[{"package":{"size_bytes":3,"url":"p.zip","sha256":"ab"},)"
        R"("name":"A <b> & \"c\"\n\u0001\u2028","case_id":"a","tags":[],"run_disabled_reason":null,"preview_url":"",)"
        R"("preview_image":"p.png","extra":1}],"version":2,"format":"f","published_at":"t","unknown":true})";
    const auto c = signedCaseCatalog::fromJSON(parsed(doc));
    ASSERT_FALSE(c.err) << c.err.text();
    EXPECT_EQ(
        caseCatalogSignedMessage(c.value),
        R"({"format":"f","version":2,"published_at":"t","cases":[{"case_id":"a",)"
        R"("name":"A \u003cb\u003e \u0026 \"c\"\n\u0001\u2028","description":"","category":"","difficulty":"",)"
        R"("tags":[],"authoring_mode":"","editable":false,"supports_run":false,"preview_image":"p.png",)"
        R"("package":{"url":"p.zip","sha256":"ab","size_bytes":3}}]})");
    // Omitted cases and tags are null.
    const auto bare =
        signedCaseCatalog::fromJSON(parsed(R"({"format":"f","cases":[{"case_id":"b"}]})"));
    // An absent tags list is written as null while the empty list above stays [], so the two forms
    // sign differently and decoding has to keep them apart.
    EXPECT_NE(caseCatalogSignedMessage(bare.value).find(R"("tags":null)"), std::string::npos);
    EXPECT_EQ(caseCatalogSignedMessage(signedCaseCatalog::fromJSON(parsed("{}")).value),
              R"({"format":"","version":0,"published_at":"","cases":null})");
    // A member of the wrong JSON type is a decoding error. It is neither converted nor replaced by
    // its zero value.
    EXPECT_TRUE(signedCaseCatalog::fromJSON(parsed(R"({"version":"2"})")).err);
    EXPECT_TRUE(signedCaseCatalog::fromJSON(parsed(R"({"cases":[{"editable":"yes"}]})")).err);
}

TEST(CaseCatalog, PublicKeyIsBase64OfThirtyTwoBytes)
{
    const TestKey key;
    const std::string padded = key.publicBase64();
    // 32 bytes make ten full groups of three, 40 characters, and two bytes left over, which take
    // three characters and one "=": 44 in all. The lengths cut below follow from this.
    ASSERT_EQ(padded.size(), 44u);
    EXPECT_EQ(decodeCaseCatalogPublicKey("  " + padded + "\n").value, key.publicKey());
    // Dropping the single "=" leaves 43 characters, which are accepted: padding is optional for
    // the key, unlike for the signature value in the next test.
    EXPECT_EQ(decodeCaseCatalogPublicKey(padded.substr(0, 43)).value, key.publicKey());
    // The first 40 characters decode cleanly, but to 30 bytes. Keys of 31 and 33 bytes also encode
    // to 44 characters, so the length of the text cannot tell them from a good key; the decoded
    // length has to be checked.
    const std::pair<std::string, std::string> refused[] = {
        {"", "case catalog public key is required"},
        {"   ", "case catalog public key is required"},
        {padded.substr(0, 40), "case catalog public key is invalid"},
        {padded.substr(0, 42) + "!=", "case catalog public key is invalid"},
        {encodeBase64Padded(std::string(31, 'k')), "case catalog public key is invalid"},
        {encodeBase64Padded(std::string(33, 'k')), "case catalog public key is invalid"},
    };
    for (const auto& [text, want] : refused)
        EXPECT_EQ(decodeCaseCatalogPublicKey(text).err.text(), want) << text;
}

TEST(CaseCatalog, OnlyACatalogSignedByTheConfiguredKeyOverItsExactPayloadPasses)
{
    const TestKey key;
    const TestKey other;
    const std::string entry = entryJSON("coil", "pkg/coil.zip", kSha, 10);
    const std::string good = signedCatalog(key, "[" + entry + "]");
    ASSERT_FALSE(validate(key, good));
    // A member the record does not know is not signed.
    std::string extended = good;
    // Position 1 is just behind the opening brace. The verifier signs what it rebuilds from the
    // known members, so the added one is ignored wherever it stands.
    extended.insert(1, R"("mirror":"x",)");
    EXPECT_FALSE(validate(key, extended));

    // Changes the first occurrence only, in a copy of the document. A pattern that is not found is
    // reported here, before replace throws std::out_of_range for the bad position, so the cause is
    // visible in the test's output.
    const auto replaced = [&](std::string doc, const std::string& from, const std::string& to) {
        const auto at = doc.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return doc.replace(at, from.size(), to);
    };
    // Must equal, byte for byte, the payload that signedCatalog builds with its default date.
    // Ed25519 signatures are deterministic, so key.sign(payload) then gives the very text embedded
    // in good, which the table below searches for and replaces.
    const std::string payload =
        R"({"format":"ombrelix-case-catalog","version":2,"published_at":"2026-12-01","cases":[)" +
        entry + "]}";
    const std::string spaced = replaced(payload, R"("version":2)", R"("version": 2)");
    // The signature here is genuine, but made over bytes with a space after "version":. The
    // verifier rebuilds the message without that space, so a valid signature over the received
    // text is still refused.
    std::string signedSpaced = spaced;
    signedSpaced.pop_back();
    signedSpaced +=
        R"(,"signature":{"algorithm":"ed25519","value":")" + key.sign(spaced) + R"("}})";
    std::string unsignedDoc = payload;
    struct Case {
        const char* name;
        std::string doc;
        const TestKey* key;
        std::string want;
    };
    // The messages also pin down the order of checks. Version 1 and the other format are edited
    // after signing, so their signatures are wrong too, yet the contract error is expected: the
    // contract is checked before the signature. The cases about entries are signed properly, so
    // only the entry itself can be the reason for refusal. The unpadded signature is cut from 88
    // to 86 characters, which removes the "==" after 64 encoded bytes.
    const Case cases[] = {
        {"changed byte", replaced(good, "Case coil", "Case coiL"), &key,
         "case catalog signature verification failed"},
        {"changed size", replaced(good, R"("size_bytes":10)", R"("size_bytes":11)"), &key,
         "case catalog signature verification failed"},
        {"another key", good, &other, "case catalog signature verification failed"},
        {"signed with white space", signedSpaced, &key,
         "case catalog signature verification failed"},
        {"no signature", unsignedDoc, &key, "case catalog signature algorithm is invalid"},
        {"empty signature value", replaced(good, key.sign(payload), ""), &key,
         "case catalog signature verification failed"},
        {"signature not Base64", replaced(good, key.sign(payload), "not base64!"), &key,
         "case catalog signature is invalid"},
        {"signature unpadded", replaced(good, key.sign(payload), key.sign(payload).substr(0, 86)),
         &key, "case catalog signature is invalid"},
        {"algorithm word", replaced(good, R"("ed25519")", R"("Ed25519")"), &key,
         "case catalog signature algorithm is invalid"},
        {"version 1", replaced(good, R"("version":2)", R"("version":1)"), &key,
         "case catalog contract is invalid"},
        {"blank published_at", signedCatalog(key, "[" + entry + "]", "  "), &key,
         "case catalog contract is invalid"},
        {"other format", replaced(good, "ombrelix-case-catalog", "other"), &key,
         "case catalog contract is invalid"},
        {"duplicate", signedCatalog(key, "[" + entry + "," + entry + "]"), &key,
         "case catalog contains duplicate case \"coil\""},
        {"not runnable",
         signedCatalog(
             key, "[" + replaced(entry, R"("supports_run":true)", R"("supports_run":false)") + "]"),
         &key, "case catalog entry \"coil\" is invalid"},
        {"unsafe id", signedCatalog(key, "[" + entryJSON("../x", "p.zip", kSha, 1) + "]"), &key,
         "case catalog entry \"../x\" is invalid"},
        {"short hash", signedCatalog(key, "[" + entryJSON("c", "p.zip", "abc", 1) + "]"), &key,
         "case catalog entry \"c\" is invalid"},
        {"empty size", signedCatalog(key, "[" + entryJSON("c", "p.zip", kSha, 0) + "]"), &key,
         "case catalog entry \"c\" is invalid"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(validate(*c.key, c.doc).text(), c.want) << c.name;
    // An upper-case hash passes here; it can never match a download.
    EXPECT_FALSE(validate(
        key, signedCatalog(key, "[" + entryJSON("c", "p.zip", std::string(64, 'A'), 1) + "]")));
}

TEST(CaseCatalog, PackageURLsResolveAgainstTheCatalog)
{
    const std::string base = "http://127.0.0.1:8080/cat/v2/catalog.json";
    // A relative path replaces catalog.json, a leading slash replaces the whole path but keeps
    // host and port, and ".." removes v2, so /cat/v2/ becomes /cat/. The query is kept, and an
    // absolute URL is used as it is.
    const std::pair<std::string, std::string> cases[] = {
        {"pkg/a.zip", "http://127.0.0.1:8080/cat/v2/pkg/a.zip"},
        {"/files/a.zip", "http://127.0.0.1:8080/files/a.zip"},
        {"../a.zip?x=1", "http://127.0.0.1:8080/cat/a.zip?x=1"},
        {"https://cdn.example/a.zip", "https://cdn.example/a.zip"},
    };
    for (const auto& [rel, want] : cases)
        EXPECT_EQ(resolveCatalogPackageURL(base, rel).value, want) << rel;
    EXPECT_TRUE(resolveCatalogPackageURL("not a url", "a.zip").err);
}

namespace {

// The case package: the fixture case with a preset result and its header,
// zipped; returns the archive's bytes.
std::string buildPackage(const std::string& work, const std::string& id)
{
    const std::string folder = work + "/" + id;
    write_case(folder, R"({"case_id":")" + id + R"(","name":"Case )" + id +
                           R"(","preview_image":"preview.png"})");
    const std::string vtu = "<VTKFile type=\"UnstructuredGrid\"/>";
    // The preset names its result by path, hash and size, all computed from the same vtu string
    // that is written below, so changing the string keeps the three consistent.
    const std::string preset =
        R"({"schema_version":2,"input_fingerprint":")" + sha("inputs") +
        R"(","tool_identity":"fixture-tool","dimension":2,"fields":[],)"
        R"("canonical":{"role":"canonical","path":"preset/result.vtu","sha256":")" +
        sha(vtu) + R"(","size":)" + std::to_string(vtu.size()) + "}}";
    write_file(folder + "/preset/preset-result.json", preset);
    write_file(folder + "/preset/result.vtu", vtu);
    // The eight PNG signature bytes are followed by a plain word. The catalog server's preview
    // ends in "remote" instead, which lets a test tell which of the two sources answered.
    write_file(folder + "/preview.png", std::string("\x89PNG\r\n\x1a\n", 8) + "installed");
    // Taken after the case, preset and preview files are written and before the header is, so the
    // header lists every one of them but not itself. A file added to the folder after this point
    // would be missing from the list.
    const auto inventory = candidateFileInventory(folder);
    kor::json::Value files = kor::json::Value::array();
    for (const caseCandidateFile& f : inventory.value)
        files.push_back(f.toJSON());
    kor::json::Value header = kor::json::Value::record();
    header.set("format", "ombrelix-case-candidate");
    header.set("version", 1);
    header.set("metadata", parsed(R"({"case_id":")" + id + R"(","name":"Case )" + id +
                                  R"(","authoring_mode":"mesh_bound"})"));
    header.set("preset", parsed(preset));
    header.set("files", files);
    EXPECT_FALSE(writeIndentedJSON(folder + "/ombrelix-case.json", header));
    // The archive is written beside the folder, not inside it, so it cannot become part of its own
    // contents.
    const std::string zip = work + "/" + id + ".zip";
    EXPECT_FALSE(zipDirectoryAtomic(folder, zip));
    return read_all(zip);
}

// The stand-in catalog server: the catalog document (or a status), the
// packages by name, one package without end, and a remote preview.
struct CatalogServer {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Guards catalog, catalogStatus, packages and hold, which the test thread changes while the
    // server's threads read them. packageGets is atomic and is counted outside the lock.
    std::mutex mu;
    std::string catalog;
    int catalogStatus = 200;
    std::map<std::string, std::string> packages;
    std::atomic<int> packageGets{0};
    std::condition_variable released;
    bool hold = false;

    CatalogServer()
    {
        server.Get("/v2/catalog.json", [this](const httplib::Request&, httplib::Response& res) {
            // While hold is set the request waits here without an answer, which keeps a refresh in
            // progress for as long as a test needs. The wait gives up the mutex, so serve and
            // setHold can still run. Status and body are read after the wait, so a held request
            // gets what is current at its release.
            std::unique_lock lock(mu);
            released.wait(lock, [this] { return !hold; });
            res.status = catalogStatus;
            res.set_content(catalog, "application/json");
        });
        server.Get(R"(/v2/pkg/(\w+)\.zip)",
                   [this](const httplib::Request& req, httplib::Response& res) {
                       // Counted before the lookup, so requests ending in 404 count as well. The
                       // endless package has a path of its own and is not included.
                       ++packageGets;
                       std::lock_guard lock(mu);
                       const auto it = packages.find(req.matches[1]);
                       if (it == packages.end()) {
                           res.status = 404;
                           return;
                       }
                       res.set_content(it->second, "application/zip");
                   });
        server.Get("/v2/endless.zip", [](const httplib::Request&, httplib::Response& res) {
            // The provider never signals completion, so the response goes on until a write fails
            // because the client has left. A downloader that waited for the end before checking
            // the size would never finish.
            res.set_chunked_content_provider("application/zip",
                                             [](std::size_t, httplib::DataSink& sink) {
                                                 const std::string chunk(65536, 'z');
                                                 return sink.write(chunk.data(), chunk.size());
                                             });
        });
        server.Get("/preview.png", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string("\x89PNG\r\n\x1a\n", 8) + "remote", "image/png");
        });
        server.Get("/preview.gif", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("GIF89a....", "image/gif");
        });
        // Binding happens in the constructor's own thread, so port is known as soon as the object
        // exists and url can be used at once.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // Bound already: connections wait in the backlog until it listens.
    }
    void setHold(bool on)
    {
        {
            std::lock_guard lock(mu);
            hold = on;
        }
        released.notify_all();
    }
    ~CatalogServer()
    {
        // A handler still waiting on hold would keep the server's thread from finishing, and join
        // would block forever. The hold is therefore lifted before the server is stopped.
        setHold(false);
        server.stop();
        thread.join();
    }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    // Takes effect for the next catalog request. Body and status change together under the lock,
    // so no request sees the new one of the two with the old other.
    void serve(std::string doc, int status = 200)
    {
        std::lock_guard lock(mu);
        catalog = std::move(doc);
        catalogStatus = status;
    }
};

// A package server that streams slowly: for one download it sends the head
// and a first piece of the package, then nothing more, and notes when the
// downloader closes the connection.
class SlowPackageServer {
public:
    // The announced size, 1,048,576 bytes. Only 4,096 are sent, so the downloader is left waiting
    // for the remaining 1,044,480. A catalog entry for this package must give the same size.
    static constexpr std::int64_t kSize = 1 << 20;

    SlowPackageServer()
    {
        // A write to a connection the peer has closed then returns an error and does not end the
        // test process. The setting holds for the whole process and is not restored.
        std::signal(SIGPIPE, SIG_IGN);
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero from the initialisation, so the kernel picks a free one, and
        // getsockname reads it back. The socket listens before the thread starts, so a connection
        // made right after construction is queued.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listen_, 4);
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serveOne(); });
    }
    ~SlowPackageServer()
    {
        // Wakes the thread from whichever poll it is in. The descriptors are closed only after the
        // join, because the thread may still be polling them until then.
        const std::uint64_t one = 1;
        (void)::write(stop_, &one, sizeof one);
        thread_.join();
        ::close(listen_);
        ::close(stop_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/slow.zip"; }
    // Wait for the download to have begun, then for its connection to close.
    bool streaming(std::chrono::seconds limit) { return noted(streaming_, limit); }
    bool closed(std::chrono::seconds limit) { return noted(closed_, limit); }

private:
    // False when told to stop first.
    bool readable(int fd)
    {
        // Waits without a time limit for either descriptor. A stop wins even when fd is ready as
        // well. A closed connection also counts as readable, and the recv that follows reports it
        // as 0 or an error.
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
        // A negative result, such as from a poll interrupted by a signal, is simply tried again.
        while (::poll(p, 2, -1) < 0) {
        }
        return !(p[1].revents & POLLIN);
    }
    void serveOne()
    {
        if (!readable(listen_))
            return;
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        std::string request;
        char buf[4096];
        // Reads up to the blank line that ends the request's head. A GET has no body, so the
        // answer can be sent then. The loop also ends on a stop or when the peer closes.
        while (request.find("\r\n\r\n") == std::string::npos && readable(fd)) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\n"
                                 "Content-Length: " +
                                 std::to_string(kSize) + "\r\n\r\n" + std::string(4096, 'z');
        (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        // Noted after the first bytes are handed to the socket, so a test that sees it knows the
        // request has arrived and an answer has begun.
        note(streaming_);
        // Whatever the downloader sends now is dropped; its end is the event.
        while (readable(fd) && ::recv(fd, buf, sizeof buf, 0) > 0) {
        }
        // The loop above ends both when the downloader closes and when the destructor asks for a
        // stop. Only the first may count as closed, so the stop is ruled out before noting it.
        if (!stopping())
            note(closed_);
        ::close(fd);
    }
    bool stopping()
    {
        // A timeout of zero makes this a check that does not wait.
        pollfd p{stop_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    void note(bool& flag)
    {
        {
            // The flag changes under the mutex the waiter holds while testing it, so the change
            // cannot fall between its test and its sleep and be missed.
            std::lock_guard lock(mu_);
            flag = true;
        }
        cv_.notify_all();
    }
    bool noted(const bool& flag, std::chrono::seconds limit)
    {
        std::unique_lock lock(mu_);
        // The flag comes by reference, so the predicate sees a change made during the wait. One
        // set earlier returns at once, and at the limit the result is the flag's value at that
        // moment.
        return cv_.wait_for(lock, limit, [&] { return flag; });
    }

    int listen_ = -1;
    // An eventfd becomes readable once written. Nothing reads it back, so it stays readable and
    // each later poll sees the stop too.
    int stop_ = ::eventfd(0, EFD_CLOEXEC);
    int port_ = 0;
    std::mutex mu_;
    std::condition_variable cv_;
    bool streaming_ = false;
    bool closed_ = false;
    std::thread thread_;
};

} // namespace

struct CatalogRoutes : ::testing::Test {
    // Members are destroyed in reverse order: the client goes first, then the program, then the
    // catalog server and last the directory. The program's settings point at both of these, so
    // they have to outlive it.
    TempDir dir;
    TestKey key;
    CatalogServer remote;
    std::string package;
    std::unique_ptr<Program> program;
    std::unique_ptr<httplib::Client> http;
    int backendPort = 0;

    void SetUp() override
    {
        package = buildPackage(dir.path() + "/work", "coil");
        // Filled before the backend starts, when no request can arrive yet, so the lock is not
        // taken. "short" lacks the archive's last byte, while its catalog entry announces the full
        // size and hash.
        remote.packages["coil"] = package;
        remote.packages["short"] = package.substr(0, package.size() - 1);
        remote.serve(catalogOf(sha(package)));
        start();
    }
    // Uses package for sizes and hashes, so it can be called only after package is built. The
    // entries differ in one point each: endless never ends, gif has a preview that is not PNG and
    // a package that answers 404, relative has a preview URL without a host, short is one byte too
    // small and upper has the right bytes under an upper-case hash.
    std::string catalogOf(const std::string& coilSha, const std::string& published = "2026-12-01")
    {
        const auto size = static_cast<std::int64_t>(package.size());
        return signedCatalog(
            key,
            "[" +
                entryJSON("coil", "pkg/coil.zip", coilSha, size,
                          R"("preview_url":")" + remote.url("/preview.png") + R"(",)") +
                "," + entryJSON("endless", remote.url("/v2/endless.zip"), sha(package), size) +
                "," +
                entryJSON("gif", "pkg/none.zip", kSha, 1,
                          R"("preview_url":")" + remote.url("/preview.gif") + R"(",)") +
                "," +
                entryJSON("relative", "pkg/none.zip", kSha, 1, R"("preview_url":"/preview.png",)") +
                "," + entryJSON("short", "pkg/short.zip", sha(package), size) + "," +
                entryJSON("upper", "pkg/coil.zip", upper(sha(package)), size) + "]",
            published);
    }
    void start(const std::string& publicKey = "")
    {
        // The old client and program are gone before the new one is created, so two programs never
        // work on the same data directory at once. Data and cache stay on disk, which makes a
        // second call a restart.
        http.reset();
        program.reset();
        const std::string root = dir.path() + "/data/projects";
        fs::create_directories(root);
        // An empty argument selects the fixture's own key; any other text is passed on unchanged,
        // valid or not.
        std::vector<std::string> env = {"APP_CASE_CATALOG_URL=" + remote.url("/v2/catalog.json"),
                                        "APP_CASE_CATALOG_PUBLIC_KEY=" +
                                            (publicKey.empty() ? key.publicBase64() : publicKey),
                                        "APP_CASE_LIBRARY_DIR=" + dir.path() + "/unused"};
        for (std::string& e : sanitizer_environment())
            env.push_back(std::move(e));
        // Port 0 lets the system choose, so the real number has to be obtained from the program
        // before the client can be made.
        program =
            std::make_unique<Program>(root, dir.path() + "/backend.log",
                                      std::vector<std::string>{"--data-dir", root, "--port", "0"},
                                      OMBRELIX_BACKEND_PROGRAM, env);
        backendPort = program->wait_for_port();
        // ASSERT_GT returns from the enclosing function, which must therefore return void. On
        // failure the program's log is shown, as it holds the reason for a failed start.
        ASSERT_GT(backendPort, 0) << read_all(dir.path() + "/backend.log");
        http = std::make_unique<httplib::Client>("127.0.0.1", backendPort);
        http->set_read_timeout(std::chrono::seconds(60));
    }
    std::string cacheDir() const { return dir.path() + "/data/case-cache"; }
    // A request without any response becomes status -1 with an empty body, so it fails a
    // comparison with an expected answer and does not dereference an empty result. It is static,
    // and so usable from threads without touching the fixture.
    static Answer of(const httplib::Result& r)
    {
        return r ? Answer{r->status, r->body} : Answer{-1, ""};
    }
    Answer get(const std::string& path) { return of(http->Get(path)); }
    Answer post(const std::string& path, const std::string& body)
    {
        return of(http->Post(path, body, "application/json"));
    }
    std::string state() { return member(get("/api/cases/status").second, {"catalog", "state"}); }
    // Leftover downloads and unpackings in a case's cache folder.
    std::vector<std::string> transient(const std::string& id) const
    {
        std::vector<std::string> names;
        std::error_code ec;
        // With the error code given, a folder that does not exist yields an empty range and no
        // exception, so the result is simply empty for a case that was never downloaded.
        for (const auto& e : fs::directory_iterator(cacheDir() + "/" + id, ec))
            if (e.path().filename().string().starts_with(".case-"))
                names.push_back(e.path().filename().string());
        return names;
    }
};

TEST_F(CatalogRoutes, CasesComeFromTheSignedCatalogAndInstallOnceOnDemand)
{
    // Nothing is fetched at start.
    EXPECT_EQ(get("/api/cases/status").second,
              R"({"root":")" + cacheDir() +
                  R"(","exists":false,"case_count":0,"skipped_count":0,)"
                  R"("catalog":{"state":"not_loaded"}})"
                  "\n");
    const Answer list = get("/api/cases");
    ASSERT_EQ(list.first, 200) << list.second;
    const auto cases = parsed(list.second);
    ASSERT_EQ(cases.items().size(), 6u);
    // The case looked at is the first of the six, so coil has to stay the first entry of
    // catalogOf.
    const std::string coil = kor::json::to_string(cases.items()[0]);
    EXPECT_EQ(member(coil, {"case_id"}), "coil");
    EXPECT_EQ(member(coil, {"cache_state"}), "remote");
    EXPECT_EQ(member(coil, {"package_sha256"}), sha(package));
    EXPECT_EQ(member(coil, {"has_mesh"}), "true");
    EXPECT_EQ(member(coil, {"preview_url"}), "<absent>");
    // The listing above is what fetched the catalog: the state went from not_loaded to ready, and
    // the cache folder now exists, although no package has been downloaded.
    EXPECT_EQ(get("/api/cases/status").second,
              R"({"root":")" + cacheDir() +
                  R"(","exists":true,"case_count":6,"skipped_count":0,)"
                  R"("catalog":{"state":"ready","published_at":"2026-12-01"}})"
                  "\n");
    // The case can be opened before it is installed, but its file list is empty because its files
    // are still in the remote package.
    EXPECT_EQ(member(get("/api/cases/coil").second, {"files"}), "[]");
    EXPECT_EQ(get("/api/cases/none"), (Answer{404, "{\"error\":\"case not found\"}\n"}));

    // Previews of cases not installed come from their URL.
    EXPECT_EQ(get("/api/cases/coil/preview").second,
              std::string("\x89PNG\r\n\x1a\n", 8) + "remote");
    EXPECT_EQ(get("/api/cases/gif/preview"),
              (Answer{502, "{\"error\":\"case preview unavailable\"}\n"}));
    // The preview URL has no host and is not resolved against the catalog, unlike a package URL,
    // so the case counts as having no preview. The gif above is fetched but refused, hence 502
    // there and 404 here.
    EXPECT_EQ(get("/api/cases/relative/preview"), (Answer{404, "404 page not found\n"}));
    EXPECT_EQ(get("/api/cases/none/preview"), (Answer{404, "404 page not found\n"}));

    // Concurrent requests install the package once.
    std::vector<Answer> made(3);
    std::vector<std::thread> threads;
    const int port = backendPort;
    for (Answer& a : made)
        threads.emplace_back([&a, port] {
            httplib::Client c("127.0.0.1", port);
            c.set_read_timeout(std::chrono::seconds(60));
            a = of(c.Post("/api/cases/coil/projects", R"({"name":"From catalog"})",
                          "application/json"));
        });
    for (std::thread& t : threads)
        t.join();
    for (const Answer& a : made)
        ASSERT_EQ(a.first, 200) << a.second;
    // Three projects but one download: requests that arrive during an installation, or after it,
    // use its result.
    EXPECT_EQ(remote.packageGets.load(), 1);
    EXPECT_TRUE(transient("coil").empty());
    // An installed package lives in a folder named by its hash, under the folder of its case.
    const std::string installed = cacheDir() + "/coil/" + sha(package);
    EXPECT_EQ(member(read_all(installed + "/.case-cache.json"), {"sha256"}), sha(package));
    EXPECT_EQ(
        member(kor::json::to_string(parsed(get("/api/cases").second).items()[0]), {"cache_state"}),
        "cached");
    EXPECT_EQ(get("/api/cases/coil/preview").second,
              std::string("\x89PNG\r\n\x1a\n", 8) + "installed");

    // The project carries the case's seed and its preset result as a DONE job.
    const std::string id = member(made[0].second, {"projectId"});
    EXPECT_EQ(member(get("/api/projects/" + id).second, {"source_case_id"}), "coil");
    const auto views = parsed(get("/api/projects/" + id + "/job-views").second);
    ASSERT_EQ(views.items().size(), 1u);
    EXPECT_EQ(member(kor::json::to_string(views.items()[0]), {"status"}), "DONE");

    // A changed installed file is found out: the next project downloads again.
    write_file(installed + "/params.json", "{}");
    EXPECT_EQ(
        member(kor::json::to_string(parsed(get("/api/cases").second).items()[0]), {"cache_state"}),
        "cached");
    EXPECT_EQ(post("/api/cases/coil/projects", "{}").first, 200);
    EXPECT_EQ(remote.packageGets.load(), 2);
    EXPECT_EQ(read_all(installed + "/params.json"),
              R"({"model":{"problem_type":"magnetostatic","dimension":2}})");
    // Only the folder named by the hash may remain, so neither the damaged installation nor a
    // temporary one is left beside it.
    for (const auto& e : fs::directory_iterator(cacheDir() + "/coil"))
        EXPECT_EQ(e.path().filename().string(), sha(package));
}

TEST_F(CatalogRoutes, PackagesThatDoNotMatchTheCatalogAreRefusedAndLeaveNothing)
{
    const std::string mismatch = "{\"error\":\"download or validate case failed: downloaded case "
                                 "package hash or size mismatch\"}\n";
    const auto before = parsed(get("/api/projects").second).items().size();
    // Three ways to miss the catalog's promise with one error: one byte missing, no end at all,
    // and correct bytes under an upper-case hash, because the hashes are compared with regard to
    // case.
    for (const char* id : {"short", "endless", "upper"}) {
        EXPECT_EQ(post(std::string("/api/cases/") + id + "/projects", "{}"),
                  (Answer{503, mismatch}))
            << id;
        EXPECT_TRUE(transient(id).empty()) << id;
        EXPECT_FALSE(fs::exists(cacheDir() + "/" + id + "/" + sha(package))) << id;
    }
    EXPECT_EQ(
        post("/api/cases/gif/projects", "{}"),
        (Answer{
            503,
            "{\"error\":\"download or validate case failed: download case gif: HTTP 404\"}\n"}));
    EXPECT_EQ(post("/api/cases/none/projects", "{}"),
              (Answer{404, "{\"error\":\"case not found\"}\n"}));
    // A refused package must not leave a half-made project, so the number of projects is the same
    // as before the attempts.
    EXPECT_EQ(parsed(get("/api/projects").second).items().size(), before);
}

TEST_F(CatalogRoutes, RefreshReplacesTheCatalogOnlyWithAVerifiedOne)
{
    ASSERT_EQ(get("/api/cases").first, 200);
    const std::string persisted = read_all(cacheDir() + "/catalog.json");
    // The stored copy has a space after the colon, so it is formatted anew and is not the bytes
    // received. It can still be verified, because the signed message is rebuilt from the parsed
    // record.
    ASSERT_NE(persisted.find("\"published_at\": \"2026-12-01\""), std::string::npos);
    const auto refreshTo = [&](std::string doc, int status = 200) {
        remote.serve(std::move(doc), status);
        const Answer started = post("/api/cases/catalog/refresh", "");
        EXPECT_EQ(started.first, 202) << started.second;
        // The refresh runs in the background after the 202. The state is already refreshing when
        // that answer is sent, so leaving it means this refresh has ended, whether well or badly.
        EXPECT_TRUE(waitFor([&] { return state() != "refreshing"; }, std::chrono::seconds(60)));
        return parsed(get("/api/cases/status").second);
    };
    const TestKey other;
    // The date is later than the catalog in use, so a wrongly accepted document would show in
    // published_at. The replaced name has the same nine characters, so only the content differs.
    std::string tampered = catalogOf(sha(package), "2026-12-02");
    tampered.replace(tampered.find("Case coil"), 9, "Case evil");
    struct Case {
        const char* name;
        std::string doc;
        int status;
        std::string want;
    };
    const Case refused[] = {
        {"tampered", tampered, 200, "case catalog signature verification failed"},
        {"another key", signedCatalog(other, "[]", "2026-12-03"), 200,
         "case catalog signature verification failed"},
        {"unsigned",
         R"({"format":"ombrelix-case-catalog","version":2,"published_at":"x","cases":[]})", 200,
         "case catalog signature algorithm is invalid"},
        {"not JSON", "{\"format\":", 200, "decode case catalog: "},
        {"gone", "", 404, "fetch case catalog: HTTP 404"},
    };
    for (const Case& c : refused) {
        const auto status = refreshTo(c.doc, c.status);
        const std::string text = kor::json::to_string(status);
        EXPECT_EQ(member(text, {"catalog", "state"}), "error") << c.name;
        EXPECT_TRUE(member(text, {"catalog", "error"}).starts_with(c.want))
            << c.name << ": " << text;
        // The verified catalog stays in use, on disk as it was.
        EXPECT_EQ(member(text, {"catalog", "published_at"}), "2026-12-01") << c.name;
        EXPECT_EQ(member(text, {"case_count"}), "6") << c.name;
        EXPECT_EQ(parsed(get("/api/cases").second).items().size(), 6u) << c.name;
        EXPECT_EQ(read_all(cacheDir() + "/catalog.json"), persisted) << c.name;
    }
    // One background refresh at a time; the old catalog shows meanwhile.
    remote.setHold(true);
    EXPECT_EQ(post("/api/cases/catalog/refresh", ""),
              (Answer{202, R"({"state":"refreshing","published_at":"2026-12-01"})"
                           "\n"}));
    EXPECT_EQ(post("/api/cases/catalog/refresh", ""),
              (Answer{409, "{\"error\":\"case catalog refresh already in progress\"}\n"}));
    remote.setHold(false);
    // The released refresh receives the last document served, the 404 of the table above, and ends
    // in an error. It has to end before the next refresh, which would otherwise be answered with
    // 409.
    EXPECT_TRUE(waitFor([&] { return state() != "refreshing"; }, std::chrono::seconds(60)));
    // A signed catalog without cases is valid. It replaces the one with six, and the state returns
    // from error to ready.
    refreshTo(signedCatalog(key, "[]", "2026-12-09"));
    EXPECT_NE(get("/api/cases/status")
                  .second.find(R"("catalog":{"state":"ready","published_at":"2026-12-09"})"),
              std::string::npos);
    EXPECT_EQ(get("/api/cases").second, "[]\n");

    // At start the copy on disk is verified again: a changed one is not used.
    std::string onDisk = read_all(cacheDir() + "/catalog.json");
    // The date is part of the signed payload, so this edit breaks the signature while the file
    // stays well-formed JSON of the same length.
    onDisk.replace(onDisk.find("2026-12-09"), 10, "2026-12-10");
    write_file(cacheDir() + "/catalog.json", onDisk);
    // The server has to fail from here on. Otherwise the backend would fetch a good catalog, and a
    // refused copy on disk could not be told from an accepted one.
    remote.serve("", 503);
    start();
    EXPECT_EQ(state(), "not_loaded");
    EXPECT_EQ(get("/api/cases"), (Answer{503, "{\"error\":\"case catalog unavailable\"}\n"}));
    EXPECT_EQ(get("/api/cases/coil"),
              (Answer{503, "{\"error\":\"fetch case catalog: HTTP 503\"}\n"}));
    // A bad key is the state's error from the start.
    start("c2hvcnQ=");
    EXPECT_NE(
        get("/api/cases/status")
            .second.find(
                R"("catalog":{"state":"error","error":"case catalog public key is invalid"})"),
        std::string::npos);
}

TEST_F(CatalogRoutes, AClientThatDisconnectsEndsItsDownloadAndLeavesNothing)
{
    // Declared in the test, so it is destroyed before the fixture's members. If an assertion fails
    // early, its destructor still ends the thread through the stop event.
    SlowPackageServer slow;
    remote.serve(signedCatalog(
        key, "[" + entryJSON("slow", slow.url(), kSha, SlowPackageServer::kSize) + "]"));
    const auto before = parsed(get("/api/projects").second).items().size();
    // A raw connection can be dropped while the request is still unanswered, which an ordinary
    // client call, waiting for its response, does not allow.
    auto client = std::make_unique<kor::app::testing::RawConnection>(backendPort);
    ASSERT_TRUE(client->send(
        "POST /api/cases/slow/projects HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(backendPort) +
        "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"));
    // Only once the package server has begun to answer is a download known to be under way, so the
    // checks on the temporary file and on the disconnect have something to act on.
    ASSERT_TRUE(slow.streaming(std::chrono::seconds(120)));
    EXPECT_FALSE(transient("slow").empty()) << "the download goes to a file of the case's folder";
    // Closes the connection in the middle of the request, which is the event under test.
    client.reset();
    // The bound stays below the exchange's own 30-second limit, which would
    // close the connection too: only the cancelled download closes it first.
    ASSERT_TRUE(slow.closed(std::chrono::seconds(20)));
    // The file is removed some time after the download's connection closes, so the folder is
    // polled and not looked at just once.
    EXPECT_TRUE(waitFor([&] { return transient("slow").empty(); }, std::chrono::seconds(120)))
        << "the partial download is removed";
    EXPECT_FALSE(fs::exists(cacheDir() + "/slow/" + kSha));
    EXPECT_EQ(parsed(get("/api/projects").second).items().size(), before);
}
