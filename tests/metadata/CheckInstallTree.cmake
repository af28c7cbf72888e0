# cmake -DBUILD_DIR=... -DPREFIX=... -DAPPSTREAMCLI=... -P CheckInstallTree.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                OUTPUT_QUIET RESULT_VARIABLE installed)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD_DIR} --prefix ${PREFIX} failed")
endif()
foreach(file bin/pelrin share/applications/pelrin.desktop share/metainfo/io.github.pelrin.Pelrin.metainfo.xml
             share/icons/hicolor/scalable/apps/pelrin.svg share/icons/hicolor/128x128/apps/pelrin.png)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "the installed tree has no ${file}")
  endif()
endforeach()
execute_process(COMMAND ${APPSTREAMCLI} validate-tree --no-net --strict ${PREFIX}
                RESULT_VARIABLE valid OUTPUT_VARIABLE report ERROR_VARIABLE report)
if(NOT valid EQUAL 0)
  message(FATAL_ERROR "appstreamcli validate-tree ${PREFIX}:\n${report}")
endif()
