# Writes a tree of sources, runs the layering check on it and compares what it reports with the includes that
# break a rule.
file(REMOVE_RECURSE ${TREE})
function(source path)
  list(JOIN ARGN "\n" text)
  file(WRITE ${TREE}/${path} "${text}\n")
endfunction()

source(src/platform/Log.h "#pragma once")
source(src/model/Track.h "#pragma once" "#include \"platform/Log.h\"")
source(src/tags/Tagger.h "#include \"model/Track.h\"" "#include \"tools/Finder.h\"")
source(src/tools/Finder.h "#include \"tags/Tagger.h\"" "#include <QString>")
source(src/engine/Queue.cpp "#include \"Queue.h\"" "  #  include \"device/NJB.h\"")
source(src/device/NJB.cpp "#include \"engine/Queue.h\"" "#include \"mtp/MtpPlayer.h\"")
source(src/views/Tab.cpp "#include \"../app/Main.h\"" "#include \"preferences/Preferences.h\"")
source(src/app/Main.h "#include \"views/Tab.h\"")
source(testbed/mtp/MtpPlayer.h "#include \"bus/Bus.h\"" "#include \"model/Track.h\"")
source(testbed/bus/Bus.h "#pragma once")

execute_process(COMMAND bash ${SCRIPT} ${TREE} RESULT_VARIABLE status OUTPUT_VARIABLE output)
set(expected
  "src/device/NJB.cpp:2:#include \"mtp/MtpPlayer.h\": the virtual players are no part of the program"
  "src/engine/Queue.cpp:2:  #  include \"device/NJB.h\": engine may not use device"
  "src/tags/Tagger.h:2:#include \"tools/Finder.h\": tags may not use tools"
  "src/views/Tab.cpp:1:#include \"../app/Main.h\": climbs out of its folder"
  "testbed/mtp/MtpPlayer.h:2:#include \"model/Track.h\": testbed uses nothing of src")
list(JOIN expected "\n" expected)
string(STRIP "${output}" output)
if(status EQUAL 0 OR NOT output STREQUAL expected)
  message(FATAL_ERROR "exit ${status}, reported:\n${output}\nexpected:\n${expected}")
endif()
