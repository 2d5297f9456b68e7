# cmake -DLIBRARY=<lib.so> -DEXPORTS=<list file> -DNM=<nm> -P check_exports.cmake
# Fails unless the library's defined dynamic symbols are exactly the export list, apart from
# the few names the toolchain itself adds to every shared library.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/orv_shared_libraries.cmake)

if(NOT NM)
  set(NM nm)
endif()
execute_process(COMMAND ${NM} -D --defined-only --demangle ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}: ${errors}")
endif()

set(toolchain_names _init _fini _edata _end __bss_start)
string(REPLACE "\n" ";" lines "${listing}")
set(exported)
foreach(line IN LISTS lines)
  # "<address> <type> <name>"; C++ names may hold spaces.
  if(line MATCHES "^[0-9a-fA-F]* +[A-Za-z] (.+)$")
    set(name "${CMAKE_MATCH_1}")
    if(NOT name IN_LIST toolchain_names)
      list(APPEND exported "${name}")
    endif()
  endif()
endforeach()

orv_read_export_list(${EXPORTS} expected)
set(missing)
foreach(name IN LISTS expected)
  if(NOT name IN_LIST exported)
    list(APPEND missing "  ${name}")
  endif()
endforeach()
set(extra)
foreach(name IN LISTS exported)
  if(NOT name IN_LIST expected)
    list(APPEND extra "  ${name}")
  endif()
endforeach()

if(missing OR extra)
  list(JOIN missing "\n" missing_text)
  list(JOIN extra "\n" extra_text)
  message(FATAL_ERROR "${LIBRARY} does not export exactly ${EXPORTS}\n"
    "listed but not exported (mark them with ORV_DLL_EXPORT):\n${missing_text}\n"
    "exported but not listed:\n${extra_text}")
endif()
list(LENGTH exported count)
message(STATUS "${LIBRARY}: exactly the ${count} listed names")
