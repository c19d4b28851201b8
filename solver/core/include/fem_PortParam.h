// One record of a circuit port's parameter chain. The solver libraries fill
// it; the port walks and releases it (fem_Circuit_Port::delete_param_list).
// The name and the two id arrays are owned (new[]).
#pragma once

#include <complex>

struct fem_PortParam {
    fem_PortParam* next = nullptr;
    int flag = 0;
    int count_0 = 0; // length of pid_0
    int count_1 = 0; // length of pid_1
    double value = 0.0;
    double value_2 = 0.0;
    std::complex<double> cvalue;
    std::complex<double> cvalue_2;
    char* name = nullptr;
    int* pid_0 = nullptr;
    int* pid_1 = nullptr;
    int did_0 = -1;
    int did_1 = -1;
};
