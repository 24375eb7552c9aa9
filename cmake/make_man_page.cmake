# Writes one manual page and its gzipped copy (cmake -P). Either COPY names a page kept by
# hand, or help2man makes it from PROGRAM's --help and --version, with NAME as the one-line
# description and the sections of INCLUDE when given.
if(COPY)
  configure_file(${COPY} ${OUTPUT} COPYONLY)
else()
  set(include_args "")
  if(INCLUDE)
    set(include_args --include=${INCLUDE})
  endif()
  execute_process(
    COMMAND ${HELP2MAN} --no-info --section=1 --name=${NAME} ${include_args} ${PROGRAM}
    OUTPUT_VARIABLE text
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "help2man failed on ${PROGRAM}")
  endif()
  # --help shows the building machine's core count ("the number of cores, 8"); a page that
  # is installed elsewhere keeps only the rule.
  string(REGEX REPLACE "the number of cores, [0-9]+" "the number of cores" text "${text}")
  file(WRITE ${OUTPUT} "${text}")
endif()
# -n: no name or time stamp in the gzip header, so the same page gives the same bytes.
execute_process(COMMAND ${GZIP} -9 -n -c ${OUTPUT} OUTPUT_FILE ${OUTPUT}.gz RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${OUTPUT}")
endif()
