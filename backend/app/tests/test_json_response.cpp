// JSON answers, ids and the preview-cache names.
#include "JsonResponse.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kor::app;

TEST(WriteJSON, StatusHeaderSortedKeysAndNewline)
{
    HttpResponse res;
    // Set in another letter case and with another type, to show that the writer replaces the
    // header instead of adding a second one.
    res.set_header("content-type", "text/html");
    kor::json::Value v = kor::json::Value::map();
    v.set("b", 2);
    v.set("a", "<b&");
    writeJSON(res, 201, v);
    EXPECT_EQ(res.status, 201);
    EXPECT_EQ(res.header("Content-Type"), "application/json");
    EXPECT_EQ(res.headers.size(), 1u);
    EXPECT_EQ(res.body, "{\"a\":\"\\u003cb\\u0026\",\"b\":2}\n");
}

TEST(WriteJSON, UnwritableValueKeepsWhatWasWritten)
{
    HttpResponse res;
    // A record keeps the order of insertion, so "ok" is written before the NaN, which JSON cannot
    // express. Writing stops there: the body ends after the key and the status stays as given.
    kor::json::Value v = kor::json::Value::record();
    v.set("ok", 1);
    v.set("bad", std::nan(""));
    writeJSON(res, 200, v);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "{\"ok\":1,\"bad\":");
}

TEST(PreviewNames, ExtensionRules)
{
    // Just the last extension counts, in any letter case, so "archive.vtk.zip" is no source. A dot
    // in a folder name is not an extension.
    const std::pair<const char*, bool> sources[] = {
        {"result.VTU", true},       {"mesh.vtk", true}, {"mesh.vtp", false},
        {"archive.vtk.zip", false}, {"noext", false},   {"dir.vtk/file", false},
        {"dir\\a.vtu", true}};
    for (const auto& [name, expected] : sources)
        EXPECT_EQ(isVTKPreviewSource(name), expected) << name;
    // The last extension is replaced and earlier ones stay, as in "model.tar.vtp". A name without
    // one gains it, a trailing dot is not doubled, and the folder part is left as it is.
    const std::pair<const char*, const char*> names[] = {{"mesh_result.vtk", "mesh_result.vtp"},
                                                         {"model.tar.vtu", "model.tar.vtp"},
                                                         {"surface", "surface.vtp"},
                                                         {"x.", "x.vtp"},
                                                         {"out\\mesh.vtu", "out\\mesh.vtp"},
                                                         {"dir.d/file", "dir.d/file.vtp"}};
    for (const auto& [name, expected] : names)
        EXPECT_EQ(cachePreviewDownloadName(name), expected) << name;
}

TEST(NewID, DistinctLowerHex)
{
    const std::string a = newID();
    const std::string b = newID();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.size(), 32u);
    // Checks that no character lies outside the lower-case hexadecimal digits; with the length of
    // 32 this fixes the form of an id.
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}
