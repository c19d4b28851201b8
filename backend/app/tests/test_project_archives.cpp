// Project archives and copies through the real program: a project made
// from the fixture case is exported, imported as a new project (legacy and
// simulations layout) and copied; hostile archives are refused with
// nothing created and the extraction folder gone.
#include "ProjectArchive.h"
#include "case_fixture.h"
#include "route_helpers.h"
#include "zip_reading.h"

#include <httplib.h>
#include <minizip/zip.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kor::app::program_test;
using namespace kor::app::case_test;
namespace fs = std::filesystem;
using Answer = std::pair<int, std::string>;

namespace {

// One member to be written by write_zip. The name goes into the archive exactly as given, so
// climbing, absolute or repeated names are possible. With link set, content is the link's target,
// as in {"p/link", "/etc/passwd", true}.
struct ZipEntry {
    std::string name;
    std::string content;
    bool link = false;
};

// Writes the entries in the order given and keeps repeated names, which the duplicate cases need.
// The ASSERT macros need a void function and return from this helper alone: after a failure the
// calling test goes on with an incomplete file.
void write_zip(const std::string& path, const std::vector<ZipEntry>& entries)
{
    zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(z, nullptr);
    for (const ZipEntry& e : entries) {
        zip_fileinfo zi{};
        // The upper 16 bits of the external attributes hold the Unix mode: a link gives 0120777 <<
        // 16 = 0xA1FF0000, a plain file 0100644 << 16 = 0x81A40000. The cast comes before the
        // shift because these values do not fit a 32-bit signed int.
        zi.external_fa = static_cast<uLong>(e.link ? (S_IFLNK | 0777) : (S_IFREG | 0644)) << 16;
        const int method = e.content.empty() ? 0 : Z_DEFLATED; // stored: cheap empty entries
        // The value (3 << 8) | 20 says "made on Unix, ZIP version 2.0". The 3 matters: without it
        // a reader has no ground to take the upper attribute bits as a Unix mode, and the link
        // entry would look like a plain file. The negative window bits ask for raw deflate data
        // without a zlib header, as ZIP requires.
        ASSERT_EQ(zipOpenNewFileInZip4_64(z, e.name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                          method, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                          DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                          (3 << 8) | 20, 0, 1),
                  ZIP_OK);
        if (!e.content.empty()) {
            ASSERT_EQ(
                zipWriteInFileInZip(z, e.content.data(), static_cast<unsigned>(e.content.size())),
                ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(z), ZIP_OK);
    }
    ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
}

// A ZIP of n empty stored entries named name, written byte by byte (a
// zip64 end record carries the count): cheap where the writer library
// would take seconds.
void write_many_empty_entries(const std::string& path, const std::string& name, std::uint32_t n)
{
    std::string local, central;
    // Appends the low bytes of v, least significant first, as ZIP stores its numbers: put(out,
    // 0x04034b50, 4) appends 50 4B 03 04. Higher bytes that do not fit are dropped without notice,
    // so the width has to match the field exactly.
    const auto put = [](std::string& out, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    for (std::uint32_t i = 0; i < n; ++i) {
        // Taken before this entry's header is appended, because the central record must point at
        // the start of the local header. A local record is 30 bytes plus the name, so with "p/f"
        // entry i starts at 33 * i.
        const std::uint64_t offset = local.size();
        put(local, 0x04034b50, 4);
        put(local, 20, 2), put(local, 0, 2), put(local, 0, 2), put(local, 0, 4);
        // CRC, packed size and unpacked size. Zero is the right value for all three, as the entry
        // is stored and empty and the CRC-32 of no bytes is 0.
        put(local, 0, 4), put(local, 0, 4), put(local, 0, 4);
        put(local, name.size(), 2), put(local, 0, 2);
        local += name;
        put(central, 0x02014b50, 4);
        put(central, 20, 2), put(central, 20, 2), put(central, 0, 2), put(central, 0, 2),
            put(central, 0, 4);
        put(central, 0, 4), put(central, 0, 4), put(central, 0, 4);
        put(central, name.size(), 2), put(central, 0, 2), put(central, 0, 2), put(central, 0, 2);
        put(central, 0, 2), put(central, 0, 4), put(central, offset, 4);
        central += name;
    }
    std::string end;
    // The zip64 end record follows directly after the central directory. For 200001 entries named
    // "p/f" that is 200001 * 33 + 200001 * 49 = 16400082, and the locator written below repeats
    // this offset so that a reader can find the record.
    const std::uint64_t zip64At = local.size() + central.size();
    // The 44 counts the bytes of this record after the size field itself: two versions (4), two
    // disk numbers (8) and four 8-byte values (32). Adding a field means raising it. Version 45 is
    // the ZIP version that introduced zip64.
    put(end, 0x06064b50, 4), put(end, 44, 8), put(end, 45, 2), put(end, 45, 2), put(end, 0, 4),
        put(end, 0, 4);
    put(end, n, 8), put(end, n, 8), put(end, central.size(), 8), put(end, local.size(), 8);
    put(end, 0x07064b50, 4), put(end, 0, 4), put(end, zip64At, 8), put(end, 1, 4);
    // The classic end record has 16 bits for the entry count. 0xFFFF sends the reader to the zip64
    // record; 200001 cut to 16 bits would read as 3393. Size and offset of the central directory
    // still fit 32 bits and are given as they are.
    put(end, 0x06054b50, 4), put(end, 0, 2), put(end, 0, 2), put(end, 0xFFFF, 2),
        put(end, 0xFFFF, 2);
    put(end, central.size(), 4), put(end, local.size(), 4), put(end, 0, 2);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << local << central << end;
}

// Members by name, sorted. If a name occurs twice, the later one replaces the earlier, so this
// view cannot show duplicates.
std::map<std::string, std::string> zip_contents(const std::string& path)
{
    std::map<std::string, std::string> out;
    for (auto& [name, bytes] : kor::app::zip_test::zip_members(path))
        out[name] = std::move(bytes);
    return out;
}

// Every regular file below dir by relative path, with its bytes.
std::map<std::string, std::string> tree(const std::string& dir)
{
    // The iterator throws when dir does not exist, which fails the test. Empty folders leave no
    // trace in the map, so comparing two trees says nothing about them.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            out[fs::relative(e.path(), dir).generic_string()] = read_all(e.path().string());
    return out;
}

// Runs sql on the SQLite file held in bytes and gives the file's new bytes.
std::string edited_database(const std::string& bytes, const std::string& sql,
                            const std::string& scratch)
{
    // The scratch file is overwritten on each call, so edits from one call do not reach the next.
    // The database is closed before the file is read back, because until then changes may still
    // sit outside the main file. A failed statement is reported, but the bytes are returned all
    // the same.
    write_file(scratch, bytes);
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(scratch.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
    return read_all(scratch);
}

// The members of a ZIP, the one ending in suffix replaced by bytes.
std::vector<ZipEntry> with_member(const std::map<std::string, std::string>& members,
                                  const std::string& suffix, const std::string& bytes)
{
    // The entries come out in name order, not in the order of the original archive, and all as
    // plain files. If no name ends with suffix, the result is an unchanged copy.
    std::vector<ZipEntry> out;
    for (const auto& [name, content] : members)
        out.push_back({name, name.ends_with(suffix) ? bytes : content});
    return out;
}

// A number read from the live metadata database (read while the program runs).
long long live_count(const std::string& root, const std::string& query)
{
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2((root + "/kor_metadata.sqlite").c_str(), &db, SQLITE_OPEN_READONLY,
                              nullptr),
              SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // Stays -1 when the statement cannot be prepared or gives no row. No COUNT(*) can yield that,
    // so a broken query is not mistaken for an empty table.
    long long n = -1;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

// Id of the project that SetUp plants as half imported. Its project.json is complete, so apart
// from the marker file next to it the folder looks like an ordinary project.
constexpr const char* kHalfMade = "0123456789abcdef0123456789abcdef";

// A manifest that is present and well formed but lists no files. Archives built around it are
// meant to be refused for their other members, not for the manifest.
constexpr const char* kManifestV3 =
    R"({"format":"ombrelix-project","version":3,"original_project_id":"p","name":"Hostile","files":[]})";

} // namespace

// Each test gets its own folders and its own running program, reached over HTTP. Members are
// destroyed in reverse order, so the client and the program go before dir. The limits are read
// only in SetUp, which lets a derived fixture change them in its constructor.
struct ProjectArchives : ::testing::Test {
    // The program's limits on what it accepts.
    std::vector<std::string> limits = {"APP_MAX_UPLOAD_BYTES=1000000"};
    TempDir dir;
    std::string library = dir.path() + "/cases";
    std::string root = dir.path() + "/projects";
    std::unique_ptr<Program> program;
    std::unique_ptr<httplib::Client> http;

    // The order matters: the case library and the leftovers have to be on disk before the Program
    // is constructed, since what is tested is the cleaning at start.
    void SetUp() override
    {
        fs::create_directories(root);
        write_case(library + "/coil", R"({"name":"Coil"})");
        // What an import killed midway leaves: gone once the program starts.
        write_file(dir.path() + "/tmp/ombrelix-import-999999999-x/p/params.json", "{}");
        // ... and the project it was filling.
        write_file(root + "/" + kHalfMade + "/project.json",
                   std::string(R"({"project_id":")") + kHalfMade +
                       R"(","name":"Half","created_at":"2026-01-01T00:00:00Z"})");
        write_file(root + "/" + kHalfMade + "/.import-incomplete", "");
        program =
            std::make_unique<Program>(root, dir.path() + "/backend.log",
                                      std::vector<std::string>{"--data-dir", root, "--port", "0"},
                                      OMBRELIX_BACKEND_PROGRAM, [&] {
                                          // The lambda is called on the spot, so the environment
                                          // is built from the limits as they stand at this moment;
                                          // changing them later has no effect on the running
                                          // program.
                                          std::vector<std::string> env = limits;
                                          env.push_back("APP_CASE_LIBRARY_DIR=" + library);
                                          return env;
                                      }());
        // Port 0 on the command line lets the system pick a free port, so the real one has to be
        // asked for. If this assertion fails, http stays null, and googletest skips the test body
        // that would use it.
        const int port = program->wait_for_port();
        ASSERT_GT(port, 0) << read_all(dir.path() + "/backend.log");
        http = std::make_unique<httplib::Client>("127.0.0.1", port);
        http->set_read_timeout(std::chrono::seconds(60));
    }
    // A request without any response becomes status -1 with an empty body. Comparisons then fail
    // with a readable value instead of dereferencing an empty result.
    static Answer of(const httplib::Result& r)
    {
        return r ? Answer{r->status, r->body} : Answer{-1, ""};
    }
    Answer get(const std::string& path) { return of(http->Get(path)); }
    Answer post(const std::string& path, const std::string& body)
    {
        return of(http->Post(path, body, "application/json"));
    }
    // The name is pasted into the JSON unescaped, so it must not contain quotes or backslashes. A
    // refusal is recorded with EXPECT, because ASSERT cannot be used in a function that returns a
    // value.
    std::string caseProject(const std::string& name)
    {
        const Answer made = post("/api/cases/coil/projects", R"({"name":")" + name + R"("})");
        EXPECT_EQ(made.first, 200) << made.second;
        return member(made.second, {"projectId"});
    }
    // The extra text is raw JSON put before the closing brace and has to begin with a comma:
    // "/a.zip" with ,"name":"Again" gives {"path":"/a.zip","name":"Again"}.
    Answer importArchive(const std::string& path, const std::string& extra = "")
    {
        return post("/api/projects/import", R"({"path":")" + path + "\"" + extra + "}");
    }
    std::size_t projectCount()
    {
        return kor::json::parse(get("/api/projects").second).value.items().size();
    }
};

TEST_F(ProjectArchives, ExportThenImportGivesTheSameProjectFiles)
{
    const std::string id = caseProject("Motor: a/b");
    // Two things are tried at once: the ending is accepted in upper case, and the folder "out",
    // which nothing has created yet, is made by the export.
    const std::string zip = dir.path() + "/out/motor.ZIP";
    EXPECT_EQ(post("/api/projects/" + id + "/export", R"({"path":")" + zip + R"("})"),
              (Answer{200, R"({"path":")" + zip + "\"}\n"}));
    const auto members = zip_contents(zip);
    ASSERT_FALSE(members.empty());
    // All members lie under one top folder named after the project, with the characters that
    // cannot stand in a file name replaced: "Motor: a/b" becomes "Motor_ a_b". The manifest and
    // the guide heading keep the real data.
    EXPECT_EQ(members.begin()->first.substr(0, members.begin()->first.find('/')),
              "工程-Motor_ a_b");
    EXPECT_TRUE(members.contains("工程-Motor_ a_b/参数配置/params.json"));
    EXPECT_TRUE(members.contains("工程-Motor_ a_b/几何/001-model.step/模型.step"));
    EXPECT_EQ(member(members.at("工程-Motor_ a_b/ombrelix-project.json"), {"original_project_id"}),
              id);
    // The guides: geometry, the project guide and the directory.
    const std::string top = "工程-Motor_ a_b/";
    EXPECT_EQ(members.at(top + "几何/001-model.step/几何说明.md"),
              "# model.step\n\n几何版本：g-000001。\n\n几何文件：[查看文件](<.>)。\n");
    const std::string& guide = members.at(top + "工程说明.md");
    EXPECT_TRUE(guide.starts_with("# Motor: a/b\n\n")) << guide;
    EXPECT_NE(guide.find("几何条目：1；仿真：0；计算记录：0。"), std::string::npos) << guide;
    const std::string& directory = members.at(top + "文件目录.md");
    EXPECT_NE(directory.find(
                  "[参数配置/params.json](<%E5%8F%82%E6%95%B0%E9%85%8D%E7%BD%AE/params.json>)"),
              std::string::npos)
        << directory;
    // The restore data folder belongs to archives with run history. This project has no
    // calculation, so the directory must not mention one.
    EXPECT_EQ(directory.find("恢复数据"), std::string::npos);

    const Answer imported = importArchive(zip, R"(,"name":"Again")");
    ASSERT_EQ(imported.first, 200) << imported.second;
    EXPECT_EQ(member(imported.second, {"name"}), "Again");
    const std::string copyID = member(imported.second, {"projectId"});
    auto before = tree(root + "/" + id), after = tree(root + "/" + copyID);
    // project.json must differ, since the import has a new id and the name "Again". Everything
    // else has to match byte for byte, in both directions: a missing file fails as well as an
    // extra one.
    for (auto* t : {&before, &after})
        t->erase("project.json");
    EXPECT_EQ(after, before);
    EXPECT_TRUE(fs::is_empty(dir.path() + "/tmp"));

    // A calculation gets its guide; without run records it lists no resources.
    write_file(library + "/coil/jobs/a/job.json", R"({"status":"RUNNING"})");
    // The job file was added to the case after the first project was made, so only this project
    // has a calculation. The case says RUNNING, while the guide is expected to say DONE.
    const std::string withJob = caseProject("J");
    ASSERT_EQ(
        post("/api/projects/" + withJob + "/export", R"({"path":")" + dir.path() + R"(/j.zip"})")
            .first,
        200);
    const std::string calc =
        zip_contents(dir.path() + "/j.zip").at("工程-J/计算结果/001-J/计算说明.md");
    EXPECT_TRUE(calc.starts_with("# J\n\n计算状态：DONE。\n\n创建时间：")) << calc;
    EXPECT_TRUE(calc.ends_with("已有的运行文件位于“运行记录”文件夹。\n")) << calc;

    // The destination's old file stays when an export fails.
    write_file(dir.path() + "/out/old.zip", "old");
    EXPECT_EQ(
        post("/api/projects/" + id + "/export", R"({"path":")" + dir.path() + R"(/out/old.zip"})")
            .first,
        200);
    // The empty path breaks all three rules, so its answer shows that emptiness is checked first.
    // The second path is merely relative and the third merely has the wrong ending.
    for (const auto& [path, want] : std::vector<std::pair<std::string, Answer>>{
             {"", {400, "{\"error\":\"path is required\"}\n"}},
             {"out/x.zip", {400, "{\"error\":\"path must be absolute\"}\n"}},
             {"/out/x.zip.bak", {400, "{\"error\":\"path must end with .zip\"}\n"}}})
        EXPECT_EQ(post("/api/projects/" + id + "/export", R"({"path":")" + path + R"("})"), want)
            << path;
    EXPECT_EQ(post("/api/projects/nope/export", R"({"path":"/tmp/x.zip"})").first, 404);
}

TEST(ProjectArchiveGuides, MarkdownTextAndRelativeLinks)
{
    // Three treatments in one string: Markdown characters get a backslash, angle brackets become
    // entities so that they cannot open a tag, and a line break becomes a space so that the text
    // stays on its line.
    EXPECT_EQ(kor::app::archiveMarkdownText("a_b*c\n<d>[e]\\"), "a\\_b\\*c &lt;d&gt;\\[e\\]\\\\");
    // Folder of the guide, target, expected link. Space, "?", "#" and "%" are percent-encoded, or
    // a target would end early or be decoded wrongly. "c:d/e" gets "./" in front, as "c:" would
    // read as a URL scheme. "A/b" and "a/b" count as the same path, which leaves ".".
    const std::vector<std::tuple<std::string, std::string, std::string>> links = {
        {"仿真/001-x", "仿真/001-x/网格/003-y", "[t](<%E7%BD%91%E6%A0%BC/003-y>)"},
        {"仿真/001-x/计算结果/001-a", "仿真/001-x/计算结果/002-b/r.vtu", "[t](<../002-b/r.vtu>)"},
        {".", "a b?#%.md", "[t](<a%20b%3F%23%25.md>)"},
        {".", "c:d/e", "[t](<./c:d/e>)"},
        {"A/b", "a/b", "[t](<.>)"},
    };
    for (const auto& [from, to, want] : links)
        EXPECT_EQ(kor::app::archiveMarkdownLink(from, "t", to), want) << from << " -> " << to;
}

TEST_F(ProjectArchives, SimulationsLayoutRoundTripAndCopyMakeIndependentProjects)
{
    const std::string id = caseProject("Coil");
    // This request does more than read. In the export test the same case, never opened as a
    // workspace, is exported with params.json and 0 simulations; here the project is expected to
    // have a simulations folder afterwards. It therefore has to come before the export.
    const Answer workspace = get("/api/projects/" + id + "/workspace");
    ASSERT_EQ(workspace.first, 200) << workspace.second;
    const std::string zip = dir.path() + "/coil.zip";
    ASSERT_EQ(post("/api/projects/" + id + "/export", R"({"path":")" + zip + R"("})").first, 200);
    const Answer imported = importArchive(zip);
    ASSERT_EQ(imported.first, 200) << imported.second;
    const std::string newID = member(imported.second, {"projectId"});
    EXPECT_EQ(member(get("/api/projects/" + newID).second, {"workspace_version"}), "3");
    // The simulations come back whole under their ids, owned by the new project.
    const auto simulations = tree(root + "/" + id + "/simulations");
    ASSERT_FALSE(simulations.empty());
    auto restored = tree(root + "/" + newID + "/simulations");
    // The owner id is the one permitted difference. It is checked, set back to the old value and
    // the documents are compared as JSON, so formatting does not matter. Then the original bytes
    // take the file's place, and the comparison after the loop covers the other files and the set
    // of paths. An extra simulation.json makes at() throw.
    for (auto& [path, bytes] : restored) {
        if (!path.ends_with("/simulation.json"))
            continue;
        EXPECT_EQ(member(bytes, {"project_id"}), newID) << path;
        const auto doc = kor::json::parse(simulations.at(path)).value;
        auto moved = kor::json::parse(bytes).value;
        moved.set("project_id", doc.find("project_id")->text());
        EXPECT_EQ(kor::json::to_string(moved), kor::json::to_string(doc)) << path;
        bytes = simulations.at(path);
    }
    EXPECT_EQ(restored, simulations);
    EXPECT_EQ(tree(root + "/" + newID + "/assets"), tree(root + "/" + id + "/assets"));

    const Answer copied = post("/api/projects/" + id + "/copy", R"({"name":"  Twin "})");
    ASSERT_EQ(copied.first, 201) << copied.second;
    EXPECT_EQ(member(copied.second, {"name"}), "Twin");
    const std::string twin = member(copied.second, {"projectId"});
    // A copy takes the assets along but no jobs. There is no params.json either, as the source is
    // in the simulations layout.
    EXPECT_EQ(member(get("/api/projects/" + twin).second, {"job_count"}), "0");
    EXPECT_FALSE(fs::exists(root + "/" + twin + "/params.json"));
    EXPECT_EQ(read_all(root + "/" + twin + "/assets/mesh/m-000001/mesh.msh"),
              "$MeshFormat fixture");
    // Independent: deleting the source keeps the copy whole.
    ASSERT_EQ(of(http->Delete("/api/projects/" + id)).first, 200);
    EXPECT_EQ(get("/api/projects/" + twin).first, 200);
    EXPECT_EQ(read_all(root + "/" + twin + "/assets/mesh/m-000001/mesh.msh"),
              "$MeshFormat fixture");
    EXPECT_EQ(post("/api/projects/" + id + "/copy", R"({"name":"x"})").first, 404);
    EXPECT_EQ(post("/api/projects/" + twin + "/copy", R"({"name":"  "})"),
              (Answer{400, "{\"error\":\"project name is required\"}\n"}));
}

TEST_F(ProjectArchives, HostileArchivesAreRefusedAndCreateNothing)
{
    const std::string top = "p/ombrelix-project.json";
    struct Hostile {
        const char* what;
        std::vector<ZipEntry> entries;
        Answer want;
    };
    // Two kinds of refusal. Bad paths and sizes get a fixed text with status 500, and the reason
    // goes to the log alone; a package whose manifest is not acceptable gets 400.
    const Answer unsafe{500, "{\"error\":\"import project failed\"}\n"};
    const Answer notArchive{400, "{\"error\":\"not an Ombrelix project archive\"}\n"};
    // An empty entry list stands for the archive with too many entries, which the loop builds
    // separately. The 2000000 equal bytes of "p/big" deflate to a few kilobytes, so it is their
    // inflated size that must lead to the refusal, not the size of the ZIP file.
    const std::vector<Hostile> cases = {
        {"climbs out", {{top, kManifestV3}, {"p/../../escaped", "x"}}, unsafe},
        {"climbs out by backslashes", {{top, kManifestV3}, {"p\\..\\..\\escaped", "x"}}, unsafe},
        {"absolute", {{top, kManifestV3}, {"/tmp/escaped", "x"}}, unsafe},
        {"drive letter", {{top, kManifestV3}, {"C:/escaped", "x"}}, unsafe},
        {"link entry", {{top, kManifestV3}, {"p/link", "/etc/passwd", true}}, unsafe},
        {"restore paths differ in case",
         {{top,
           R"({"format":"ombrelix-project","version":3,"files":[{"path":"a","restore_path":"x.json"},)"
           R"({"path":"b","restore_path":"X.json"}]})"},
          {"p/a", "1"},
          {"p/b", "2"}},
         notArchive},
        {"restore path climbs",
         {{top,
           R"({"format":"ombrelix-project","version":3,"files":[{"path":"a","restore_path":"../x"}]})"},
          {"p/a", "1"}},
         notArchive},
        {"too many entries", {}, unsafe},
        {"too many bytes", {{top, kManifestV3}, {"p/big", std::string(2000000, 'z')}}, unsafe},
        {"unknown version",
         {{top, R"({"format":"ombrelix-project","version":4,"files":[]})"}},
         notArchive},
        {"version 3 without files",
         {{top, R"({"format":"ombrelix-project","version":3})"}},
         notArchive},
        {"two package roots",
         {{top, kManifestV3}, {"q/ombrelix-project.json", kManifestV3}},
         notArchive},
    };
    const std::size_t projects = projectCount();
    // Zero projects and the missing folder together show that the half-made project was removed at
    // start, not just hidden from the list.
    EXPECT_EQ(projects, 0u);
    EXPECT_FALSE(fs::exists(root + "/" + kHalfMade));
    for (const Hostile& h : cases) {
        const std::string zip = dir.path() + "/hostile.zip";
        // The same path serves every case. The old archive goes first, so that a failed write
        // cannot leave the previous one to be imported in its place.
        fs::remove(zip);
        if (h.entries.empty())
            write_many_empty_entries(zip, "p/f", 200001);
        else
            write_zip(zip, h.entries);
        EXPECT_EQ(importArchive(zip), h.want) << h.what;
        EXPECT_EQ(projectCount(), projects) << h.what;
        // With an extraction folder directly below tmp, as planted in SetUp, "p/../../escaped"
        // would land in tmp itself. This check therefore catches escaped files as well as
        // leftovers, and the next one covers a level higher.
        EXPECT_TRUE(fs::is_empty(dir.path() + "/tmp")) << h.what;
        EXPECT_FALSE(fs::exists(dir.path() + "/escaped")) << h.what;
    }
    EXPECT_FALSE(fs::exists("/tmp/escaped"));
    // The refusals behind the fixed answer name their reason in the log (a
    // quoted log value doubles its backslashes).
    const std::string log = read_all(dir.path() + "/backend.log");
    for (const char* reason :
         {"project archive contains unsafe path: p/../../escaped",
          "project archive contains unsafe path: C:/escaped",
          "project archive contains unsafe path: p\\\\..\\\\..\\\\escaped",
          "project archive contains unsafe path: p/link", "project archive is too large"})
        EXPECT_NE(log.find(reason), std::string::npos) << reason;
    // No archive above may have been turned away because it could not be opened. Otherwise a slip
    // in the hand-written ZIP bytes could pass for a proper refusal.
    EXPECT_EQ(log.find("open project archive"), std::string::npos);
    EXPECT_EQ(importArchive(dir.path() + "/none.zip"),
              (Answer{400, "{\"error\":\"archive not found\"}\n"}));
}

// An archive may inflate to 10 times its size here (100 by default): a
// deflate bomb and a member deflating 50 times are refused before anything
// is written, and so is a name given twice, whatever the later entry would
// have replaced; an exported project, deflating far less, still imports.
struct ArchiveBounds : ProjectArchives {
    // This replaces the list, so the upload limit of 1000000 bytes is gone too and the large
    // members below meet the inflation ratio instead. The base members already exist here, and the
    // program starts later, in SetUp.
    ArchiveBounds() { limits = {"APP_MAX_ARCHIVE_INFLATE_RATIO=10"}; }
};

TEST_F(ArchiveBounds, InflationAndRepeatedNamesAreRefused)
{
    // 1 MiB in which every 128th byte is pseudo-random: it deflates about 50 times.
    std::string sparse(1 << 20, '\0');
    // A linear congruential generator with a fixed seed gives the same bytes on every run; the
    // first is 0xC6. Being between 10 and 100, the resulting ratio is refused under this fixture's
    // limit but would pass the default one.
    for (std::size_t i = 0, x = 1; i < sparse.size(); i += 128) {
        x = (x * 1103515245 + 12345) & 0x7fffffff;
        sparse[i] = static_cast<char>(x >> 16);
    }
    const std::string top = "p/ombrelix-project.json";
    const std::string tooLarge = "project archive is too large: it inflates past ";
    struct Refused {
        const char* what;
        std::vector<ZipEntry> entries;
        std::string logged;
    };
    // For a repeated name the log gives the later entry as it is written in the archive, hence
    // "p//a/./params.json" and not its cleaned form.
    const std::vector<Refused> cases = {
        {"deflate bomb",
         {{top, kManifestV3}, {"p/zeros", std::string(std::size_t(64) << 20, '\0')}},
         tooLarge},
        {"member deflating 50 times", {{top, kManifestV3}, {"p/sparse", sparse}}, tooLarge},
        {"file twice",
         {{top, kManifestV3}, {"p/params.json", "{}"}, {"p/params.json", R"({"x":1})"}},
         "project archive contains duplicate entry: p/params.json"},
        {"manifest twice",
         {{top, kManifestV3}, {top, R"({"format":"ombrelix-project","version":1})"}},
         "project archive contains duplicate entry: " + top},
        {"names that differ in case",
         {{top, kManifestV3}, {"p/Params.json", "{}"}, {"p/params.json", "{}"}},
         "project archive contains duplicate entry: p/params.json"},
        {"names equal once cleaned",
         {{top, kManifestV3}, {"p/a/params.json", "{}"}, {"p//a/./params.json", "{}"}},
         "project archive contains duplicate entry: p//a/./params.json"},
    };
    const std::size_t projects = projectCount();
    for (const Refused& r : cases) {
        const std::string zip = dir.path() + "/refused.zip";
        fs::remove(zip);
        write_zip(zip, r.entries);
        EXPECT_EQ(importArchive(zip), (Answer{500, "{\"error\":\"import project failed\"}\n"}))
            << r.what;
        EXPECT_NE(read_all(dir.path() + "/backend.log").find(r.logged), std::string::npos)
            << r.what;
        EXPECT_EQ(projectCount(), projects) << r.what;
        EXPECT_TRUE(fs::is_empty(dir.path() + "/tmp")) << r.what;
    }

    const std::string id = caseProject("Coil");
    const std::string zip = dir.path() + "/coil.zip";
    ASSERT_EQ(post("/api/projects/" + id + "/export", R"({"path":")" + zip + R"("})").first, 200);
    const Answer imported = importArchive(zip);
    ASSERT_EQ(imported.first, 200) << imported.second;
    EXPECT_EQ(
        member(get("/api/projects/" + member(imported.second, {"projectId"})).second, {"name"}),
        "Coil");
}

TEST_F(ProjectArchives, RunHistoryTravelsAndRestoresTheProjectAsItself)
{
    // A case with a preset result gives a project with one published job.
    const std::string vtu = "<VTKFile type=\"UnstructuredGrid\"/>";
    write_case(library + "/preset", R"({"name":"Preset"})");
    // Hash and size are computed from the same string that is written as result.vtu, so record and
    // file agree whatever the text is. The hash comes back below as the artifact id.
    write_file(library + "/preset/preset/preset-result.json",
               R"({"schema_version":2,"input_fingerprint":")" + sha("inputs") +
                   R"(","tool_identity":"fixture-tool","dimension":2,"fields":[],)"
                   R"("canonical":{"role":"canonical","path":"preset/result.vtu","sha256":")" +
                   sha(vtu) + R"(","size":)" + std::to_string(vtu.size()) + "}}");
    write_file(library + "/preset/preset/result.vtu", vtu);
    const Answer made = post("/api/cases/preset/projects", R"({"name":"Solved"})");
    ASSERT_EQ(made.first, 200) << made.second;
    const std::string id = member(made.second, {"projectId"});
    // Gives the project's one job view, or an empty string if there is not exactly one. It asks by
    // id anew at each call, so it serves again after the project was deleted and restored.
    const auto jobView = [&] {
        const auto views = kor::json::parse(get("/api/projects/" + id + "/job-views").second).value;
        return views.is_array() && views.items().size() == 1
                   ? kor::json::to_string(views.items()[0])
                   : "";
    };
    const std::string view = jobView();
    ASSERT_FALSE(view.empty());
    const std::string jobID = member(view, {"job", "id"});

    const std::string zip = dir.path() + "/solved.zip";
    ASSERT_EQ(post("/api/projects/" + id + "/export", R"({"path":")" + zip + R"("})").first, 200);
    const auto members = zip_contents(zip);
    const std::string top = "工程-Solved/";
    // The manifest gives the place of the database in the restored project; inside the ZIP the
    // member has a different name, which the next line checks.
    EXPECT_EQ(member(members.at(top + "ombrelix-project.json"), {"runtime", "database"}),
              "runtime/runtime.sqlite");
    EXPECT_TRUE(members.contains(top + "恢复数据/runtime.sqlite"));
    EXPECT_EQ(member(members.at(top + "恢复数据/project.json"), {"project_id"}), id);
    // The result lies once, readable, in its calculation's current result.
    int results = 0;
    for (const auto& [name, bytes] : members)
        if (bytes == vtu) {
            ++results;
            EXPECT_TRUE(name.ends_with("/求解结果/001-当前结果/result.vtu")) << name;
        }
    EXPECT_EQ(results, 1);

    // The identity is taken while the project exists.
    const std::size_t count = projectCount();
    // An archive with run history comes back under its original id, unlike the ones without, which
    // get a new id at each import. It can therefore not be imported beside the living project.
    EXPECT_EQ(importArchive(zip),
              (Answer{409, "{\"error\":\"project identity already exists\"}\n"}));
    EXPECT_EQ(projectCount(), count);

    // After a deletion the project comes back as itself with its job.
    ASSERT_EQ(of(http->Delete("/api/projects/" + id)).first / 100, 2);
    const Answer restored = importArchive(zip);
    ASSERT_EQ(restored.first, 200) << restored.second << read_all(dir.path() + "/backend.log");
    EXPECT_EQ(member(restored.second, {"projectId"}), id);
    EXPECT_EQ(member(restored.second, {"name"}), "Solved");
    const std::string back = jobView();
    EXPECT_EQ(member(back, {"job", "id"}), jobID) << back;
    EXPECT_EQ(member(back, {"status"}), "DONE");
    EXPECT_EQ(member(back, {"active_result_set", "canonical", "artifact_id"}), sha(vtu));
    EXPECT_EQ(get("/api/artifacts/" + sha(vtu)), (Answer{200, vtu}));
    const std::string revisions =
        "SELECT COUNT(*) FROM project_revisions WHERE project_id = '" + id + "'";
    // The number of revisions after a good restore. The last lines of the test compare with it, to
    // show that the refused attempts in between neither removed nor doubled anything.
    const long long revisionRows = live_count(root, revisions);
    EXPECT_GT(revisionRows, 0);

    // Refused archives leave the metadata database and the projects as they were.
    ASSERT_EQ(of(http->Delete("/api/projects/" + id)).first / 100, 2);
    // The project was deleted again just above. While it existed, each changed archive would be
    // answered with the 409 and its database would not be put to the test.
    const std::string database = members.at(top + "恢复数据/runtime.sqlite");
    const std::string scratch = dir.path() + "/scratch.sqlite";
    // Another project's job id: the merge fails on the jobs after the revisions went in.
    const std::string other =
        member(post("/api/cases/preset/projects", R"({"name":"Other"})").second, {"projectId"});
    const std::string otherJob =
        fs::directory_iterator(root + "/" + other + "/jobs")->path().filename().string();
    // The id is changed in three tables one after the other, so foreign keys are switched off for
    // this connection; with them on, the first update could be rejected for the rows that still
    // refer to the old id.
    const std::string rename = "PRAGMA foreign_keys=OFF; UPDATE jobs SET job_id='" + otherJob +
                               "'; "
                               "UPDATE operations SET job_id='" +
                               otherJob + "'; UPDATE result_sets SET job_id='" + otherJob + "';";
    struct Refused {
        const char* what;
        std::string sql;
        std::string logged;
    };
    const std::string jobsBefore = "SELECT COUNT(*) FROM jobs";
    // Counted after the second project was made, so its job is included. A failed merge must
    // neither add a job nor touch the existing one with the same id.
    const long long jobRows = live_count(root, jobsBefore);
    for (const Refused& r : std::vector<Refused>{
             {"newer schema", "PRAGMA user_version = 99",
              "runtime archive schema version 99 is newer than supported version 10"},
             {"job id taken", rename, "restore runtime closure: "},
             {"second project", "INSERT INTO projects VALUES ('q', 'Q', 'x', 'x', 'x')",
              "runtime archive contains another project"}}) {
        const std::string bad = dir.path() + "/bad.zip";
        fs::remove(bad);
        // Each case starts from the untouched database bytes, so it carries its own change alone.
        // All other members are those of the good archive.
        write_zip(bad, with_member(members, "恢复数据/runtime.sqlite",
                                   edited_database(database, r.sql, scratch)));
        EXPECT_EQ(importArchive(bad), (Answer{500, "{\"error\":\"import project failed\"}\n"}))
            << r.what;
        EXPECT_NE(read_all(dir.path() + "/backend.log").find(r.logged), std::string::npos)
            << r.what;
        // In the "job id taken" case the revisions have already been inserted when the jobs fail,
        // so zero rows here means that the whole merge was rolled back.
        EXPECT_EQ(live_count(root, revisions), 0) << r.what;
        EXPECT_EQ(live_count(root, jobsBefore), jobRows) << r.what;
        EXPECT_EQ(get("/api/projects/" + id).first, 404) << r.what;
        EXPECT_FALSE(fs::exists(root + "/" + id)) << r.what;
    }
    // The unchanged archive still imports, so the refused attempts have left nothing behind that
    // occupies the project's identity.
    EXPECT_EQ(importArchive(zip).first, 200);
    EXPECT_EQ(live_count(root, revisions), revisionRows);
}
