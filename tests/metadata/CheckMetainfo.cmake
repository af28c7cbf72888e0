# cmake -DMETAINFO=... -DSOURCE_DIR=... -DVERSION=... -P CheckMetainfo.cmake
file(READ ${METAINFO} text)
set(problems "")

string(REGEX MATCH "<release version=\"([^\"]*)\"" _ "${text}")
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  string(APPEND problems "the newest release is '${CMAKE_MATCH_1}', the project's version is '${VERSION}'\n")
endif()

string(REGEX MATCH "<launchable type=\"desktop-id\">([^<]*)</launchable>" _ "${text}")
if(NOT CMAKE_MATCH_1 OR NOT EXISTS ${SOURCE_DIR}/resources/${CMAKE_MATCH_1})
  string(APPEND problems "the launchable '${CMAKE_MATCH_1}' is not a desktop entry under resources/\n")
endif()

string(REGEX MATCHALL "<image>[^<]*</image>" images "${text}")
if(NOT images)
  string(APPEND problems "no screenshot\n")
endif()
foreach(image ${images})
  string(REGEX MATCH "/(docs/[^<]*)</image>" _ "${image}")
  if(NOT CMAKE_MATCH_1 OR NOT EXISTS ${SOURCE_DIR}/${CMAKE_MATCH_1})
    string(APPEND problems "${image} is not a picture committed under docs/\n")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "${METAINFO}:\n${problems}")
endif()
