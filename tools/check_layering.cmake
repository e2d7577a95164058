# Fails the build when a file includes against the layers. Each folder may include only the
# folders of its row below (itself included); a quoted include names its folder from the
# source root. Only platform/ talks to the system: everywhere else an angle include must be
# a C++ standard header (<cstring>, not <string.h>; no SDL, AL, enet, POSIX or sys/ header).
#
#   cmake -DROOT=<source dir> -P tools/check_layering.cmake
cmake_minimum_required(VERSION 3.25)

set(layers platform core net display input sound game app testhooks)

set(allowed_platform  platform)
set(allowed_core      platform core)
set(allowed_net       platform core net)
set(allowed_display   platform core net display)
set(allowed_input     platform core net input)
set(allowed_sound     platform core net sound)
set(allowed_game      platform core net display input sound game)
set(allowed_app       platform core net display input sound game app)
set(allowed_testhooks platform core net display input sound game app testhooks)

set(system_allowed platform)

set(bad "")
foreach(layer ${layers})
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${layer}/*.cpp ${ROOT}/${layer}/*.h)
  list(SORT files)
  foreach(f ${files})
    file(STRINGS ${ROOT}/${f} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${lines})
      if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]*)\"")
        set(included "${CMAKE_MATCH_1}")
        string(REGEX MATCH "^[^/]+/" folder "${included}")
        string(REGEX REPLACE "/$" "" folder "${folder}")
        if(NOT folder OR NOT folder IN_LIST allowed_${layer})
          string(REPLACE ";" "/, " may "${allowed_${layer}}/")
          list(APPEND bad "${f} includes ${included}: ${layer}/ may include only ${may}")
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]*)>")
        set(included "${CMAKE_MATCH_1}")
        if(NOT layer IN_LIST system_allowed AND NOT included MATCHES "^[a-z_]+$")
          list(APPEND bad
               "${f} includes <${included}>: only platform/ may include a system header")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(bad)
  string(REPLACE ";" "\n  " bad "${bad}")
  message(FATAL_ERROR "Includes against the layers (tools/check_layering.cmake):\n  ${bad}")
endif()
