// A whole compile of an authoring snapshot with a mesh binding
// ({"params": ..., "result_control": ..., "binding": ..., "force": bool}):
// either the three documents or an error, never a crash or a hang; a
// successful compile of the same request twice gives the same bytes.
#include "Compile.h"

#include "JsonText.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kor;
    auto doc = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (doc.err || !doc.value.is_object())
        return 0;
    solverinput::CompileRequest request;
    const json::Value* params = doc.value.find("params");
    if (!params || !params->is_object())
        return 0;
    request.Snapshot.Params = *params;
    if (const json::Value* rc = doc.value.find("result_control"))
        request.Snapshot.ResultControlJSON = json::to_string(*rc);
    if (const json::Value* binding = doc.value.find("binding")) {
        auto decoded = solverinput::decodeMeshBinding(*binding);
        if (decoded.err)
            return 0;
        request.MeshBinding = std::move(decoded.value);
    }
    if (const json::Value* force = doc.value.find("force"); force && force->is_bool())
        request.Force = force->as_bool();
    auto first = solverinput::Compile(request);
    if (first.err)
        return 0;
    auto second = solverinput::Compile(request);
    if (second.err || second.value.SolverInput != first.value.SolverInput ||
        json::to_string(second.value.Manifest.toJSON()) !=
            json::to_string(first.value.Manifest.toJSON()))
        std::abort();
    return 0;
}
