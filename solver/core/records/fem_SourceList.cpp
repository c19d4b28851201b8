// Source list: owns its sources; copies share them (see the header).
#include "fem_SourceList.h"

#include "fem_Source.h"

#include <algorithm>

// Keeps track of which lists descend from one another by copying, so that a shared source is
// deleted by the last list holding it. Each list registers itself in the family on construction,
// copying or assignment and leaves it on destruction. If A and B share a source, destroying A
// leaves it to B, and destroying B then deletes it.
struct fem_SourceList::Family {
    std::vector<const fem_SourceList*> members;

    bool held_by_another(const fem_SourceList* self, const fem_Source* source) const
    {
        for (const fem_SourceList* list : members)
            if (list != self && std::find(list->sources.begin(), list->sources.end(), source) !=
                                    list->sources.end())
                return true;
        return false;
    }
};

fem_SourceList::fem_SourceList() : family_(std::make_shared<Family>())
{
    family_->members.push_back(this);
}

fem_SourceList::fem_SourceList(const fem_SourceList& other)
    : count(other.count), sources(other.sources), family_(other.family_)
{
    family_->members.push_back(this);
}

fem_SourceList& fem_SourceList::operator=(const fem_SourceList& other)
{
    if (this == &other)
        return *this;
    // Must run while other is still registered: sources that both lists of one family hold then
    // survive for the copy below.
    leave_family();
    count = other.count;
    sources = other.sources;
    family_ = other.family_;
    family_->members.push_back(this);
    return *this;
}

fem_SourceList::~fem_SourceList()
{
    leave_family();
}

// Deletes the sources that no other list of the family points to, each once.
void fem_SourceList::leave_family()
{
    // A source may be listed twice; sorting brings equal pointers together so that unique leaves
    // one to delete.
    std::vector<fem_Source*> own = sources;
    std::sort(own.begin(), own.end());
    own.erase(std::unique(own.begin(), own.end()), own.end());
    for (fem_Source* source : own)
        if (source != nullptr && !family_->held_by_another(this, source))
            delete source;
    auto& members = family_->members;
    members.erase(std::remove(members.begin(), members.end(), this), members.end());
    sources.clear();
}
