# Manual pages (section 1) for the installed programs, one call per program:
#
#   qlx_man_page(TARGET NAME "what it does")
#       generated at build time by help2man from the program's --help and --version, with
#       the sections of TARGET.h2m (beside the calling CMakeLists.txt) added when it exists;
#   qlx_man_page(TARGET PAGE file.1 [NO_HELP])
#       a page kept by hand.
#
# The page is installed gzipped in share/man/man1. Unless NO_HELP is given (a program without
# --help), the test man.TARGET checks that every option --help lists appears in the page.
find_program(QLX_HELP2MAN help2man)
find_program(QLX_GZIP gzip REQUIRED)
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(QLX_MAN_PAGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/make_man_page.cmake)
set(QLX_MAN_PAGE_CHECK ${CMAKE_CURRENT_LIST_DIR}/check_man_page.py)

function(qlx_man_page target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_HELP" "NAME;PAGE" "")
  set(page ${CMAKE_BINARY_DIR}/man/${target}.1)
  set(script_args -DGZIP=${QLX_GZIP} -DOUTPUT=${page} -P ${QLX_MAN_PAGE_SCRIPT})
  if(arg_PAGE)
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/${arg_PAGE})
    add_custom_command(OUTPUT ${page} ${page}.gz
      COMMAND ${CMAKE_COMMAND} -DCOPY=${source} ${script_args}
      DEPENDS ${source} ${QLX_MAN_PAGE_SCRIPT}
      COMMENT "Manual page ${target}.1" VERBATIM)
  elseif(QLX_HELP2MAN)
    set(include ${CMAKE_CURRENT_SOURCE_DIR}/${target}.h2m)
    if(NOT EXISTS ${include})
      set(include "")
    endif()
    add_custom_command(OUTPUT ${page} ${page}.gz
      COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${QLX_HELP2MAN} -DPROGRAM=$<TARGET_FILE:${target}>
              "-DNAME=${arg_NAME}" "-DINCLUDE=${include}" ${script_args}
      DEPENDS ${target} ${include} ${QLX_MAN_PAGE_SCRIPT}
      COMMENT "Manual page ${target}.1 from ${target} --help" VERBATIM)
  else()
    message(WARNING "help2man not found: no manual page for ${target} (scripts/install-deps.sh installs it)")
    return()
  endif()
  add_custom_target(${target}_man ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  if(BUILD_TESTING AND NOT arg_NO_HELP)
    add_test(NAME man.${target}
             COMMAND Python3::Interpreter ${QLX_MAN_PAGE_CHECK} $<TARGET_FILE:${target}> ${page})
    set_tests_properties(man.${target} PROPERTIES LABELS man)
  endif()
endfunction()
