// The Dirichlet entry's value expressions: Voluna's one user of the shared
// expression engine. Each entry owns its symbol table (t, x, y, z bound to
// its own members) and its compiled expression.
#include "fem3d_Bndcd.h"

#include "expression_engine.h"
#include "yException3D.h"

#include <cstring>
#include <string>

namespace ex = ombrelix::expression;

namespace {

constexpr int kInputType = 3;
constexpr int kBoundaryInputCode = 1050044;
constexpr std::size_t kMaxExpression = 255;

const char* printable(const char* name)
{
    return name ? name : "";
}

} // namespace

fem3d_Dirichlet::~fem3d_Dirichlet()
{
    ex::destroy(expression);
    delete[] name;
}

void fem3d_Dirichlet::set_expression(const char* text)
{
    const std::string source = text ? text : "";
    if (source.size() > kMaxExpression)
        throw yException3D(kInputType, kBoundaryInputCode,
                           "Dirichlet condition %s: the expression is longer than %zu characters",
                           printable(name), kMaxExpression);
    ex::SymbolTable* table = ex::make_symbol_table();
    ex::Expression* compiled = ex::make_expression();
    ex::bind_variable(*table, "t", t);
    ex::bind_variable(*table, "x", x);
    ex::bind_variable(*table, "y", y);
    ex::bind_variable(*table, "z", z);
    ex::add_constants(*table);
    ex::attach_table(*compiled, *table);
    ex::destroy(table); // the expression keeps its handle on the variables
    std::string diagnostic;
    if (!ex::compile(source, *compiled, &diagnostic)) {
        ex::destroy(compiled);
        throw yException3D(kInputType, kBoundaryInputCode,
                           "Dirichlet condition %s: \"%.120s\" does not compile: %.80s",
                           printable(name), source.c_str(), diagnostic.c_str());
    }
    ex::destroy(expression);
    expression = compiled;
    t = 0.0;
    value = ex::evaluate(*expression);
}

void fem3d_Dirichlet::update_value()
{
    if (expression)
        value = ex::evaluate(*expression);
}

void fem3d_Dirichlet::set_component(double v, int index)
{
    if (index < 0 || index > 3)
        return;
    component_set[index] = 1;
    component_value[index] = v;
}
