// The definition and the process-wide list of definitions.
#include "Definition.h"

#include "FunctionContainer.h"
#include "VariableContainer.h"
#include "expression_engine.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace engine = ombrelix::expression;

namespace KOR {

namespace {

// Keeps a process-wide list of definitions and the index of the current one. A definition enters
// the list in its constructor and leaves it in its destructor, so creating one with new is enough
// to register it. Look-ups by index or by name move the current index and create a definition when
// there is none to return.
constexpr const char* kNoCurrent = "No current definition available: creating one";
constexpr const char* kNoDefinitionNamed = "No definiation with name %s: creating one";

} // namespace

std::vector<Definition*> Definition::list;
std::int32_t Definition::_current = -1;

Definition::Definition()
    : variable_container(nullptr), function_container(nullptr),
      symbols(engine::make_symbol_table()), visibility(0)
{
    for (Definition* earlier : list)
        earlier->visibility = 0;
    list.push_back(this);
    // Both containers work on the same symbol table, which the definition owns.
    variable_container = new VariableContainer(symbols);
    function_container = new FunctionContainer(symbols);
}

Definition::Definition(std::string definition_name) : Definition()
{
    name = std::move(definition_name);
}

Definition::~Definition()
{
    const auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end())
        list.erase(it);
    // The containers go first because they still refer to the symbol table destroyed last.
    delete variable_container;
    delete function_container;
    engine::destroy(symbols);
}

Definition* Definition::current(int index)
{
    if (list.empty()) {
        std::printf("%s", kNoCurrent);
        new Definition();
    }
    // A negative index means the last one selected. An index outside the list yields the newest
    // definition, so the initial -1 does too.
    if (index < 0)
        index = _current;
    _current = index;
    if (index >= 0 && static_cast<std::size_t>(index) < list.size())
        return list[static_cast<std::size_t>(index)];
    return list.back();
}

Definition* Definition::get_definition_by_name(std::string definition_name)
{
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (list[k]->name == definition_name) {
            _current = static_cast<std::int32_t>(k);
            return list[k];
        }
    }
    std::printf(kNoDefinitionNamed, definition_name.c_str());
    // Taken before the constructor appends: with two definitions in the list, the new one gets
    // index 2.
    _current = static_cast<std::int32_t>(list.size());
    return new Definition(std::move(definition_name));
}

void Definition::delete_definitions()
{
    // Each destructor erases its entry from the list, so the loop runs over a copy.
    const std::vector<Definition*> all = list;
    for (Definition* d : all)
        delete d;
    std::vector<Definition*>().swap(list);
}

VariableContainer* Definition::get_variable_container()
{
    return variable_container;
}

FunctionContainer* Definition::get_function_container()
{
    return function_container;
}

char Definition::getVisibility() const
{
    return visibility;
}

void Definition::setVisibility(char value)
{
    visibility = value;
}

int Definition::update()
{
    return 0;
}

} // namespace KOR
