// Fuzz target: formwright's request reader on arbitrary bytes. A refusal is
// a std::exception with its message; an accepted request holds well-formed
// UTF-8 texts and positive finite deflections. Anything else is a finding.
#include "ImportRequest.h"
#include "scratch_file.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = fuzz_support::scratch_path("fuzz_formwright_request");
    if (!fuzz_support::write_scratch(path, data, size))
        return 0;
    formwright::WorkerRequest request;
    try {
        request = formwright::loadImportRequest(path);
    } catch (const std::exception& e) {
        if (e.what()[0] == '\0')
            std::abort(); // every refusal names its cause
        return 0;
    }
    if (!(request.linearDeflection > 0) || !std::isfinite(request.linearDeflection) ||
        !(request.angularDeflectionRad > 0) || !std::isfinite(request.angularDeflectionRad))
        std::abort();
    for (const std::string* text :
         {&request.taskId, &request.displayName, &request.cadFormat, &request.projectId,
          &request.preset, &request.assemblyArtifactId, &request.displayArtifactId})
        if (!formwright::isWellFormedUtf8(*text))
            std::abort();
    return 0;
}
