# The installed application: `cmake --install` lays out, under the prefix,
#   lib/ombrelix/bin/   the shell, the backend and the tools side by side, with
#                       the system material library in materials/ (where the
#                       shell and the backend look for them, as in the build tree)
#   lib/ombrelix/lib/   the shared libraries they load
#   bin/ombrelix        a link to the shell
#   share/applications/ombrelix.desktop, share/icons/hicolor/96x96/apps/ombrelix.png
# Programs keep RUNPATH $ORIGIN/../lib and libraries $ORIGIN, so the tree
# runs wherever it is put. CPack makes a Debian package of it; its
# dependencies are the run-time packages that dpkg-shlibdeps finds for the
# installed files, with the programs they start (gmsh, Open MPI's daemon).

set(OMBRELIX_INSTALL_PROGRAMS ombrelix ombrelix-backend runnex ombrelix-pyvista-tool
    ombrelix-cad-inspector formwright ombrelix-msh2prbmsh)

# ombrelix_runtime_libraries(<out> <target>...): the project's shared
# libraries that the targets load (ombrelix_linked_targets), the cycle's
# stand-in stubs left out.
function(ombrelix_runtime_libraries out)
    ombrelix_linked_targets(reached ${ARGN})
    set(libraries "")
    foreach(t ${reached})
        get_target_property(type ${t} TYPE)
        if((type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY") AND
           NOT t MATCHES "^ombrelix_stub_")
            list(APPEND libraries ${t})
        endif()
    endforeach()
    set(${out} ${libraries} PARENT_SCOPE)
endfunction()

function(ombrelix_install_application)
    set(programs "")
    foreach(p ${OMBRELIX_INSTALL_PROGRAMS})
        if(TARGET ${p})
            list(APPEND programs ${p})
        endif()
    endforeach()
    ombrelix_runtime_libraries(libraries ${programs})
    # Each keeps the runtime path it was built with; one that loads none of
    # the project's libraries keeps none.
    foreach(t ${programs} ${libraries})
        get_target_property(path ${t} BUILD_RPATH)
        ombrelix_runtime_libraries(loads ${t})
        list(REMOVE_ITEM loads ${t})
        get_target_property(type ${t} TYPE)
        if(path)
            set_target_properties(${t} PROPERTIES INSTALL_RPATH "${path}")
        elseif(loads AND type STREQUAL "EXECUTABLE")
            set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
        elseif(loads)
            set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN")
        endif()
    endforeach()
    install(TARGETS ${programs} RUNTIME DESTINATION lib/ombrelix/bin)
    install(TARGETS ${libraries} LIBRARY DESTINATION lib/ombrelix/lib NAMELINK_SKIP)
    if(TARGET ombrelix)
        install(PROGRAMS ${PROJECT_SOURCE_DIR}/shell/app/update_file_delta.sh
            DESTINATION lib/ombrelix/bin)
        install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
            file(CREATE_LINK ../lib/ombrelix/bin/ombrelix
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/ombrelix\" SYMBOLIC)")
        install(FILES ${PROJECT_SOURCE_DIR}/packaging/ombrelix.desktop
            DESTINATION share/applications)
        install(FILES ${PROJECT_SOURCE_DIR}/frontend/public/logo.png
            DESTINATION share/icons/hicolor/96x96/apps RENAME ombrelix.png)
    endif()
endfunction()

ombrelix_install_application()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ombrelix)
set(CPACK_PACKAGE_VENDOR "Ombrelix")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Field simulation of electric machines, transformers and coils")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Ombrelix developers <developers@ombrelix.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gmsh, openmpi-bin")
include(CPack)
