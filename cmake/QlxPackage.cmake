# The Debian packages: `cmake --build build --target package` (or `cpack` in the build folder)
# writes build/<package>_<version>_<arch>.deb for each install component:
#   qlxbuilder  the programs in /usr/bin, their manual pages, qlxbuild's bash completion, the
#               dialog's desktop entry and icon
#   libqlx0     the shared library libqlx.so.0 (the runtime)
#   libqlx-dev  the headers, the libqlx.so link, qlx.pc and the CMake package files
#   python3-qlx the Python module qlx and its type stub (when QLX_BUILD_PYTHON is on)
# The version is the project's. A package that needs libqlx depends on libqlx0 of the same
# version; further dependencies of the programs come from dpkg-shlibdeps.
#
# Adding a package: install its files with COMPONENT <name>, then add one qlx_deb_package()
# line below, in the list's order of dependencies.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME qlxbuilder)
set(CPACK_PACKAGE_VENDOR "QlxBuilder developers")
set(CPACK_PACKAGE_CONTACT "QlxBuilder maintainers <maintainers@users.noreply.c-seed-61651d9f.example>"
    CACHE STRING "Maintainer field of the Debian packages")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(_qlx_same_libqlx "libqlx0 (= ${PROJECT_VERSION})")

# qlx_deb_package(<component> SECTION <section> SUMMARY <line> [SHLIBDEPS]
#                 [DEPENDS <debian depends>...] [RECOMMENDS <...>] [DESCRIPTION <lines>...])
# Makes the component's package, named as the component.
function(qlx_deb_package component)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SHLIBDEPS" "SECTION;SUMMARY;RECOMMENDS"
                        "DEPENDS;DESCRIPTION")
  string(TOUPPER ${component} _c)
  set(CPACK_DEBIAN_${_c}_PACKAGE_NAME ${component} PARENT_SCOPE)
  set(CPACK_DEBIAN_${_c}_PACKAGE_SECTION ${arg_SECTION} PARENT_SCOPE)
  set(CPACK_DEBIAN_${_c}_PACKAGE_SHLIBDEPS ${arg_SHLIBDEPS} PARENT_SCOPE)
  string(JOIN ", " _depends ${arg_DEPENDS})
  set(CPACK_DEBIAN_${_c}_PACKAGE_DEPENDS "${_depends}" PARENT_SCOPE)
  set(CPACK_DEBIAN_${_c}_PACKAGE_RECOMMENDS "${arg_RECOMMENDS}" PARENT_SCOPE)
  # Line breaks kept: each becomes a continuation line of the control file's Description.
  string(JOIN "\n" _description "${arg_SUMMARY}" ${arg_DESCRIPTION})
  set(CPACK_DEBIAN_${_c}_DESCRIPTION "${_description}" PARENT_SCOPE)
  set(CPACK_COMPONENTS_ALL ${CPACK_COMPONENTS_ALL} ${component} PARENT_SCOPE)
endfunction()

set(CPACK_COMPONENTS_ALL "")
qlx_deb_package(libqlx0 SECTION libs SHLIBDEPS
  SUMMARY "library reading Quolla dictionary files"
  DESCRIPTION
  "libqlx opens Quolla dictionary files (.qlx) and data archives (.qld): their"
  "header, look-up under the file's key rules, prefix search, iteration,"
  "resources by key, extraction and a full verification of every block.")
qlx_deb_package(libqlx-dev SECTION libdevel DEPENDS ${_qlx_same_libqlx}
  SUMMARY "library reading Quolla dictionary files - development files"
  DESCRIPTION
  "The C++ headers of libqlx (qlx/reader.h), the libqlx.so link, the pkg-config"
  "file qlx.pc and the CMake package files: find_package(Qlx) gives Qlx::qlx.")
# The Python module is built for one python3 (its ABI tag names the minor version).
if(QLX_BUILD_PYTHON)
  math(EXPR _qlx_python_next "${Python3_VERSION_MINOR} + 1")
  qlx_deb_package(python3-qlx SECTION python SHLIBDEPS
    DEPENDS ${_qlx_same_libqlx} "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR})"
            "python3 (<< ${Python3_VERSION_MAJOR}.${_qlx_python_next})"
    SUMMARY "Python module reading and building Quolla dictionary files"
    DESCRIPTION
    "The module qlx opens Quolla dictionary files (.qlx) and data archives (.qld)"
    "(look-up, prefix search, iteration, resources, extraction, verification) and"
    "builds dictionaries from (key, html) pairs that a Python generator streams, or"
    "from any source file qlxbuild reads. The type stub qlx.pyi lies beside it.")
endif()
# The preview shows dictionaries in any script; without a CJK font Chinese and Japanese keys
# and articles come out as empty boxes. Qt Multimedia (found by dpkg-shlibdeps) makes no sound
# player without the GStreamer plugins.
qlx_deb_package(qlxbuilder SECTION text SHLIBDEPS
  DEPENDS ${_qlx_same_libqlx} gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  RECOMMENDS fonts-noto-cjk
  SUMMARY "compiler of Quolla dictionary files"
  DESCRIPTION
  "QlxBuilder compiles dictionary sources (Quolla text, KDic text or SugarDict, in"
  "GBK, BIG5, UTF-8 or UTF-16, and the open formats tab-separated text, dictd,"
  "StarDict, DSL and XDXF) into Quolla dictionary files (.qlx): the keys sorted"
  "and packed into compressed key blocks, the contents into compressed record"
  "blocks, with an optional style sheet. From a folder of resource files it writes"
  "a data archive (.qld) beside the dictionary."
  "It has two front ends over the same build engine: qlxbuild, a command-line"
  "program, and qlxconvert, a Qt 6 dialog; qlxinfo shows, checks and unpacks the"
  "files.")
# The programs link libqlx.so.0, which the libqlx0 package gives (its Depends above):
# dpkg-shlibdeps finds the library in the build folder and takes it as a private one.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src)
include(CPack)
