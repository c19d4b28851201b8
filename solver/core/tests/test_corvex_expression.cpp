/*
 * Checks that an expression compiled from text reads the current values of its named variables at
 * each evaluation. Names are first bound to a caller's double or added with storage of their own,
 * then the text is compiled against that set, after which value() follows later writes without
 * another compile. A failed compile leaves the expression uncompiled, and its value is then NaN.
 */
#include "detail/corvex_expression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using corvex::detail::Expression;
using corvex::detail::ExpressionVariables;

TEST(CorvexExpression, BoundVariableWritesReachTheCompiledExpression)
{
    double t = 0.0;
    double x = 2.0;
    ExpressionVariables variables;
    ASSERT_TRUE(variables.bind("t", t));
    ASSERT_TRUE(variables.bind("x", x));

    Expression expression;
    std::string error;
    ASSERT_TRUE(expression.compile("10*sin(2*pi*t) + x^2", variables, &error)) << error;
    EXPECT_EQ(expression.text(), "10*sin(2*pi*t) + x^2");
    // Exact up to the rounding of sin near a multiple of pi.
    EXPECT_NEAR(expression.value(), 4.0, 1e-12);
    // 10 * sin(pi/2) + 3^2 = 10 + 9 = 19, read through the bound variables without another
    // compile.
    t = 0.25;
    x = 3.0;
    EXPECT_NEAR(expression.value(), 19.0, 1e-12);
}

TEST(CorvexExpression, OwnedVariableOutlivesItsVariableSet)
{
    Expression expression;
    double* T = nullptr;
    {
        ExpressionVariables variables;
        ASSERT_TRUE(variables.add("T", 20.0));
        // The pointer leads into storage that the set made. It stays usable after the set is gone
        // because the compiled expression keeps that storage alive.
        T = variables.find("T");
        ASSERT_NE(T, nullptr);
        ASSERT_TRUE(expression.compile("5.8e7/(1 + 0.004*(T - 20))", variables));
    }
    EXPECT_DOUBLE_EQ(expression.value(), 5.8e7);
    *T = 270.0;
    // 0.004 * (270 - 20) = 1, so the denominator is 2 and the value halves.
    EXPECT_DOUBLE_EQ(expression.value(), 5.8e7 / 2.0);

    const Expression copy = expression;
    EXPECT_DOUBLE_EQ(copy.value(), 5.8e7 / 2.0);
}

TEST(CorvexExpression, VariableNamesAreCheckedAndFound)
{
    double t = 1.5;
    ExpressionVariables variables;
    EXPECT_TRUE(variables.bind("t", t));
    EXPECT_FALSE(variables.add("t"));    // taken
    EXPECT_FALSE(variables.add("1abc")); // not a symbol
    EXPECT_FALSE(variables.add("sin"));  // reserved function name
    // A bound name leads to the caller's own variable, and the refused add of the same name has
    // not replaced it.
    EXPECT_EQ(variables.find("t"), &t);
    EXPECT_EQ(variables.find("y"), nullptr);

    Expression expression;
    ASSERT_TRUE(expression.compile("pi", variables));
    EXPECT_DOUBLE_EQ(expression.value(), std::numbers::pi);
}

TEST(CorvexExpression, BadTextFailsWithAMessageAndEvaluatesToNaN)
{
    double T = 0.0;
    ExpressionVariables variables;
    variables.bind("T", T);
    const char* const bad_texts[] = {"2*T +", "q*T", "(T", ""};
    for (const char* text : bad_texts) {
        SCOPED_TRACE(text);
        Expression expression;
        std::string error;
        EXPECT_FALSE(expression.compile(text, variables, &error));
        EXPECT_FALSE(expression.is_compiled());
        EXPECT_TRUE(std::isnan(expression.value()));
        EXPECT_NE(error.find(std::string("cannot compile expression \"") + text + "\": "),
                  std::string::npos)
            << error;
    }
}

TEST(CorvexExpression, FailedRecompileDropsTheOldForm)
{
    double T = 1.0;
    ExpressionVariables variables;
    variables.bind("T", T);
    Expression expression;
    ASSERT_TRUE(expression.compile("T + 1", variables));
    EXPECT_FALSE(expression.compile("T +* 1", variables));
    EXPECT_TRUE(std::isnan(expression.value()));
    // The text is the one last given to compile, even though that compile failed.
    EXPECT_EQ(expression.text(), "T +* 1");
}
