// A result table: one abscissa column and n_col value columns with labels,
// written as a text table (labels line, "rows n_col" line, one line per
// row). Every array and text is owned (new[]); row indices of the readers
// are 16-bit, so a table holds at most 32767 rows.
#pragma once

class fem_Table_Multicol {
public:
    unsigned char periodic; // not read by this library
    char* name_text;        // owned; read through name()
    int rows;
    double* x;        // owned abscissa column, rows values
    double** columns; // owned array of n_columns owned columns of rows values
    int n_columns;    // value columns, the abscissa not counted; read through n_col()
    char* label_x;    // owned label of the abscissa column
    char** labels;    // owned array of n_columns owned labels

    // A table of n_col value columns, each column and label still null.
    explicit fem_Table_Multicol(int n_col);
    fem_Table_Multicol(const fem_Table_Multicol& other); // copies every array and text
    ~fem_Table_Multicol();
    fem_Table_Multicol& operator=(const fem_Table_Multicol& other);

    // rows = n; new zeroed abscissa and value columns (old ones released).
    // Throws for a negative count or more than 32767 rows.
    void ftable_allocate(int n);
    void set_name(const char* text);
    char* name() const { return name_text; }
    int n_item() const { return rows; }
    int n_col() const { return n_columns; }
    // Zero-filled copies (strlen + 4 bytes) of the labels.
    void set_label_x(const char* text);
    void set_label_y(int c, const char* text);

    // Values by column c and row r; an index outside the table throws the range error.
    void x_set_value(int r, double v);
    double x_value(short r) const;
    void y_set_value(int c, int r, double v);
    double y_value(int c, short r) const;

    // Replaces every value column by its difference quotient with the step
    // dx: forward at the first row, backward at the last, central between.
    // Throws for a table of one row.
    void changeValuetoDirivative(double dx);
    // Writes the table as text to path (replacing the file); throws when the
    // file cannot be written.
    void print(const char* path) const;
};
