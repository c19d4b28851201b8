// The answer to an authoring save whose params document does not decode:
// 400 with the decoder's diagnostic, the same form a refused run has.
#pragma once

#include "Diagnostic.h"
#include "HttpTypes.h"
#include "JsonResponse.h"

#include <vector>

namespace kor::app::detail {

inline constexpr const char* kInvalidAuthoringDocument = "invalid authoring document";

inline void writeAuthoringRefusal(HttpResponse& res,
                                  const std::vector<solverinput::Diagnostic>& diagnostics)
{
    json::Value body = json::Value::record();
    body.set("error", kInvalidAuthoringDocument);
    body.set("diagnostics", solverinput::diagnosticsJSON(diagnostics));
    writeJSON(res, 400, body);
}

} // namespace kor::app::detail
