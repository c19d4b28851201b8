# Finds the Debian packages the solver side builds against and gives each a
# target. Installed by scripts/install-deps.sh.

find_package(MPI REQUIRED COMPONENTS C CXX)
find_package(BLAS REQUIRED)
find_package(LAPACK REQUIRED)
find_package(MUMPS REQUIRED)
find_package(UMFPACK REQUIRED)
find_package(Eigen3 3.4 REQUIRED NO_MODULE)
# Spectra (header only) ships its package files under /usr/share/spectra.
find_package(spectra 1.0 REQUIRED CONFIG PATHS /usr/share/spectra/cmake)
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

# OpenCASCADE, the build gmsh links too. Shapel links only the modelling
# toolkits below; the tests and benchmarks that make shapes add the
# primitive, boolean and fillet toolkits.
# Its configuration appends OpenCASCADE's own build definitions to the
# directory: keep them out, so that no other target's command line changes.
get_directory_property(ombrelix_definitions_before COMPILE_DEFINITIONS)
find_package(OpenCASCADE REQUIRED CONFIG)
set_directory_properties(PROPERTIES COMPILE_DEFINITIONS "${ombrelix_definitions_before}")
add_library(ombrelix_occt INTERFACE)
target_include_directories(ombrelix_occt SYSTEM INTERFACE ${OpenCASCADE_INCLUDE_DIR})
target_link_libraries(ombrelix_occt INTERFACE
    TKernel TKMath TKG2d TKG3d TKGeomBase TKBRep TKGeomAlgo TKTopAlgo TKShHealing)
add_library(ombrelix::occt ALIAS ombrelix_occt)
add_library(ombrelix_occt_shapes INTERFACE)
target_link_libraries(ombrelix_occt_shapes INTERFACE ombrelix_occt TKPrim TKBO TKFillet)
add_library(ombrelix::occt_shapes ALIAS ombrelix_occt_shapes)
