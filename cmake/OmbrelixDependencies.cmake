# Finds the Debian packages the solver side builds against and gives each a
# target. Installed by scripts/install-deps.sh.

find_package(MPI REQUIRED COMPONENTS C CXX)
find_package(BLAS REQUIRED)
find_package(LAPACK REQUIRED)
find_package(MUMPS REQUIRED)
find_package(UMFPACK REQUIRED)
find_package(Eigen3 3.4 REQUIRED NO_MODULE)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET fftw3)

# The expression library is a single header shipped inside the mrpt-expr
# package. It is very heavy: only a few .cpp files may link this target.
find_path(EXPRTK_INCLUDE_DIR mrpt/3rdparty/exprtk.hpp
    PATHS /usr/include/mrpt/expr/include
    REQUIRED)
add_library(ombrelix_exprtk INTERFACE)
target_include_directories(ombrelix_exprtk SYSTEM INTERFACE ${EXPRTK_INCLUDE_DIR})
add_library(ombrelix::exprtk ALIAS ombrelix_exprtk)
