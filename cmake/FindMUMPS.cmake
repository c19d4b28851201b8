# Finds Debian's MPI build of MUMPS (libmumps-dev), which ships no CMake
# config. Defines MUMPS::MUMPS, covering the single, double, complex and
# double-complex arithmetics, with ScaLAPACK, METIS, MPI and BLAS/LAPACK.

include(FindPackageHandleStandardArgs)

find_path(MUMPS_INCLUDE_DIR dmumps_c.h PATH_SUFFIXES mumps)
foreach(arith d z c s)
    find_library(MUMPS_${arith}_LIBRARY ${arith}mumps)
endforeach()
find_library(MUMPS_COMMON_LIBRARY mumps_common)
find_library(MUMPS_PORD_LIBRARY pord)
find_library(MUMPS_SCALAPACK_LIBRARY NAMES scalapack-openmpi scalapack)
find_library(MUMPS_METIS_LIBRARY metis)

find_package_handle_standard_args(MUMPS
    REQUIRED_VARS MUMPS_INCLUDE_DIR MUMPS_d_LIBRARY MUMPS_z_LIBRARY MUMPS_c_LIBRARY
                  MUMPS_s_LIBRARY MUMPS_COMMON_LIBRARY MUMPS_SCALAPACK_LIBRARY MUMPS_METIS_LIBRARY)

if(MUMPS_FOUND AND NOT TARGET MUMPS::MUMPS)
    add_library(MUMPS::MUMPS INTERFACE IMPORTED)
    set(_mumps_libs ${MUMPS_d_LIBRARY} ${MUMPS_z_LIBRARY} ${MUMPS_c_LIBRARY} ${MUMPS_s_LIBRARY}
                    ${MUMPS_COMMON_LIBRARY})
    if(MUMPS_PORD_LIBRARY)
        list(APPEND _mumps_libs ${MUMPS_PORD_LIBRARY})
    endif()
    list(APPEND _mumps_libs ${MUMPS_SCALAPACK_LIBRARY} ${MUMPS_METIS_LIBRARY})
    set_target_properties(MUMPS::MUMPS PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${MUMPS_INCLUDE_DIR}"
        INTERFACE_LINK_LIBRARIES "${_mumps_libs};MPI::MPI_C;LAPACK::LAPACK;BLAS::BLAS")
endif()
mark_as_advanced(MUMPS_INCLUDE_DIR MUMPS_COMMON_LIBRARY MUMPS_PORD_LIBRARY
                 MUMPS_SCALAPACK_LIBRARY MUMPS_METIS_LIBRARY)
