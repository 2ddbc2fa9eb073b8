# Refuses an include that climbs out of its folder with "../": headers are named from the
# host's root ("core/router.h"), so that the include roots decide what a folder may see.
# Run by the build: cmake -DHOST=<host folder> -P check_includes.cmake
file(GLOB_RECURSE sources ${HOST}/*.cpp ${HOST}/*.h)
set(found "")
foreach(source IN LISTS sources)
  file(STRINGS ${source} climbing REGEX "^[ \t]*#[ \t]*include[ \t]*\"\\.\\./")
  if(climbing)
    string(APPEND found "\n  ${source}: ${climbing}")
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "includes that climb with \"../\" (name the header from host/ instead):${found}")
endif()
