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

# Inside platform/ its own folders are layers too, with the window layer as the floor: it
# includes no other platform folder, and a folder above that it must reach registers a
# hook with it. A folder's sub-folders count as the folder (platform/dplay/session/ is
# dplay). "platform/*.h" are the headers directly in platform/ (refcount.h, hex.h), which
# every folder above the floor may share.
#
#   6  entry                    everything: the process entry, linked into the two programs
#   5  dplay                    win, *.h, registry, commctrl, notify
#   4  commctrl, ddraw          win, *.h, gdi
#   3  gdi, registry            win, *.h
#   3  dinput, dsound, notify   win, *.h
#   2  *.h                      win
#   1  win                      win
set(rooms win platform gdi registry commctrl ddraw dinput dsound notify dplay entry)

set(room_win      platform/win)
set(room_platform platform/win platform)
set(room_gdi      platform/win platform platform/gdi)
set(room_registry platform/win platform platform/registry)
set(room_commctrl platform/win platform platform/gdi platform/commctrl)
set(room_ddraw    platform/win platform platform/gdi platform/ddraw)
set(room_dinput   platform/win platform platform/dinput)
set(room_dsound   platform/win platform platform/dsound)
set(room_notify   platform/win platform platform/notify)
set(room_dplay    platform/win platform platform/registry platform/commctrl platform/notify
                  platform/dplay)
set(room_entry    platform/win platform platform/gdi platform/registry platform/commctrl
                  platform/ddraw platform/dinput platform/dsound platform/notify platform/dplay
                  platform/entry)

# The room of a path under platform/: "platform/win" for platform/win/..., "platform" for a
# header directly in platform/.
function(platform_room path out)
  if(path MATCHES "^platform/([^/]+)/")
    set(${out} "platform/${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "platform" PARENT_SCOPE)
  endif()
endfunction()

# How a room is named in a message: platform/win/, or platform/*.h.
function(room_shown rooms out)
  set(shown "")
  foreach(r ${rooms})
    if(r STREQUAL "platform")
      list(APPEND shown "platform/*.h")
    else()
      list(APPEND shown "${r}/")
    endif()
  endforeach()
  string(REPLACE ";" ", " shown "${shown}")
  set(${out} "${shown}" PARENT_SCOPE)
endfunction()

set(bad "")

# Every folder of platform/ has its row.
file(GLOB entries RELATIVE ${ROOT}/platform ${ROOT}/platform/*)
foreach(e ${entries})
  if(IS_DIRECTORY ${ROOT}/platform/${e} AND NOT e IN_LIST rooms)
    list(APPEND bad "platform/${e}/ has no row in the platform's table")
  endif()
endforeach()

foreach(layer ${layers})
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${layer}/*.cpp ${ROOT}/${layer}/*.h)
  list(SORT files)
  foreach(f ${files})
    if(layer STREQUAL "platform")
      platform_room(${f} room)
      string(REGEX REPLACE "^platform/?" "" name "${room}")
      if(NOT name)
        set(name platform)
      endif()
      set(may_rooms ${room_${name}})
    endif()
    file(STRINGS ${ROOT}/${f} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${lines})
      if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]*)\"")
        set(included "${CMAKE_MATCH_1}")
        string(REGEX MATCH "^[^/]+/" folder "${included}")
        string(REGEX REPLACE "/$" "" folder "${folder}")
        if(NOT folder OR NOT folder IN_LIST allowed_${layer})
          string(REPLACE ";" "/, " may "${allowed_${layer}}/")
          list(APPEND bad "${f} includes ${included}: ${layer}/ may include only ${may}")
        elseif(layer STREQUAL "platform")
          platform_room(${included} to)
          if(NOT to IN_LIST may_rooms)
            room_shown("${room}" from_shown)
            room_shown("${may_rooms}" may)
            list(APPEND bad "${f} includes ${included}: ${from_shown} may include only ${may}")
          endif()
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
