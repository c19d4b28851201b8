#include "WorkerProtocol.h"

#include <cstdio>
#include <string>

#include <Standard_Version.hxx>

namespace formwright {

std::string_view kernelVersion() { return OCC_VERSION_COMPLETE; }

void emitStageEvent(std::string_view stage, std::string_view status, double durationMs, const DetailsWriter& details) {
    JsonWriter writer("stage event");
    writer.startObject();
    writer.key("stage");
    writer.string(stage);
    writer.key("status");
    writer.string(status);
    writer.key("duration_ms");
    writer.number(durationMs);
    if (details) {
        writer.key("details");
        writer.startObject();
        details(writer);
        writer.endObject();
    }
    writer.endObject();
    std::string line(writer.text());
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace formwright
