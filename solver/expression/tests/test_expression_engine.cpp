// The shared expression engine: the language of the default settings, the
// sharing of symbol tables between handles and expressions (how Corvex hands
// its variables to the Sorvix layer), diagnostics and the collection of used
// names. Expected values are small integers, exact in double.
#include "expression_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

namespace engine = ombrelix::expression;

// One deleter serves all three pointer types; overload resolution picks the matching destroy().
struct Deleter {
    void operator()(engine::Expression* e) const { engine::destroy(e); }
    void operator()(engine::SymbolTable* t) const { engine::destroy(t); }
    void operator()(engine::Parser* p) const { engine::destroy(p); }
};
using ExpressionPtr = std::unique_ptr<engine::Expression, Deleter>;
using TablePtr = std::unique_ptr<engine::SymbolTable, Deleter>;
using ParserPtr = std::unique_ptr<engine::Parser, Deleter>;

struct LanguageCase {
    const char* text;
    double expected; // with t = 2
};

// Users write these forms in problem files; every one needs the library's
// default settings (control structures, local variables, strings, loops).
const LanguageCase kLanguage[] = {
    {"3*t^2 - 1", 11.0},
    {"if (t < 1) 5; else 7;", 7.0},
    {"t < 1 ? 5 : 7", 7.0},
    {"var a := 3; a * t", 6.0},
    {"var s := 0; for (var i := 0; i < 4; i += 1) { s += i; }; s", 6.0},
    {"switch { case t > 1 : 4; default : 8; }", 4.0},
    {"'abc' == 'abc'", 1.0},
    {"min(t, 1) + max(t, 1) + abs(-t)", 5.0},
};

// Every text gets a new expression but shares one table, so all of them read the same t. By hand
// for t = 2: the loop adds 0 + 1 + 2 + 3 = 6, the last case is 1 + 2 + 2 = 5, and a true string
// comparison counts as 1.
TEST(ExpressionEngine, DefaultSettingsKeepTheWholeLanguage)
{
    double t = 2.0;
    const TablePtr table(engine::make_symbol_table());
    ASSERT_TRUE(engine::bind_variable(*table, "t", t));
    for (const LanguageCase& c : kLanguage) {
        SCOPED_TRACE(c.text);
        const ExpressionPtr e(engine::make_expression());
        // The table has to be attached before compiling, since the parser looks up t among the
        // registered tables.
        engine::attach_table(*e, *table);
        std::string diagnostic;
        ASSERT_TRUE(engine::compile(c.text, *e, &diagnostic)) << diagnostic;
        EXPECT_EQ(engine::evaluate(*e), c.expected);
    }
}

TEST(ExpressionEngine, SharedTableHandlesSeeEachOthersVariablesAndOutliveTheirMaker)
{
    // Declared ahead of the expression, so it is destroyed after it; the compiled form refers to
    // this double by address.
    double t = 1.0;
    const ExpressionPtr e(engine::make_expression());
    double* owned = nullptr;
    {
        const TablePtr maker(engine::make_symbol_table());
        ASSERT_TRUE(engine::bind_variable(*maker, "t", t));
        const TablePtr shared(engine::share_symbol_table(*maker));
        ASSERT_TRUE(engine::create_variable(*shared, "k", 10.0));
        // k was created through the other handle; finding it through maker shows that both handles
        // reach one set of variables.
        owned = engine::variable_storage(*maker, "k");
        ASSERT_NE(owned, nullptr);
        EXPECT_EQ(engine::variable_storage(*shared, "t"), &t);
        // The expression takes its own handle here, which is what keeps k alive once maker and
        // shared end with the block.
        engine::attach_table(*e, *shared);
        ASSERT_TRUE(engine::compile("k*t", *e));
    }
    // Both handles are gone; the expression keeps the table and its owned variable.
    t = 3.0;
    *owned = 5.0;
    // The compiled form reads the doubles at each evaluation, so the new values count without
    // compiling again: 5 * 3 = 15, where the values at compile time would give 10.
    EXPECT_EQ(engine::evaluate(*e), 15.0);
    const ExpressionPtr copy(engine::share_expression(*e));
    EXPECT_EQ(engine::evaluate(*copy), 15.0);
}

