// Integer type of the MKL layer's 32-bit-integer interface.
#pragma once

typedef int MKL_INT;
