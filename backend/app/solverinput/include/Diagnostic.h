// One problem reported by the solver input compiler and the mesh binding
// checks: severity ("error" or "warning"), dotted code, path in the
// authored document (left out when empty) and an English message.
#pragma once

#include "JsonValue.h"

#include <string>
#include <vector>

namespace kor::solverinput {

inline constexpr const char* kSeverityError = "error";
inline constexpr const char* kSeverityWarning = "warning";

struct Diagnostic {
    std::string Severity;
    std::string Code;
    std::string Path;
    std::string Message;

    json::Value toJSON() const;
    bool operator==(const Diagnostic&) const = default;
};

Diagnostic errorDiagnostic(std::string code, std::string path, std::string message);
// True when one diagnostic has the severity "error" exactly.
bool hasError(const std::vector<Diagnostic>& diagnostics);
json::Value diagnosticsJSON(const std::vector<Diagnostic>& diagnostics);

} // namespace kor::solverinput
