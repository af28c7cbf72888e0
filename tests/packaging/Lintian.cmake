# cmake -DLINTIAN=... -DWORK=... -DSANITIZE=... -P Lintian.cmake
# Fails on any error or warning; the informational tags that remain are listed in the README.
cmake_minimum_required(VERSION 3.25)
if(SANITIZE)
  # Its program is built for finding faults, not for shipping: lintian's verdict would be on a package that
  # nobody installs. The package's layout and start are still checked by packaging_deb.
  message(STATUS "lintian skipped: this is a sanitizer build (PELRIN_SANITIZE=${SANITIZE})")
  return()
endif()
file(GLOB deb ${WORK}/out/*.deb)
list(LENGTH deb count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected the one package packaging_deb built in ${WORK}/out, found: '${deb}'")
endif()
# lintian unpacks into TMPDIR and keeps nothing in HOME: both stay in the build tree.
file(MAKE_DIRECTORY ${WORK}/lintian-tmp ${WORK}/lintian-home)
set(ENV{TMPDIR} ${WORK}/lintian-tmp)
set(ENV{HOME} ${WORK}/lintian-home)
execute_process(COMMAND ${LINTIAN} --fail-on error,warning --display-info --pedantic
                        --tag-display-limit 0 ${deb}
                RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE report)
message("${report}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "lintian found errors or warnings in ${deb}")
endif()
