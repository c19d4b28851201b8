// Fixtures of the CAD assembly module's tests: a projects root with its
// cache, adapters whose behaviour a test sets, and the documents of a
// two-level assembly: the root "asm" places the sub-assembly "sub" twice
// (occurrences "o1" and "o/2"), and "sub" places the part "D 1" once
// (occurrence "p"). The part has body 3 with faces 7 and 10.
#pragma once

#include "CadAssembly.h"
#include "JsonText.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>

namespace kor::cadassembly::fixture {

inline std::string makeTempFolder(const char* prefix)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
    return ::mkdtemp(templ.data()) ? templ : std::string();
}

inline void writeText(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline json::Value parsed(const std::string& text)
{
    return json::parse(text).value;
}

// The assembly manifest (formwright's form) of the two-level fixture; the
// part's body 3 is a unit cube at the origin, its faces 7 (x = 0) and 10 (x = 1).
inline std::string twoLevelAssembly(const std::string& rootName = "Fixture")
{
    return R"({"format":"ombrelix-cad-assembly-v1","rootDefinitionId":"asm","units":{"length":"mm"},
"definitions":{
 "asm":{"definitionId":"asm","name":")" +
           rootName + R"(","children":[
   {"occurrenceId":"o1","definitionId":"sub","name":"","localMatrix3x4":[1,0,0,0, 0,1,0,0, 0,0,1,0]},
   {"occurrenceId":"o/2","definitionId":"sub","name":"Right","localMatrix3x4":[1,0,0,10, 0,1,0,0, 0,0,1,0]}],
   "bodies":[],"faces":[]},
 "sub":{"definitionId":"sub","name":"Sub","children":[
   {"occurrenceId":"p","definitionId":"D 1","name":"","localMatrix3x4":[1,0,0,0, 0,1,0,0, 0,0,1,0]}],
   "bodies":[],"faces":[]},
 "D 1":{"definitionId":"D 1","name":"Part","children":[],
   "bodies":[{"bodyId":3,"kind":"solid","faceIds":[7,10],"localBounds":[0,0,0,1,1,1],"centroidMm":[0.5,0.5,0.5],
              "volumeMm3":1}],
   "faces":[{"faceId":7,"curveIds":[1],"localBounds":[0,0,0,0,1,1],"centroidMm":[0,0.5,0.5],"areaMm2":1},
            {"faceId":10,"curveIds":[1],"localBounds":[1,0,0,1,1,1],"centroidMm":[1,0.5,0.5],"areaMm2":1}],
   "curves":[{"curveId":1,"pointIds":[1,2],"localBounds":[0,0,0,0,0,1],"centroidMm":[0,0,0.5],"lengthMm":1}],
   "points":[{"pointId":1,"position":[0,0,0]},{"pointId":2,"position":[0,0,1]}]}}})";
}

inline const char* kLeftBody = "body-instance:o1/p/definition:D%201/body:3";
inline const char* kRightBody = "body-instance:o%2F2/p/definition:D%201/body:3";

// A source resolver that answers with the source a test sets.
class FakeResolver : public SourceResolver {
public:
    Source source;
    Error err;
    Result<Source> Resolve(const Context&, const GenerationRef& ref) override
    {
        if (err)
            return {{}, err};
        Source s = source;
        s.Geometry.SimulationID = ref.SimulationID;
        return {s, Error()};
    }
};

class FakeExtractor : public Extractor {
public:
    std::function<Result<Extraction>(const Context&, const ExtractionRequest&)> extract;
    int calls = 0;
    std::mutex mu;
    Result<Extraction> Extract(const Context& ctx, const ExtractionRequest& request) override
    {
        {
            std::lock_guard lock(mu);
            ++calls;
        }
        return extract(ctx, request);
    }
};

class FakeLinker : public Linker {
public:
    std::function<Result<std::string>(const Context&, const Source&, const std::string&)> build;
    Result<std::string> Build(const Context& ctx, const Source& s,
                              const std::string& assemblyPath) override
    {
        return build ? build(ctx, s, assemblyPath)
                     : Result<std::string>{{}, Error::make("no linker in this test")};
    }
};

inline Source fixtureSource(const std::string& root)
{
    Source s;
    s.Geometry = {"", "p1", "item1", "g-000001"};
    s.Path = root + "/source.step";
    s.DisplayName = "Model.step";
    s.SHA256 = std::string(64, 'c');
    return s;
}

} // namespace kor::cadassembly::fixture
