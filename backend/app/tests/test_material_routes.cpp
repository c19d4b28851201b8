// The material library routes through the real program, with its built-in
// and user folders in a temporary folder: listing, detail, the user's edits,
// the refusals, import of JSON and ZIP files (with the archive bounds) and
// export to both forms.
#include "JsonText.h"
#include "program_fixture.h"
#include "zip_reading.h"

#include <httplib.h>
#include <minizip/zip.h>

#include <gtest/gtest.h>

#include <map>

using namespace kor::app::program_test;
using kor::app::zip_test::zip_names;
namespace fs = std::filesystem;
using Answer = std::pair<int, std::string>;

namespace {

constexpr const char* kJson = "application/json";

void write_file(const std::string& path, const std::string& text)
{
    // The parent folders must exist before the stream can open the file. Binary mode keeps the
    // bytes as given, which matters for the byte order marks and line ends that the tests depend
    // on.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A ZIP file of (entry name, content), compressed with deflate.
void write_zip(const std::string& path,
               const std::vector<std::pair<std::string, std::string>>& entries)
{
    // The ASSERT checks in here leave this helper only, not the calling test, which goes on with
    // an incomplete archive.
    zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, content] : entries) {
        zip_fileinfo zi{};
        // The final argument asks for the zip64 form of the entry. An entry must be opened,
        // written and closed before the next one is begun.
        ASSERT_EQ(zipOpenNewFileInZip64(z, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                        Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(z, content.data(), static_cast<unsigned>(content.size())),
                  ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(z), ZIP_OK);
    }
    // Closing writes the archive's central directory, without which a reader cannot find the
    // entries.
    ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
}

// Text that does not parse becomes a null value, for which member() gives "<absent>", so a bad
// answer shows up as a failed comparison.
kor::json::Value parse(const std::string& body)
{
    auto doc = kor::json::parse(body);
    return doc.err ? kor::json::Value() : std::move(doc.value);
}

// Follows the keys down through nested objects. Text is returned bare and other values as JSON, so
// the number 5 and the text "5" look the same here. An empty path gives the value itself.
std::string member(const kor::json::Value& v, std::initializer_list<const char*> path)
{
    const kor::json::Value* p = &v;
    // Once a key is missing or a value is not an object, the pointer stays null for the remaining
    // keys.
    for (const char* key : path)
        p = p && p->is_object() ? p->find(key) : nullptr;
    if (p == nullptr)
        return "<absent>";
    return p->is_string() ? p->text() : kor::json::to_string(*p);
}

// The order of the fields matters: the folder paths are built from dir, and members are destroyed
// in reverse, so the client goes first, then the program, and the temporary folder last. Neither
// materials folder is created here, so each test begins with libraries that do not exist yet.
struct MaterialRoutes : ::testing::Test {
    TempDir dir;
    std::string builtin = dir.path() + "/builtin";
    std::string user = dir.path() + "/user-materials";
    std::unique_ptr<Program> program;
    std::unique_ptr<httplib::Client> http;

