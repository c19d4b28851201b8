// JSON forms of the small store records: project file entries and storage
// usage.
#include "ProjectFile.h"
#include "StorageUsage.h"

namespace kor::app {

json::Value ProjectFile::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("name", Name);
    v.set("size", static_cast<long long>(Size));
    if (!Version.empty())
        v.set("version", Version);
    if (!ConversionStatus.empty())
        v.set("conversion_status", ConversionStatus);
    if (!ConversionError.empty())
        v.set("conversion_error", ConversionError);
    return v;
}

json::Value StorageSection::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("bytes", static_cast<long long>(Bytes));
    v.set("files", static_cast<long long>(Files));
    return v;
}

json::Value StorageUsage::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("root_path", RootPath);
    v.set("project_count", static_cast<long long>(ProjectCount));
    v.set("job_count", static_cast<long long>(JobCount));
    v.set("projects", Projects.toJSON());
    v.set("jobs", Jobs.toJSON());
    v.set("blobs", Blobs.toJSON());
    v.set("cache", Cache.toJSON());
    return v;
}

json::Value CacheClearResult::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("cleared_bytes", static_cast<long long>(ClearedBytes));
    v.set("cleared_files", static_cast<long long>(ClearedFiles));
    v.set("usage", Usage.toJSON());
    return v;
}

} // namespace kor::app
