# Fails when a file under engine/ includes a header of the main program (app/), of the
# upload module (upload/) or of the disc layer (disc/): the engine sits below them all and is
# carried by the worker too.
# Run as: cmake -DROOT=<source root> -P check_engine_includes.cmake
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()
# The include prefixes of the folders above the engine: app/<module>/include/<prefix>/...
file(GLOB upper_prefixes LIST_DIRECTORIES true ${ROOT}/app/*/include/* ${ROOT}/upload/include/* ${ROOT}/disc/include/*)
set(prefixes app upload disc)
foreach(path IN LISTS upper_prefixes)
  if(IS_DIRECTORY ${path})
    get_filename_component(prefix ${path} NAME)
    list(APPEND prefixes ${prefix})
  endif()
endforeach()
list(REMOVE_DUPLICATES prefixes)
list(JOIN prefixes "|" alternatives)
# Its tests may drive it with the jobs of the layers above (the service's tests run the real
# disc jobs), so they are not scanned.
file(GLOB_RECURSE sources ${ROOT}/engine/*.h ${ROOT}/engine/*.cpp)
list(FILTER sources EXCLUDE REGEX "/tests/")
set(offenders "")
foreach(source IN LISTS sources)
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${alternatives})/")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH relative ${ROOT} ${source})
    string(STRIP "${line}" line)
    list(APPEND offenders "${relative}: ${line}")
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "The engine includes from above it:\n  ${text}")
endif()
message(STATUS "engine/ includes nothing from app/, upload/ or disc/ (${prefixes})")