    // The projects folder is made before the program starts. Port 0 lets the system choose a free
    // port, which has to be read back before a client can be made. If no port appears, the log is
    // shown in the failure.
    void SetUp() override
    {
        const std::string root = dir.path() + "/projects";
        fs::create_directories(root);
        program = std::make_unique<Program>(
            root, dir.path() + "/backend.log",
            std::vector<std::string>{"--data-dir", root, "--port", "0"}, OMBRELIX_BACKEND_PROGRAM,
            std::vector<std::string>{"APP_MATERIALS_LIBRARY_DIR=" + builtin,
                                     "APP_USER_MATERIALS_LIBRARY_DIR=" + user});
        const int port = program->wait_for_port();
        ASSERT_GT(port, 0) << read_all(dir.path() + "/backend.log");
        http = std::make_unique<httplib::Client>("127.0.0.1", port);
        http->set_read_timeout(std::chrono::seconds(60));
    }
    // A request that got no answer becomes status -1, which no HTTP answer can have, so it fails
    // the comparison instead of being dereferenced.
    static Answer of(const httplib::Result& r)
    {
        return r ? Answer{r->status, r->body} : Answer{-1, ""};
    }
    Answer get(const std::string& path) { return of(http->Get(path)); }
    Answer post(const std::string& path, const std::string& body)
    {
        return of(http->Post(path, body, kJson));
    }
    Answer put(const std::string& path, const std::string& body)
    {
        return of(http->Put(path, body, kJson));
    }
    Answer del(const std::string& path) { return of(http->Delete(path)); }
    // Imports the paths: the names of the materials saved, and the errors
    // as "file|message".
    std::pair<std::vector<std::string>, std::vector<std::string>>
    import(const std::vector<std::string>& paths)
    {
        // The body is built as a value and then written, so that backslashes and quotes in a path
        // are escaped properly.
        kor::json::Value list = kor::json::Value::array();
        for (const std::string& p : paths)
            list.push_back(kor::json::Value(p));
        kor::json::Value body = kor::json::Value::record();
        body.set("paths", std::move(list));
        const Answer a = post("/api/materials/import", kor::json::to_string(body));
        // The request answers 200 even when some files are refused; those failures are in the
        // body's "errors" list.
        EXPECT_EQ(a.first, 200) << a.second;
        const kor::json::Value v = parse(a.second);
        std::vector<std::string> names, errors;
        // A missing list is read the same as an empty one.
        if (const auto* m = v.find("materials"))
            for (const auto& d : m->items())
                names.push_back(member(d, {"name"}));
        if (const auto* e = v.find("errors"))
            for (const auto& d : e->items())
                errors.push_back(member(d, {"file"}) + "|" + member(d, {"message"}));
        return {names, errors};
    }
};

TEST_F(MaterialRoutes, LibrariesListReadAndTheUsersMaterialsChange)
{
    // Neither library folder exists at this point, and that gives an empty list, not an error. The
    // files written next are found without a restart.
    EXPECT_EQ(get("/api/materials"), (Answer{200, "[]\n"}));
    // This file has no name, so the name comes from the file name, as does the material id; the
    // "id" inside it is ignored.
    write_file(builtin + "/Copper.json",
               R"({"sigma":5.8e7,"mu_r":1,"_meta":{"category":"metal"},"id":"x"})");
    // A conductivity given as text is left out of the summary, while the material itself is still
    // listed.
    write_file(builtin + "/Paper.json", R"({"name":"Paper","sigma":"low"})");
    // A byte order mark keeps a library file out of the list, and its detail answers 404 further
    // down. An import, in contrast, accepts such a file.
    write_file(builtin + "/Bom.json", "\xEF\xBB\xBF{\"name\":\"Bom\"}");
    write_file(builtin + "/notes.txt", "{}");
    // Holds an array where a material has to be an object, so it does not appear in the list.
    write_file(builtin + "/Array.JSON", "[1]");
    EXPECT_EQ(
        get("/api/materials").second,
        R"([{"material_id":"Copper","name":"Copper","source":"builtin","category":"metal","sigma":58000000,"mu_r":1},)"
        R"({"material_id":"Paper","name":"Paper","source":"builtin"}])"
        "\n");
    // The properties keep the number as the file spells it, 5.8e7, where the list writes 58000000.
    // The category and the file's own "id" are not among them, and the missing name has been
    // filled in.
    EXPECT_EQ(member(parse(get("/api/materials/Copper").second), {"props"}),
              R"({"mu_r":1,"name":"Copper","sigma":5.8e7})");

    // The category is trimmed, but the name is stored with its spaces. The "id" and "source" sent
    // among the properties are dropped, since the program decides both.
    const Answer made = post(
        "/api/materials",
        R"({"props":{"name":" Steel ","sigma":2e6,"id":"no","source":"x"},"category":" iron "})");
    ASSERT_EQ(made.first, 201) << made.second;
    // The id is made by the program and is also the name of the file in the user's folder, which
    // the checks below rely on.
    const std::string id = member(parse(made.second), {"material_id"});
    EXPECT_EQ(id.size(), 32u);
    // Stored files are indented by two spaces, have sorted keys and end with a newline. The number
    // keeps its spelling 2e6.
    EXPECT_EQ(read_all(user + "/" + id + ".json"),
              "{\n  \"_meta\": {\n    \"category\": \"iron\"\n  },\n  \"name\": \" Steel \",\n  "
              "\"sigma\": 2e6\n}\n");
    EXPECT_NE(get("/api/materials").second.find(R"("source":"user","category":"iron")"),
              std::string::npos);
    // An empty category removes it; the whole property set is replaced.
    const Answer updated =
        put("/api/materials/" + id, R"({"props":{"name":"Steel"},"category":""})");
    ASSERT_EQ(updated.first, 200) << updated.second;
    EXPECT_EQ(read_all(user + "/" + id + ".json"), "{\n  \"name\": \"Steel\"\n}\n");

    struct Case {
        Answer got;
        Answer want;
    };
    // The requests run in the order written while this array is filled, before any result is
    // compared. A built-in material answers 403 and an unknown one 404, for both change and
    // delete. An id containing two dots is simply not found. Null properties count as invalid
    // JSON, while a blank name has its own message.
    const Case cases[] = {
        {post("/api/materials", R"({"props":{"name":"  "}})"),
         {400, "{\"error\":\"material name is required\"}\n"}},
        {post("/api/materials", R"({"props":null})"), {400, "{\"error\":\"invalid json\"}\n"}},
        {put("/api/materials/Copper", R"({"props":{"name":"C"}})"),
         {403, "{\"error\":\"built-in materials are read-only\"}\n"}},
        {del("/api/materials/Copper"), {403, "{\"error\":\"built-in materials are read-only\"}\n"}},
        {put("/api/materials/none", R"({"props":{"name":"C"}})"),
         {404, "{\"error\":\"material not found\"}\n"}},
        {del("/api/materials/none"), {404, "{\"error\":\"material not found\"}\n"}},
        {get("/api/materials/a..Copper"), {404, "{\"error\":\"material not found\"}\n"}},
        {get("/api/materials/Bom"), {404, "{\"error\":\"material not found\"}\n"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want);
    // Deleting removes the file itself. This comes after the refusals, and the id is not used for
    // a request again.
    EXPECT_EQ(del("/api/materials/" + id), (Answer{200, "{\"deleted\":true}\n"}));
    EXPECT_FALSE(fs::exists(user + "/" + id + ".json"));
}

TEST_F(MaterialRoutes, ImportReadsJsonAndBoundedZipFilesAndExportWritesBothForms)
{
    const std::string in = dir.path() + "/in";
    // Here the category stands beside the name instead of under "_meta", and the byte order mark
    // must not prevent the reading.
    write_file(in + "/one.json", "\xEF\xBB\xBF"
                                 R"({"name":"Bom","category":"c1"})");
    // Two accepted shapes in one array. Ferrite has a property list: "mur" becomes mu_r, the text
    // " 1000 " becomes a number, "note" is kept and "extra" is dropped. Air is wrapped in "props",
    // with its category under "_meta"; its "library_id" is not kept.
    write_file(
        in + "/list.json",
        R"([{"name":"Ferrite","note":"soft","extra":1,"properties":[{"name":"mur","type":"Isotropic","value":" 1000 "},)"
        R"({"name":"sigma","type":"Isotropic","value":0.1}]},{"props":{"name":"Air","library_id":"x","_meta":{"category":"gas"}}}])");
    write_file(in + "/empty.json", "[]");
    write_file(in + "/bad-type.json",
               R"({"name":"X","properties":[{"name":"E","type":"Anisotropic","value":1}]})");
    write_file(in + "/notes.txt", "{}");
    // An index is not a material, so this archive counts as having none and gives an error for the
    // archive as a whole.
    write_zip(in + "/index-only.zip", {{"index.json", "{}"}});
    // The folder entry, the index in capitals and the text file are passed over silently. The
    // entry that climbs out of its folder and the one of 16777217 bytes, one more than 16 MiB,
    // each give an error, and Zinc is still imported. The run of spaces compresses very well, so
    // it is the unpacked size that is bounded.
    write_zip(in + "/mixed.zip", {{"materials/", ""},
                                  {"INDEX.JSON", "{}"},
                                  {"materials/a.json", R"({"name":"Zinc"})"},
                                  {"../escape.json", R"({"name":"Out"})"},
                                  {"materials/huge.json", std::string(16 * 1024 * 1024 + 1, ' ')},
                                  {"materials/b.txt", "x"}});
    std::vector<std::pair<std::string, std::string>> many;
    // The loop includes 10000 and so makes 10001 entries, one more than the bound.
    for (int i = 0; i <= 10000; ++i)
        many.push_back({"m" + std::to_string(i) + ".json", R"({"name":"M"})"});
    write_zip(in + "/many.zip", many);

    const auto [names, errors] =
        import({in + "/one.json", in + "/list.json", in + "/empty.json", in + "/bad-type.json",
                in + "/notes.txt", in + "/index-only.zip", in + "/mixed.zip", in + "/many.zip",
                in + "/missing.json"});
    // Materials come in the order of the paths, and within a file in its own order. No "M"
    // appears, so an archive with too many entries is refused whole and not cut off at the bound.
    EXPECT_EQ(names, (std::vector<std::string>{"Bom", "Ferrite", "Air", "Zinc"}));
    // Nine paths give eight errors: two files are imported without any, and mixed.zip gives two.
    // An ASSERT is needed because the lines below index into the list.
    ASSERT_EQ(errors.size(), 8u);
    EXPECT_EQ(errors[0], in + "/empty.json|no materials found");
    EXPECT_EQ(errors[1],
              in + "/bad-type.json|unsupported property type \"Anisotropic\" for YoungsModulus");
    EXPECT_EQ(errors[2], in + "/notes.txt|choose a JSON or ZIP file");
    EXPECT_EQ(errors[3], in + "/index-only.zip|no material JSON files found");
    // An error about one entry names the archive and then the entry, whereas an error about the
    // archive itself has just the path.
    EXPECT_EQ(errors[4], in + "/mixed.zip: ../escape.json|archive entry leaves its folder");
    EXPECT_EQ(errors[5],
              in + "/mixed.zip: materials/huge.json|archive entry is larger than 16 MiB");
    EXPECT_EQ(errors[6], in + "/many.zip|archive has more than 10000 entries");
    // Just the beginning is compared, which leaves the wording of the reason for a missing file
    // open.
    EXPECT_EQ(errors[7].rfind(in + "/missing.json|", 0), 0u) << errors[7];

    const kor::json::Value listed = parse(get("/api/materials").second);
    // Ids are new on each run, so they are looked up by name. A name that is not listed would give
    // an empty id here, and the request would go to a path without one.
    std::map<std::string, std::string> ids;
    for (const auto& m : listed.items())
        ids[member(m, {"name"})] = member(m, {"material_id"});
    // Shows the names and numbers after conversion, with the unknown member "extra" gone.
    EXPECT_EQ(member(parse(get("/api/materials/" + ids["Ferrite"]).second), {"props"}),
              R"({"mu_r":1000,"name":"Ferrite","note":"soft","sigma":0.1})");
    EXPECT_EQ(member(parse(get("/api/materials/" + ids["Air"]).second), {"category"}), "gas");
    EXPECT_EQ(member(parse(get("/api/materials/" + ids["Bom"]).second), {"category"}), "c1");

    // Export: two to a ZIP (read back by an import), one to a bare object.
    const std::string out = dir.path() + "/out/set.ZIP";
    // The "out" folder does not exist yet, so the export has to create it. The ending ".ZIP" is
    // recognised in capitals.
    EXPECT_EQ(post("/api/materials/export", R"({"path":")" + out + R"(","material_ids":[")" +
                                                ids["Air"] + R"(",")" + ids["Ferrite"] + "\"]}"),
              (Answer{200, R"({"count":2,"path":")" + out + "\"}\n"}));
    // Entries are numbered from 001 in the order of the requested ids, so names that are alike or
    // unsuitable for files cannot clash.
    EXPECT_EQ(zip_names(out), (std::vector<std::string>{"materials/material-001.json",
                                                        "materials/material-002.json"}));
    // The order Air, Ferrite is that of the export request, which shows that the numbering
    // survives the way back.
    const auto again = import({out});
    EXPECT_EQ(again.first, (std::vector<std::string>{"Air", "Ferrite"}));
    EXPECT_TRUE(again.second.empty());
    const std::string single = dir.path() + "/out/air.json";
    EXPECT_EQ(post("/api/materials/export",
                   R"({"path":")" + single + R"(","material_ids":[")" + ids["Air"] + "\"]}")
                  .first,
              200);
    // The file holds the object itself, not an array of one, and the category goes with it. Unlike
    // the files in the user's library, it has no newline at the end.
    EXPECT_EQ(read_all(single),
              "{\n  \"_meta\": {\n    \"category\": \"gas\"\n  },\n  \"name\": \"Air\"\n}");
    // One unknown id refuses the export, and the message names it.
    EXPECT_EQ(
        post("/api/materials/export", R"({"path":")" + single + R"(","material_ids":["nope"]})"),
        (Answer{404, "{\"error\":\"material not found: nope\"}\n"}));
    // The id "a" does not exist either, yet the answer is about the file type: the path's ending
    // is checked before the materials are looked up.
    EXPECT_EQ(post("/api/materials/export", R"({"path":"x.txt","material_ids":["a"]})"),
              (Answer{400, "{\"error\":\"choose a JSON or ZIP file\"}\n"}));
    EXPECT_EQ(post("/api/materials/export", R"({"path":"x.json","material_ids":[]})"),
              (Answer{400, "{\"error\":\"select materials to export\"}\n"}));
    // An empty list of paths is an error of the request and answers 400, while a path that cannot
    // be read answers 200 with an entry in "errors".
    EXPECT_EQ(post("/api/materials/import", R"({"paths":[]})"),
              (Answer{400, "{\"error\":\"material file paths are required\"}\n"}));
}

} // namespace

