// The function container: a parser over the shared table and no functions.
#include "FunctionContainer.h"

#include "Function.h"
#include "expression_engine.h"

namespace engine = ombrelix::expression;

namespace KOR {

// The parser is created here and released by the destructor, so one container owns one parser. The
// symbol table pointer is stored exactly as the caller passed it.
FunctionContainer::FunctionContainer(exprtk::symbol_table<double>* shared_symbols)
    : parser(engine::make_parser(false)), symbols(shared_symbols)
{
}

FunctionContainer::~FunctionContainer()
{
    // Clearing comes first, while the parser still exists; destroying it ends its use.
    clear();
    engine::destroy(parser);
}

int FunctionContainer::delete_function(const std::string&)
{
    return 0;
}

int FunctionContainer::delete_function(int)
{
    return 0;
}

int FunctionContainer::delete_function(Function*)
{
    return 0;
}

int FunctionContainer::add_function(std::string, std::string, std::string, std::string)
{
    return 0;
}

std::vector<Function*> FunctionContainer::get_functions()
{
    return {};
}

} // namespace KOR
