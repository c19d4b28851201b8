// The one translation unit of Planix that includes the expression library.
#include "detail/planix_expression.h"

#include <mrpt/3rdparty/exprtk.hpp>

#include <limits>

namespace planix_detail {

// Keeps the exprtk types out of the header, which only declares this struct.
struct Expression::Compiled {
    exprtk::symbol_table<double> table;
    exprtk::expression<double> expression;
};

// Defined here, where Compiled is complete, because unique_ptr needs the full type to delete it.
Expression::Expression() = default;
Expression::~Expression() = default;

bool Expression::compile(std::string_view text, std::initializer_list<ExpressionVariable> variables,
                         std::string& error)
{
    // Built in a local and moved into compiled_ only at the end, so each early return leaves the
    // earlier expression usable.
    auto compiled = std::make_unique<Compiled>();
    compiled->table.add_constants();
    for (const ExpressionVariable& v : variables) {
        // The table holds a reference to the double, so value() follows later changes without
        // recompiling. A name that is invalid or already taken, such as pi, is refused.
        if (!compiled->table.add_variable(v.name, *v.value)) {
            error = std::string("expression variable \"") + v.name + "\" cannot be defined";
            return false;
        }
    }
    compiled->expression.register_symbol_table(compiled->table);
    exprtk::parser<double> parser;
    const std::string source(text);
    if (!parser.compile(source, compiled->expression)) {
        error = "expression \"" + source + "\": ";
        if (parser.error_count() > 0) {
            const exprtk::parser_error::type e = parser.get_error(0);
            error += e.diagnostic + " at position " + std::to_string(e.token.position);
        } else {
            error += "does not compile";
        }
        return false;
    }
    compiled_ = std::move(compiled);
    return true;
}

double Expression::value() const
{
    return compiled_ ? compiled_->expression.value() : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace planix_detail
