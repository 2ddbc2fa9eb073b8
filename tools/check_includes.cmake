# Refuses an include that climbs out of its folder with "../": headers are named from the
# host's root ("core/router.h"), so that the include roots decide what a folder may see.
# Refuses as well the Windows system headers outside host/platform/, the one folder that
# knows the system.
# Run by the build: cmake -DHOST=<host folder> -P check_includes.cmake
file(GLOB_RECURSE sources ${HOST}/*.cpp ${HOST}/*.h)
set(found "")
foreach(source IN LISTS sources)
  file(STRINGS ${source} climbing REGEX "^[ \t]*#[ \t]*include[ \t]*\"\\.\\./")
  if(climbing)
    string(APPEND found "\n  ${source}: ${climbing}")
  endif()
  string(FIND "${source}" "${HOST}/platform/" at)
  if(NOT at EQUAL 0)
    file(STRINGS ${source} system REGEX "^[ \t]*#[ \t]*include[ \t]*<(windows|winbase|shlobj|shellapi|shobjidl|objbase|knownfolders|bcrypt|winhttp|io)\\.h>")
    if(system)
      string(APPEND found "\n  ${source}: ${system} (Windows headers belong in host/platform/)")
    endif()
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "includes out of place (name headers from host/, keep the system's in platform/):${found}")
endif()
