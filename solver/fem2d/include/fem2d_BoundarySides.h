// The two sides and the name of a pair of boundaries (a matching pair or a
// mortar interface): the leading members of both entries. The entry owns
// its two reference records and its name.
#pragma once

class fem2d_MasterRef;
class fem2d_SlaveRef;

class fem2d_BoundarySides {
public:
    fem2d_MasterRef* master = nullptr; // owned
    fem2d_SlaveRef* slave = nullptr;   // owned
    char* name_ = nullptr;

    char* name() const { return name_; }
    void set_name(const char* text);
    // Takes ownership of the record (a previous one is deleted).
    void set_master(fem2d_MasterRef* m);
    void set_slave(fem2d_SlaveRef* s);

protected:
    fem2d_BoundarySides() = default;
    // Copies the name only.
    fem2d_BoundarySides(const fem2d_BoundarySides& other);
    fem2d_BoundarySides& operator=(const fem2d_BoundarySides&) = delete;
    ~fem2d_BoundarySides();
};
