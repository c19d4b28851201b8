// The one translation unit of the layer that includes the expression
// library. The compiled slots keep a handle on the caller's symbol table,
// whose variables stay owned by the caller.
#include "detail/sorvix_expression.h"

#include <mrpt/3rdparty/exprtk.hpp>

namespace sorvix::detail {

struct CompiledSourceExpressions {
    SymbolTable table;
    exprtk::expression<double> slots[kSlotCount];
    bool present[kSlotCount] = {false, false, false, false};
};

void CompiledSourceExpressionsDeleter::operator()(CompiledSourceExpressions* compiled) const
{
    delete compiled;
}

namespace {

bool compile_one(const std::string& text, SymbolTable& table, exprtk::expression<double>& expression,
                 std::string& error)
{
    expression = exprtk::expression<double>();
    expression.register_symbol_table(table);
    exprtk::parser<double> parser;
    if (parser.compile(text, expression))
        return true;
    error = "source expression \"" + text + "\": ";
    if (parser.error_count() > 0) {
        const exprtk::parser_error::type e = parser.get_error(0);
        error += e.diagnostic + " at position " + std::to_string(e.token.position);
    } else {
        error += "does not compile";
    }
    return false;
}

}  // namespace

CompiledPtr compile_source_expressions(const std::string (&texts)[kSlotCount], SymbolTable& table,
                                       std::string& error)
{
    CompiledPtr compiled(new CompiledSourceExpressions);
    compiled->table = table;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (texts[slot].empty())
            continue;
        if (!compile_one(texts[slot], compiled->table, compiled->slots[slot], error))
            return nullptr;
        compiled->present[slot] = true;
    }
    return compiled;
}

bool recompile_slot(CompiledSourceExpressions& compiled, int slot, const std::string& text, std::string& error)
{
    compiled.present[slot] = false;
    if (text.empty())
        return true;
    if (!compile_one(text, compiled.table, compiled.slots[slot], error))
        return false;
    compiled.present[slot] = true;
    return true;
}

bool has_slot(const CompiledSourceExpressions& compiled, int slot)
{
    return compiled.present[slot];
}

double evaluate_slot(const CompiledSourceExpressions& compiled, int slot)
{
    return compiled.slots[slot].value();
}

}  // namespace sorvix::detail
