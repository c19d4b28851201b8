// The solver launch input on small workspaces: the launch words, the
// refusals with their texts, and copies that never write through a link.
#include "SolverLaunchInput.h"

#include "JsonText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace kor::preprocess;
namespace fs = std::filesystem;

namespace {

// A temporary folder with an input/ subfolder. It is removed with its contents when the object
// goes out of scope, also when an ASSERT leaves the test early.
struct Workspace {
    std::string dir;
    Workspace()
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer; dir is
        // taken from its result.
        std::string t = (fs::temp_directory_path() / "kor-launch-XXXXXX").string();
        dir = ::mkdtemp(t.data());
        fs::create_directories(dir + "/input");
    }
    // remove_all deletes a symbolic link itself and does not follow it, so links made by a test do
    // no harm.
    ~Workspace() { fs::remove_all(dir); }
    void write(const std::string& rel, const std::string& bytes) const
    {
        fs::create_directories(fs::path(dir + "/" + rel).parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the code under test sees all bytes.
        std::ofstream(dir + "/" + rel, std::ios::binary) << bytes;
    }
    // A file that cannot be opened reads as an empty string, so a missing copy shows up as a
    // mismatch in the comparison.
    std::string read(const std::string& rel) const
    {
        std::ifstream in(dir + "/" + rel, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// Keeps only the value and drops a parse error, so it suits texts known to be valid JSON.
kor::json::Value doc(const std::string& text)
{
    return kor::json::parse(text).value;
}

} // namespace

TEST(SolverLaunchInput, LaunchParams)
{
    struct Case {
        const char* input;
        const char* problem;
        const char* dimension;
        const char* error;
    };
    // Text values are trimmed before use: " es " gives "es", and " 2x " is refused with the
    // trimmed "2x" in the message. The row with a numeric 2 gives "3d" because only a string is
    // read as a dimension.
    const Case cases[] = {
        {R"({"ProblemType":" es ","Dimension":"2"})", "es", "2d", ""},
        {R"({"ProblemType":"ms"})", "ms", "3d", ""},
        {R"({"ProblemType":"ms","Dimension":""})", "ms", "3d", ""},
        {R"({"ProblemType":"ms","Dimension":" 3 "})", "ms", "3d", ""},
        {R"({"ProblemType":"ms","Dimension":2})", "ms", "3d", ""},
        {R"({"ProblemType":"ms","Dimension":" 2x "})", "", "",
         R"(unsupported Dimension "2x" in params)"},
        {R"({"ProblemType":7,"Dimension":"2"})", "", "", "missing ProblemType in params"},
        {R"({"Dimension":"2"})", "", "", "missing ProblemType in params"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const auto r = ReadSolverLaunchParams(doc(c.input));
        EXPECT_EQ(r.err.text(), c.error);
        EXPECT_EQ(r.value.first, c.problem);
        EXPECT_EQ(r.value.second, c.dimension);
    }
}

TEST(SolverLaunchInput, CopiesInputAndMeshUnderThePrefix)
{
    Workspace w;
    // The input name is in upper case and the mesh name has a leading and a trailing blank; the
    // copies must still get the fixed name and the lower-cased extension.
    w.write("input/KOR.JSON", R"({"ProblemType":"es","Dimension":"2"})");
    w.write("input/mesh_manifest.json", R"({"active_mesh_file":" plates.PRBMSH ","other":1})");
    w.write("input/plates.PRBMSH", "mesh bytes");
    const auto r = PrepareSolverLaunchInput(w.dir, doc(w.read("input/KOR.JSON")));
    ASSERT_FALSE(r.err) << r.err.text();
    EXPECT_EQ(r.value.Dimension, "2d");
    EXPECT_EQ(r.value.MeshPrefix, "output/Kor");
    EXPECT_EQ(r.value.ProblemType, "es");
    EXPECT_EQ(w.read("output/Kor.json"), R"({"ProblemType":"es","Dimension":"2"})");
    EXPECT_EQ(w.read("output/Kor.prbmsh"), "mesh bytes");
}

TEST(SolverLaunchInput, Refusals)
{
    struct Case {
        const char* name;
        const char* manifest; // nullptr: no manifest
        const char* meshFile; // file put into input/, nullptr: none
        const char* error;
        // Whether output/Kor.json exists after the refusal. It is true in each row because these
        // refusals all come after that copy.
        bool inputCopied;
    };
    // The rows follow the order of the checks: no name, a name with refused characters, a name
    // absent in that letter case, then an extension that cannot be launched. In the backslash row
    // the JSON escape stands for one backslash, which the quoted message doubles again.
    const Case cases[] = {
        {"no manifest", nullptr, nullptr, "no active mesh found; generate or upload a mesh first",
         true},
        {"empty name", R"({"active_mesh_file":""})", nullptr,
         "no active mesh found; generate or upload a mesh first", true},
        {"dot", R"({"active_mesh_file":"."})", nullptr,
         "no active mesh found; generate or upload a mesh first", true},
        {"space", R"({"active_mesh_file":"a b.prbmsh"})", nullptr,
         R"(unsafe active mesh file "a b.prbmsh")", true},
        {"slash", R"({"active_mesh_file":"../x.prbmsh"})", nullptr,
         R"(unsafe active mesh file "../x.prbmsh")", true},
        {"backslash", R"({"active_mesh_file":"a\\b.prbmsh"})", nullptr,
         R"(unsafe active mesh file "a\\b.prbmsh")", true},
        {"case differs", R"({"active_mesh_file":"Mesh.prbmsh"})", "mesh.prbmsh",
         "active mesh file Mesh.prbmsh not found in input", true},
        {"msh2", R"({"active_mesh_file":"m.msh"})", "m.msh",
         "active mesh m.msh is an intermediate msh2 file; generate/select .prbmsh first", true},
        {"derived view", R"({"active_mesh_file":"mesh_result.vtk"})", "mesh_result.vtk",
         "active mesh mesh_result.vtk has unsupported extension", true},
        {"preview", R"({"active_mesh_file":"a_preview.vtk"})", "a_preview.vtk",
         "active mesh a_preview.vtk has unsupported extension", true},
        {"bad manifest", "[1]", nullptr, "decode mesh manifest: not a JSON object", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new workspace for each row, so no mesh or manifest of an earlier row can affect the
        // result.
        Workspace w;
        w.write("input/Kor.json", R"({"ProblemType":"es","Dimension":"2"})");
        if (c.manifest)
            w.write("input/mesh_manifest.json", c.manifest);
        if (c.meshFile)
            w.write(std::string("input/") + c.meshFile, "m");
        const auto r =
            PrepareSolverLaunchInput(w.dir, doc(R"({"ProblemType":"es","Dimension":"2"})"));
        EXPECT_EQ(r.err.text(), c.error);
        EXPECT_EQ(fs::exists(w.dir + "/output/Kor.json"), c.inputCopied);
    }
    Workspace w;
    // A folder called Kor.json must not pass as the input file.
    fs::create_directories(w.dir + "/input/Kor.json");
    EXPECT_EQ(PrepareSolverLaunchInput(w.dir, doc(R"({"ProblemType":"es"})")).err.text(),
              "missing input/Kor.json");
}

TEST(SolverLaunchInput, SafeFileNames)
{
    // The last two names need the UTF-8 decoding and the C.UTF-8 character classes; a plain ASCII
    // test would refuse them.
    for (const char* ok : {"mesh.prbmsh", "Mesh_1-a.UNV", "网格.prbmsh", "ü.vtk"})
        EXPECT_TRUE(isSafeFileName(ok)) << ok;
    // The last name begins with a byte that cannot start a UTF-8 sequence, so it decodes to U+FFFD
    // and is refused.
    for (const char* bad :
         {"", ".", "..", "a b", "a+b", "a(1)", "a/b", "a\\b", "c:x", "\xff.prbmsh"})
        EXPECT_FALSE(isSafeFileName(bad)) << bad;
}

TEST(SolverLaunchInput, CopyReplacesAHardLinkedTargetAndRefusesLinks)
{
    Workspace w;
    w.write("blob", "stored");
    w.write("src", "new bytes");
    fs::create_directories(w.dir + "/out");
    // Both names now share one inode, so writing into the target in place would change the blob as
    // well.
    ASSERT_EQ(::link((w.dir + "/blob").c_str(), (w.dir + "/out/target").c_str()), 0);
    // An Error is true when it holds a failure, so ASSERT_FALSE means the copy succeeded.
    ASSERT_FALSE(copyFile(w.dir + "/src", w.dir + "/out/target"));
    EXPECT_EQ(w.read("out/target"), "new bytes");
    EXPECT_EQ(w.read("blob"), "stored") << "the hard-linked blob was written through";

    fs::create_symlink(w.dir + "/blob", w.dir + "/link");
    // The link leads to a regular file, so this fails because of the link itself and not because
    // of what it points to.
    EXPECT_TRUE(copyFile(w.dir + "/link", w.dir + "/out/fromlink"));
    ASSERT_EQ(::mkfifo((w.dir + "/fifo").c_str(), 0600), 0);
    // No writer ever opens the FIFO; a blocking open would hang the test here.
    EXPECT_TRUE(copyFile(w.dir + "/fifo", w.dir + "/out/fromfifo"))
        << "a FIFO must not block or copy";
    EXPECT_FALSE(fs::exists(w.dir + "/out/fromlink"));
}
