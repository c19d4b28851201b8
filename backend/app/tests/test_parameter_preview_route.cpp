// The parameter preview route through the real program on an ephemeral
// loopback port with a temporary projects root: values and diagnostics of
// the document sent, 400 for a body that does not decode into the typed
// document, and no project lookup.
#include "JsonText.h"
#include "program_fixture.h"

#include <httplib.h>

#include <gtest/gtest.h>

using namespace kor::app::program_test;

namespace {

// Starts the backend program for each test and posts parameter documents to its preview route. The
// fixture makes an empty projects root, lets the program choose a port, waits for it and then
// connects a client, in that order. The preview helper turns each answer into a status and body
// pair, which the tests compare exactly. Problems inside an expression come back as diagnostics
// with status 200, while a body of the wrong shape gives 400.
struct PreviewRoute : ::testing::Test {
    // Members are destroyed in reverse order, so the client and the program go before the folder
    // that holds the program's log and projects root. Keep the folder first.
    TempDir dir;
    std::unique_ptr<Program> program;
    std::unique_ptr<httplib::Client> http;

    void SetUp() override
    {
        const std::string root = dir.path() + "/projects";
        std::filesystem::create_directories(root);
        // Port 0 lets the system pick a free port, so tests running side by side do not collide.
        // The real number is known only after the wait below.
        program =
            std::make_unique<Program>(root, dir.path() + "/backend.log",
                                      std::vector<std::string>{"--data-dir", root, "--port", "0"});
        const int port = program->wait_for_port();
        // A fatal failure here keeps the test body from running, so the client pointer is not used
        // unset. The log is printed because it may tell why the start failed.
        ASSERT_GT(port, 0) << read_all(dir.path() + "/backend.log");
        http = std::make_unique<httplib::Client>("127.0.0.1", port);
        // Generous: the 32 MiB body is read and answered on a loaded machine.
        http->set_read_timeout(std::chrono::seconds(300));
        http->set_write_timeout(std::chrono::seconds(300));
    }
    std::pair<int, std::string> preview(const std::string& body, const std::string& project = "p1")
    {
        const auto r = http->Post("/api/projects/" + project + "/authoring/parameters/preview",
                                  body, "application/json");
        // A request without any response gives -1, which no HTTP status can equal, so it shows up
        // as a failed comparison.
        return r ? std::pair{r->status, r->body} : std::pair{-1, std::string()};
    }
};

std::string globals(const std::string& list)
{
    return R"({"params":{"schema_version":2,"global_parameters":)" + list + "}}";
}

} // namespace

TEST_F(PreviewRoute, AnswersValuesAndDiagnostics)
{
    struct Case {
        const char* name;
        std::string body;
        int status;
        std::string answer;
    };
    // Expressions refer to names, while the values are keyed by id: 2*L reads the parameter with
    // id l, and 2 times 10 mm gives 20 mm, or 0.02 in metres. The keys come out sorted, so a
    // stands before l although l was sent first. Diagnostics point to the index in the list
    // instead.
    const Case cases[] = {
        {"values",
         globals(R"([{"id":"l","name":"L","expression":"10","unit":"mm"},)"
                 R"({"id":"a","name":"A","expression":"2*L","unit":"mm","description":"twice"}])"),
         200,
         R"({"values":{"a":{"value":20,"canonical_value":0.02,"unit":"mm"},)"
         R"("l":{"value":10,"canonical_value":0.01,"unit":"mm"}},"diagnostics":[]})"},
        {"cycle",
         globals(
             R"([{"id":"a","name":"a","expression":"b","unit":"1"},{"id":"b","name":"b","expression":"a","unit":"1"}])"),
         200,
         R"({"values":{},"diagnostics":[{"severity":"error","code":"parameter.expression",)"
         R"("path":"params.global_parameters[0].expression","message":"cyclic parameter reference: a"},)"
         R"({"severity":"error","code":"parameter.expression","path":"params.global_parameters[1].expression",)"
         R"("message":"cyclic parameter reference: b"}]})"},
        {"undefined name", globals(R"([{"id":"a","name":"a","expression":"t * 2","unit":"s"}])"),
         200,
         R"({"values":{},"diagnostics":[{"severity":"error","code":"parameter.expression",)"
         R"("path":"params.global_parameters[0].expression","message":"undefined parameter \"t\""}]})"},
        {"no params", "{}", 200, R"({"values":{},"diagnostics":[]})"},
        {"wrong JSON type", globals(R"([{"id":"a","name":"a","expression":5,"unit":"1"}])"), 400,
         R"({"error":"invalid parameter preview input"})"},
        {"params not an object", R"({"params":[1]})", 400,
         R"({"error":"invalid parameter preview input"})"},
        {"body not JSON", "{", 400, R"({"error":"invalid parameter preview input"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [status, body] = preview(c.body);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(body, c.answer + "\n");
    }
    // The fixture creates no project at all, so the default p1 is just as unknown to the program
    // as this name.
    EXPECT_EQ(preview("{}", "no-such-project").first, 200);
}

// An expression of nearly 32 MiB of opening parentheses is one parse error.
TEST_F(PreviewRoute, DeeplyNestedExpressionIsOneDiagnostic)
{
    const std::string prefix =
        R"({"params":{"global_parameters":[{"id":"a","name":"a","expression":")";
    const std::string suffix = R"(","unit":"1"}]}})";
    // Fills the body up to 64 bytes short of 32 MiB, counting the JSON around the expression.
    const std::size_t n = 33554432 - prefix.size() - suffix.size() - 64;
    // The parentheses are never closed, so the expression is invalid whatever its depth. A parser
    // that went one call deeper for each of them without a bound could exhaust its stack and take
    // the program down instead of answering.
    const auto [status, body] = preview(prefix + std::string(n, '(') + suffix);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(
        body,
        R"({"values":{},"diagnostics":[{"severity":"error","code":"parameter.expression",)"
        R"("path":"params.global_parameters[0].expression","message":"invalid expression for a"}]})"
        "\n");
}
