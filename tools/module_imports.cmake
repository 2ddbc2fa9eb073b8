# Writes the program's dynamic list for one of its modules: every unversioned symbol the module
# leaves undefined or defines only weakly. The program then exports what it defines of these
# (the core's functions, the shared copies of inline code) and nothing else; the rest comes
# from the libraries, whose symbols carry versions or are found in them at load time anyway.
#   cmake -DNM=nm -DMODULE=libpivoine-desktop.so -DOUTPUT=imports.list -P module_imports.cmake
execute_process(COMMAND ${NM} -D --format=posix ${MODULE}
  OUTPUT_VARIABLE table COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" lines "${table}")
set(list "{\n")
foreach(line IN LISTS lines)
  # "name type [value size]"; versioned names (name@VERSION) belong to the system's libraries.
  if(line MATCHES "^([^ @]+) [UVWu]( |$)")
    string(APPEND list "  \"${CMAKE_MATCH_1}\";\n")
  endif()
endforeach()
string(APPEND list "};\n")
file(WRITE ${OUTPUT}.new "${list}")
# Unchanged contents keep their time stamp, so the program is not linked again for nothing.
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
