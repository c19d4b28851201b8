// The selection catalog's reading and written form: a table of documents
// and what they read as, and the exact bytes of the written form.
#include "SelectionCatalog.h"

#include <gtest/gtest.h>

using namespace kor::solverinput;

TEST(SelectionCatalog, DocumentsAndWhatTheyReadAs)
{
    // Each row gives a document with the schema version and item count it must read as. A field
    // that is absent, or a document that is just null, reads as 0 and no items.
    const struct {
        const char* name;
        std::string doc;
        std::int64_t schema;
        std::size_t items;
    } readable[] = {
        {"plain",
         R"({"schema_version":1,"geometry_generation_id":"g-000001","model_dimension":2,"items":[]})",
         1, 0},
        {"byte-order mark", "\xEF\xBB\xBF{\"schema_version\":4}", 4, 0},
        {"null", "null", 0, 0},
        {"unknown keys dropped",
         R"({"schema_version":1,"extra":{"x":[1]},"items":[{"id":"s","zzz":1}]})", 1, 1},
        {"null item and members", R"({"items":[null,{"id":"a","members":null}]})", 0, 2},
        {"negative dimension kept",
         R"({"model_dimension":-3,"items":[{"entity_level":"nowhere"}]})", 0, 1},
    };
    for (const auto& c : readable) {
        SCOPED_TRACE(c.name);
        const auto got = decodeSelectionCatalog(c.doc);
        // Stops the test on a decode error, so the value is not compared when reading has failed.
        ASSERT_FALSE(got.err) << got.err.text();
        EXPECT_EQ(got.value.SchemaVersion, c.schema);
        // A null entry still counts as an item, which is why [null, {...}] is expected to give 2.
        EXPECT_EQ(got.value.Items.size(), c.items);
    }
    // Covers cut-off text, wrong types at the top level and nested inside members, an array where
    // the document must be an object, and 1e400, which lies beyond the range of a double.
    for (const char* bad : {"{", R"({"schema_version":"1"})", R"({"schema_version":1.5})",
                            R"({"items":{}})", R"({"items":[{"members":[{"source_tag":"7"}]}]})",
                            R"({"items":[3]})", "[]", R"({"model_dimension":1e400})"}) {
        SCOPED_TRACE(bad);
        const auto got = decodeSelectionCatalog(bad);
        ASSERT_TRUE(got.err);
        // rfind with start position 0 can match at the very beginning or not at all, so this is a
        // prefix test: every failure must name the document being decoded.
        EXPECT_EQ(got.err.text().rfind("decode selections: ", 0), 0u) << got.err.text();
    }
}

TEST(SelectionCatalog, WrittenForm)
{
    SelectionCatalog c;
    c.SchemaVersion = 1;
    c.GeometryGenerationID = "g-000002";
    c.ModelDimension = 3;
    // The leading number is the unresolved member count. The expected text leaves it out for the
    // first item, where it is 0, and writes it ahead of the id for the second, where it is 2.
    c.Items = {{0, "inlet", "Inlet <A&B>", "boundary", {{7}, {9}}}, {2, "empty", "", "domain", {}}};
    EXPECT_EQ(encodeSelectionCatalog(c), "{\n"
                                         "  \"schema_version\": 1,\n"
                                         "  \"geometry_generation_id\": \"g-000002\",\n"
                                         "  \"model_dimension\": 3,\n"
                                         "  \"items\": [\n"
                                         "    {\n"
                                         "      \"id\": \"inlet\",\n"
                                         "      \"name\": \"Inlet \\u003cA\\u0026B\\u003e\",\n"
                                         "      \"entity_level\": \"boundary\",\n"
                                         "      \"members\": [\n"
                                         "        {\n"
                                         "          \"source_tag\": 7\n"
                                         "        },\n"
                                         "        {\n"
                                         "          \"source_tag\": 9\n"
                                         "        }\n"
                                         "      ]\n"
                                         "    },\n"
                                         "    {\n"
                                         "      \"unresolved_members\": 2,\n"
                                         "      \"id\": \"empty\",\n"
                                         "      \"name\": \"\",\n"
                                         "      \"entity_level\": \"domain\",\n"
                                         "      \"members\": null\n"
                                         "    }\n"
                                         "  ]\n"
                                         "}");
    // Unlike an item's members, the empty item list of the default catalog is written as [].
    EXPECT_EQ(encodeSelectionCatalog(defaultSelectionCatalog()),
              "{\n  \"schema_version\": 1,\n  \"geometry_generation_id\": \"\",\n  "
              "\"model_dimension\": 0,\n"
              "  \"items\": []\n}");
    // The round trip is judged by encoding again, so it proves that the written form is stable,
    // including null members and the unresolved count, and not that the two structs are equal in
    // memory.
    const auto back = decodeSelectionCatalog(encodeSelectionCatalog(c));
    ASSERT_FALSE(back.err);
    EXPECT_EQ(encodeSelectionCatalog(back.value), encodeSelectionCatalog(c));
}
