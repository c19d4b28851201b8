// Diagnostics and their JSON form.
#include "Diagnostic.h"

namespace kor::solverinput {

// The path key is left out when there is no path, so readers must treat it as optional. The other
// three keys are written in every case.
json::Value Diagnostic::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("severity", Severity);
    v.set("code", Code);
    if (!Path.empty())
        v.set("path", Path);
    v.set("message", Message);
    return v;
}

Diagnostic errorDiagnostic(std::string code, std::string path, std::string message)
{
    return {kSeverityError, std::move(code), std::move(path), std::move(message)};
}

// Warnings do not count, so a list holding only warnings, or an empty one, lets the compile go on.
bool hasError(const std::vector<Diagnostic>& diagnostics)
{
    for (const Diagnostic& d : diagnostics)
        if (d.Severity == kSeverityError)
            return true;
    return false;
}

json::Value diagnosticsJSON(const std::vector<Diagnostic>& diagnostics)
{
    json::Value list = json::Value::array();
    for (const Diagnostic& d : diagnostics)
        list.push_back(d.toJSON());
    return list;
}

} // namespace kor::solverinput
