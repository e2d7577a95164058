# Run by cmake --install (and by CPack) after the variables of dist/CMakeLists.txt are set:
# installs the program into games/ or bin/ for the prefix of this install, and the desktop
# entry that starts it from there.
if(QUARBO_INSTALL_GAMESDIR)
  set(gamesdir "${QUARBO_INSTALL_GAMESDIR}")
elseif(CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?/*$")
  set(gamesdir games)
else()
  set(gamesdir "${QUARBO_INSTALL_BINDIR}")
endif()
if(IS_ABSOLUTE "${gamesdir}")
  set(program_dir "${gamesdir}")
else()
  set(program_dir "${CMAKE_INSTALL_PREFIX}/${gamesdir}")
endif()
string(REGEX REPLACE "/+" "/" program_dir "${program_dir}")
string(REGEX REPLACE "/$" "" program_dir "${program_dir}")

file(INSTALL DESTINATION "${program_dir}" TYPE EXECUTABLE FILES "${QUARBO_PROGRAM}")
# The installed program carries no debugging information (the build's own keeps it), unless
# the build was configured with -DQUARBO_INSTALL_STRIP=OFF; cmake --install --strip and
# CPack's CPACK_STRIP_FILES strip it in any case.
if((QUARBO_INSTALL_STRIP OR CMAKE_INSTALL_DO_STRIP) AND QUARBO_STRIP)
  execute_process(COMMAND "${QUARBO_STRIP}" "$ENV{DESTDIR}${program_dir}/quarbo"
                  RESULT_VARIABLE stripped)
  if(NOT stripped EQUAL 0)
    message(FATAL_ERROR "Could not strip $ENV{DESTDIR}${program_dir}/quarbo")
  endif()
elseif(QUARBO_INSTALL_STRIP)
  message(FATAL_ERROR "No strip program was found to strip the installed program with")
endif()

# Exec takes the path quoted when it holds a space; characters that a desktop entry would
# need escaped inside quotes are refused rather than written wrongly.
set(QUARBO_PROGRAM_PATH "${program_dir}/quarbo")
if(QUARBO_PROGRAM_PATH MATCHES "[\"`$\\\\%\n\t]")
  message(FATAL_ERROR "The program's path ${QUARBO_PROGRAM_PATH} cannot go into a desktop entry")
endif()
if(QUARBO_PROGRAM_PATH MATCHES " ")
  set(QUARBO_DESKTOP_EXEC "\"${QUARBO_PROGRAM_PATH}\"")
else()
  set(QUARBO_DESKTOP_EXEC "${QUARBO_PROGRAM_PATH}")
endif()

# Each install writes its own copy, so that installs into different places can run at once.
string(MD5 place "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(desktop "${QUARBO_STAGING}/${place}/quarbo.desktop")
configure_file("${QUARBO_DESKTOP_TEMPLATE}" "${desktop}" @ONLY)
if(IS_ABSOLUTE "${QUARBO_INSTALL_DATADIR}")
  set(datadir "${QUARBO_INSTALL_DATADIR}")
else()
  set(datadir "${CMAKE_INSTALL_PREFIX}/${QUARBO_INSTALL_DATADIR}")
endif()
file(INSTALL DESTINATION "${datadir}/applications" TYPE FILE FILES "${desktop}")
