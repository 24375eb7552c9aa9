# The Debian package: `cmake --build build --target package` writes
# build/qlxbuilder_<version>_<arch>.deb holding everything `cmake --install` installs (the
# programs in /usr/bin, their manual pages, qlxbuild's bash completion, the dialog's desktop
# entry and icon). The version is the project's; Depends comes from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qlxbuilder)
set(CPACK_PACKAGE_VENDOR "QlxBuilder developers")
set(CPACK_PACKAGE_CONTACT "QlxBuilder maintainers <maintainers@users.noreply.c-seed-61651d9f.example>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "compiler of Quolla dictionary files")
# Line breaks kept: each becomes a continuation line of the control file's Description.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "QlxBuilder compiles dictionary sources (Quolla text, KDic text or SugarDict, in"
  "GBK, BIG5, UTF-8 or UTF-16, and the open formats tab-separated text, dictd,"
  "StarDict, DSL and XDXF) into Quolla dictionary files (.qlx): the keys sorted"
  "and packed into compressed key blocks, the contents into compressed record"
  "blocks, with an optional style sheet. From a folder of resource files it writes"
  "a data archive (.qld) beside the dictionary."
  "It has two front ends over the same build engine: qlxbuild, a command-line"
  "program, and qlxconvert, a Qt 6 dialog.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The preview shows dictionaries in any script; without a CJK font Chinese and Japanese
# keys and articles come out as empty boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
# Qt Multimedia (found by shlibdeps) makes no sound player without these GStreamer plugins.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
