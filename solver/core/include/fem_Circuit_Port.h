// Port of a lumped-parameter extraction: two sets of boundary panels, two
// domain ids, a name and a chain of parameter records. The solver
// libraries read members directly, so the member order is fixed. The name
// and the two id arrays are owned; the parameter records are released
// only by delete_param_list.
#pragma once

struct fem_PortParam;

class fem_Circuit_Port {
public:
    fem_PortParam* param_list;
    int port_aux; // not read here
    int count_0;  // entries of pid_0; set by the solver libraries before init_pid
    int count_1;  // entries of pid_1
    fem_Circuit_Port* next;
    char* name; // owned (new[])
    int* pid_0; // owned (new[]), count_0 panel ids of the first side
    int* pid_1; // owned (new[]), count_1 panel ids of the second side
    int did_0;
    int did_1;

    fem_Circuit_Port();
    // Member by member; the copy gets its own name and id arrays (the
    // parameter chain stays shared).
    fem_Circuit_Port(const fem_Circuit_Port& other);
    fem_Circuit_Port& operator=(const fem_Circuit_Port& other);
    ~fem_Circuit_Port();

    // New zero-filled arrays of count_0 and count_1 ids (the old ones are
    // released). A negative count gives an empty array.
    void init_pid();
    // pid_0[i] = id; an i outside 0 .. count_0 - 1 (or without an array)
    // throws yExceptionLib(3, 1050031, "Array exceed the range.\n").
    void set_pid_0(int i, int id);
    void set_pid_1(int i, int id);
    int* get_pid_0() const { return pid_0; }
    int* get_pid_1() const { return pid_1; }
    void set_did_0(int id) { did_0 = id; }
    void set_did_1(int id) { did_1 = id; }
    int get_did_0() const { return did_0; }
    int get_did_1() const { return did_1; }
    // Replaces the name by a zero-filled copy of text (strlen + 4 bytes).
    void set_name(const char* text);
    char* get_name() const { return name; }
    // Releases every parameter record from param_list on, with its name and
    // arrays, and nulls param_list (so a second call releases nothing).
    void delete_param_list();

private:
    void copy_members(const fem_Circuit_Port& other);
    void set_pid(int* pid, int count, int allocated, int i, int id);

    int allocated_0 = 0; // lengths of the arrays init_pid made
    int allocated_1 = 0;
};