TEST(ExpressionEngine, NamesAreCheckedWithoutCase)
{
    double a = 1.0;
    const TablePtr table(engine::make_symbol_table());
    EXPECT_TRUE(engine::add_pi(*table));
    // The second call finds the name already taken by the first.
    EXPECT_FALSE(engine::add_pi(*table));
    EXPECT_TRUE(engine::bind_variable(*table, "a", a));
    EXPECT_FALSE(engine::bind_variable(*table, "A", a));
    // The two refused names fail for different reasons: a symbol cannot begin with a digit, and
    // sin is a reserved function name.
    EXPECT_FALSE(engine::create_variable(*table, "2a", 0.0));
    EXPECT_FALSE(engine::create_variable(*table, "sin", 0.0));
    EXPECT_EQ(engine::variable_storage(*table, "A"), &a);
    EXPECT_EQ(engine::variable_storage(*table, "b"), nullptr);
    // No expression was compiled with a in this test, so none needs a reset before its node goes.
    EXPECT_TRUE(engine::unbind_variable(*table, "a"));
    EXPECT_EQ(engine::variable_storage(*table, "a"), nullptr);
}

TEST(ExpressionEngine, FailedCompileNamesThePositionAndKeepsTheEarlierForm)
{
    double x = 4.0;
    const TablePtr table(engine::make_symbol_table());
    engine::bind_variable(*table, "x", x);
    const ExpressionPtr e(engine::make_expression());
    // NaN is unequal to itself, so this needs isnan instead of EXPECT_EQ.
    EXPECT_TRUE(std::isnan(engine::evaluate(*e)));
    engine::attach_table(*e, *table);
    ASSERT_TRUE(engine::compile("x+1", *e));

    std::string diagnostic;
    EXPECT_FALSE(engine::compile("x + y", *e, &diagnostic));
    // Counting from 0, the unknown y is character 4 of the text.
    EXPECT_NE(diagnostic.find("at position 4"), std::string::npos) << diagnostic;
    // Still x+1 with x = 4; the failed text left the earlier form in place.
    EXPECT_EQ(engine::evaluate(*e), 5.0);

    // The table pointer is passed again because a null here would leave x unknown to the next
    // compilation.
    engine::reset(*e, table.get());
    EXPECT_TRUE(std::isnan(engine::evaluate(*e)));
    ASSERT_TRUE(engine::compile("2*x", *e)); // the table stayed registered
    EXPECT_EQ(engine::evaluate(*e), 8.0);
}

TEST(ExpressionEngine, CollectingParserListsTheUsedVariablesInLowerCase)
{
    double a = 1.0;
    double b = 2.0;
    double unused = 0.0;
    const TablePtr table(engine::make_symbol_table());
    engine::bind_variable(*table, "a", a);
    engine::bind_variable(*table, "b", b);
    engine::bind_variable(*table, "unused", unused);
    const ParserPtr parser(engine::make_parser(true));
    const ExpressionPtr e(engine::make_expression());
    engine::attach_table(*e, *table);
    // b appears in both cases of the letter but must be listed once, and the bound name that the
    // text never mentions must be absent.
    ASSERT_TRUE(engine::compile(*parser, "B*A + b", *e));
    const auto used = engine::collected_variables(*parser);
    ASSERT_EQ(used.size(), 2u);
    EXPECT_EQ(used[0].name, "a");
    EXPECT_EQ(used[1].name, "b");
    // Both are scalar variables, so the test asks only for equal kinds and does not fix the
    // library's number.
    EXPECT_EQ(used[0].kind, used[1].kind);
    // B * A + b is 2 * 1 + 2 = 4, so collecting names leaves the value unchanged.
    EXPECT_EQ(engine::evaluate(*e), 4.0);
}

} // namespace
