# cmake -DLUPDATE=<lupdate> -DTS_FILE=<.ts> -DWORK_DIR=<folder> -DSOURCES=<folders or files, comma-separated> -P complete_check.cmake
# Brings a copy of TS_FILE up to date with SOURCES and fails when a text there has no finished translation:
# a text new or changed since the last lupdate, or one whose translation is still unfinished or empty.
string(REPLACE "," ";" SOURCES "${SOURCES}")
get_filename_component(name "${TS_FILE}" NAME)
set(copy "${WORK_DIR}/${name}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(COPY_FILE "${TS_FILE}" "${copy}")
execute_process(COMMAND "${LUPDATE}" -silent -locations none ${SOURCES} -ts "${copy}"
                RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "lupdate failed: ${errors}")
endif()
file(READ "${copy}" content)
if(NOT content MATCHES "<source>")
  message(FATAL_ERROR "${name}: no texts found")
endif()
if(content MATCHES "type=\"unfinished\"|<translation></translation>")
  # Names the texts for whoever fixes it; the match above decides.
  string(REGEX MATCHALL "<source>[^<]*</source>[^<]*(<comment>[^<]*</comment>[^<]*)?<translation( type=\"unfinished\")?></translation>"
         missing "${content}")
  list(TRANSFORM missing REPLACE "<source>([^<]*)</source>.*" "\\1")
  list(JOIN missing "\n  " lines)
  message(FATAL_ERROR "${name}: texts without a finished translation (run `cmake --build build --target "
                      "update_translations`, then translate them in Qt Linguist):\n  ${lines}")
endif()
