# Cross-building for 64-bit Windows with Debian's MinGW-w64 (POSIX threads, for std::thread),
# against the libraries scripts/windows-build.sh builds into PIVOINE_WINDOWS_PREFIX; the tests
# run under Wine, headless, in the Wine prefix PIVOINE_WINE_PREFIX (with PIVOINE_WINE_HOME as
# their home).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_ASM_COMPILER x86_64-w64-mingw32-gcc-posix)

# Passed on to the compiler checks that CMake configures on its own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PIVOINE_WINDOWS_PREFIX PIVOINE_WINE_PREFIX PIVOINE_WINE_HOME)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(PIVOINE_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${PIVOINE_WINDOWS_PREFIX})
  # pkg-config looks only at the Windows libraries, never at the build machine's.
  set(ENV{PKG_CONFIG_LIBDIR} ${PIVOINE_WINDOWS_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(PIVOINE_WINE_PREFIX)
  # No display, no dialog, no debugging chatter; Mono and Gecko are never asked for.
  set(wine_home_variables)
  if(PIVOINE_WINE_HOME)
    set(wine_home_variables HOME=${PIVOINE_WINE_HOME} XDG_CONFIG_HOME=${PIVOINE_WINE_HOME}/config
      XDG_DATA_HOME=${PIVOINE_WINE_HOME}/data XDG_CACHE_HOME=${PIVOINE_WINE_HOME}/cache)
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX=${PIVOINE_WINE_PREFIX}
    ${wine_home_variables} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= wine)
endif()