// Without a materials setting the program lists the system library shipped
// beside it: the common materials of the field, read-only, with physical
// B-H curves for the electrical steels.
TEST(SystemMaterials, ABackendWithoutASettingListsTheShippedLibrary)
{
    TempDir dir;
    const std::string root = dir.path() + "/projects";
    fs::create_directories(root);
    // No runtime assets root named: the program as started by hand.
    Program program(
        root, dir.path() + "/backend.log", {"--data-dir", root, "--port", "0"},
        OMBRELIX_BACKEND_PROGRAM,
        {"APP_RUNTIME_ASSETS_ROOT=", "APP_USER_MATERIALS_LIBRARY_DIR=" + dir.path() + "/user"});
    const int port = program.wait_for_port();
    ASSERT_GT(port, 0) << read_all(dir.path() + "/backend.log");
    httplib::Client http("127.0.0.1", port);
    http.set_read_timeout(std::chrono::seconds(60));

    const auto list = http.Get("/api/materials");
    // A result without a response must not be dereferenced, so this check has to stop the test
    // before the status is read.
    ASSERT_TRUE(list);
    ASSERT_EQ(list->status, 200) << list->body;
    std::map<std::string, std::string> categories;
    const kor::json::Value listed = parse(list->body);
    for (const kor::json::Value& m : listed.items()) {
        EXPECT_EQ(member(m, {"source"}), "builtin");
        categories[member(m, {"material_id"})] = member(m, {"category"});
    }
    // The whole map is compared, so adding, removing or recategorising a shipped material means
    // changing this table too.
    const std::map<std::string, std::string> expected = {
        {"air", "ambient"},
        {"aluminium", "conductor"},
        {"copper", "conductor"},
        {"electrical-steel-m250-35a", "magnetic"},
        {"electrical-steel-m400-50a", "magnetic"},
        {"epoxy-resin", "insulator"},
        {"ferrite-mnzn", "magnetic"},
        {"magnet-ndfeb", "magnet"},
        {"magnet-smco", "magnet"},
        {"polyimide-film", "insulator"},
        {"water", "ambient"},
    };
    EXPECT_EQ(categories, expected);

    const auto copper = http.Get("/api/materials/copper");
    ASSERT_TRUE(copper);
    // This is read from the top level of the detail, where the number is written out in full, and
    // not from the "props" below it.
    EXPECT_EQ(member(parse(copper->body), {"sigma"}), "58000000");
    const auto edit = http.Put("/api/materials/copper", R"({"props":{"name":"x"}})", kJson);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->status, 403);

    // Each steel's curve: B rises with H, its slope falls once past the
    // knee, and at the strongest fields it nears that of vacuum (mu_0).
    constexpr double kMu0 = 4e-7 * 3.14159265358979;
    for (const char* id : {"electrical-steel-m250-35a", "electrical-steel-m400-50a"}) {
        SCOPED_TRACE(id);
        const auto got = http.Get(std::string("/api/materials/") + id);
        ASSERT_TRUE(got);
        const kor::json::Value detail = parse(got->body);
        const kor::json::Value* curve = detail.find("props")->find("mu_r")->find("bh_curve");
        ASSERT_NE(curve, nullptr);
        const auto& h = curve->find("H")->items();
        const auto& b = curve->find("B")->items();
        ASSERT_EQ(h.size(), b.size());
        // The curve states its own number of points, which must agree with the length of both
        // arrays.
        ASSERT_EQ(kor::json::to_string(*curve->find("num")), std::to_string(h.size()));
        // One slope for each pair of neighbouring points, so n points give n - 1 slopes, and
        // slope[i] lies between points i and i + 1.
        std::vector<double> slope;
        for (std::size_t i = 1; i < h.size(); ++i) {
            const double dh = *h[i].as_double() - *h[i - 1].as_double();
            const double db = *b[i].as_double() - *b[i - 1].as_double();
            // A strictly rising H also keeps the division below from dividing by zero.
            ASSERT_GT(dh, 0);
            ASSERT_GT(db, 0);
            slope.push_back(db / dh);
        }
        // The first comparison is slope[4] with slope[3]. The first four segments are left free,
        // since the curve of a steel may steepen at weak fields before it bends over.
        for (std::size_t i = 4; i < slope.size(); ++i)
            EXPECT_LT(slope[i], slope[i - 1]) << "segment " << i;
        // The last slope must lie between one and two times that of vacuum: at or below mu_0 would
        // be unphysical for a steel, and twice that would mean the curve stops before saturation.
        EXPECT_GT(slope.back(), kMu0);
        EXPECT_LT(slope.back(), 2 * kMu0);
        EXPECT_NEAR(*b.back().as_double(), 2.1, 0.1); // saturation of silicon steel
    }

    // A setting still names another library in its place.
    write_file(dir.path() + "/mine/felt.json", R"({"name":"Felt"})");
    // The first program is still in scope, and both ask for port 0, so each gets a port of its
    // own. The library folder is given here as an argument, not through the environment.
    Program named(
        root, dir.path() + "/named.log",
        {"--data-dir", root, "--port", "0", "--materials-library-dir", dir.path() + "/mine"},
        OMBRELIX_BACKEND_PROGRAM,
        {"APP_RUNTIME_ASSETS_ROOT=", "APP_USER_MATERIALS_LIBRARY_DIR=" + dir.path() + "/user"});
    const int namedPort = named.wait_for_port();
    ASSERT_GT(namedPort, 0) << read_all(dir.path() + "/named.log");
    const auto only = httplib::Client("127.0.0.1", namedPort).Get("/api/materials");
    ASSERT_TRUE(only);
    // Felt stands alone in the list, so the named library replaces the shipped one and is not
    // added to it.
    EXPECT_EQ(only->body, R"([{"material_id":"felt","name":"Felt","source":"builtin"}])"
                          "\n");
}
