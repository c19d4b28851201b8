// An x-y table with linear interpolation between its points; a periodic
// table repeats with the period x[n-1] - x[0]. The solver libraries set
// periodic directly and free tables with delete, so the member order is fixed
// and every array is owned (new[]).
#pragma once

class fem_Table {
public:
    bool periodic;
    char* name_text; // owned; read through name()
    int count;       // number of points n
    double* x;       // owned, increasing abscissae
    double* y;       // owned ordinates

    fem_Table();
    fem_Table(const fem_Table& other); // copies the name and both arrays
    ~fem_Table();
    fem_Table& operator=(const fem_Table& other);

    // count = n; new zeroed arrays x and y of n values (old ones released).
    void ftable_allocate(int n);
    // Replaces the name by a zero-filled copy of text (strlen + 4 bytes).
    void set_name(const char* text);
    char* name() const { return name_text; }
    int n_item() const { return count; }

    // Entry i of x or y; an index outside 0 .. count - 1 throws the range error.
    void x_set_value(int i, double v);
    void y_set_value(int i, double v);
    double x_value(short i) const;
    double y_value(short i) const;

    // Linear interpolation at t; outside the range the end value, or for a
    // periodic table the value at t shifted by whole periods into the range.
    // Throws for an empty table, a periodic table whose period is not
    // positive, and abscissae that do not increase. A NaN t gives NaN.
    double interpolation(double t) const;
    // Multiplies every y by f.
    void product(double f);
    // Multiplies every y by base^p.
    void scale(double base, int p);
};
