// A named problem parameter with a range and a list of sample values; when
// bound it drives one double of the system through value_ptr. The solver
// libraries read id, is_bound and value_ptr directly, so the member order is
// fixed. The name and the samples are owned (new[]).
#pragma once

class fem_Param {
public:
    int id;
    bool is_bound;
    double* value_ptr;          // the driven value; not owned
    unsigned char param_aux[8]; // not read by this library
    char* name_text;            // owned; read through name()
    double range_min;
    double range_max;
    int n_samples;   // read through num_samples()
    double* samples; // owned, n_samples values

    fem_Param();
    fem_Param(const fem_Param& other); // copies the name and the samples
    ~fem_Param();
    fem_Param& operator=(const fem_Param& other);

    // Replaces the name by a zero-filled copy of text (strlen + 4 bytes).
    void set_name(const char* text);
    const char* name() const { return name_text; }

    void set_min(double v) { range_min = v; }
    void set_max(double v) { range_max = v; }
    double thresMin() const { return range_min; }
    double thresMax() const { return range_max; }
    void set_num_samples(int n) { n_samples = n; }
    int num_samples() const { return n_samples; }

    // Sample i; throws the library's range error outside 0 .. n_samples - 1.
    double sample(int i) const;
    // The driven value; throws when the parameter drives none.
    double param() const;

    // Fills the samples: "equal-spaced" over the range, "equal-spaced (log)"
    // evenly in log10, or "table" with the n given values. Another type is
    // reported and sampled equal-spaced; "table" without values, or a
    // negative count, is reported and changes nothing.
    void sampling(const char* type, const double* values, int n);
    // num_samples *= k, then samples anew equal-spaced.
    void resampling(int k);
    // num_samples = n, then samples anew equal-spaced.
    void resampling_with_different_nr_samples(int n);

private:
    int stored_samples = 0; // length of the samples array; n_samples may differ until sampling
};
