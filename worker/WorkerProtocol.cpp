/*
 * Writes protocol lines and stage events as one line each, flushed at once so that a reader sees
 * them without delay. Once standard output is reserved, they go to a private copy of it, and
 * whatever else prints to standard output lands on standard error.
 */
#include "WorkerProtocol.h"

#include <cstdio>
#include <iostream>

#include <string>
#include <unistd.h>

#include <Standard_Version.hxx>

namespace formwright {

namespace {
// While null, both writers fall back to stdout.
std::FILE* eventStream = nullptr;
}

void reserveStandardOutputForEvents()
{
    if (eventStream)
        return;
    // Text still buffered must leave before the descriptors change, or it would come out on
    // standard error.
    std::fflush(stdout);
    std::cout.flush();
    const int events = ::dup(STDOUT_FILENO);
    if (events < 0)
        return;
    std::FILE* stream = ::fdopen(events, "w");
    if (!stream) {
        ::close(events);
        return;
    }
    // On failure descriptor 1 is unchanged and eventStream stays null, so events still reach
    // stdout.
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::fclose(stream);
        return;
    }
    eventStream = stream;
}

std::string_view kernelVersion()
{
    return OCC_VERSION_COMPLETE;
}

void writeProtocolLine(std::string_view line)
{
    std::FILE* out = eventStream ? eventStream : stdout;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
}

void emitStageEvent(std::string_view stage, std::string_view status, double durationMs,
                    const DetailsWriter& details)
{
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
    std::FILE* out = eventStream ? eventStream : stdout;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
}

} // namespace formwright
