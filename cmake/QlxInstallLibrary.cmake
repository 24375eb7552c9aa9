# Installs libqlx for other programs: the library with its soname link, the headers, the CMake
# package files (find_package(Qlx) gives the target Qlx::qlx) and qlx.pc for pkg-config.
include(CMakePackageConfigHelpers)
# Components: libqlx0 holds the runtime library, libqlx-dev everything a program is built with.
install(TARGETS libqlx EXPORT QlxTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libqlx0
                NAMELINK_COMPONENT libqlx-dev
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/qlx DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT libqlx-dev)
set(_qlx_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Qlx)
install(EXPORT QlxTargets NAMESPACE Qlx:: DESTINATION ${_qlx_cmake_dir} COMPONENT libqlx-dev)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/QlxConfig.cmake
     "include(\"\${CMAKE_CURRENT_LIST_DIR}/QlxTargets.cmake\")\n")
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/QlxConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/QlxConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/QlxConfigVersion.cmake
        DESTINATION ${_qlx_cmake_dir} COMPONENT libqlx-dev)
# From the folder of qlx.pc up to the prefix: "../.." for lib/pkgconfig.
file(RELATIVE_PATH QLX_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/qlx.pc.in ${CMAKE_CURRENT_BINARY_DIR}/qlx.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qlx.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT libqlx-dev)
