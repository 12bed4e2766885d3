# The Windows build's share of Debian's packages: they install for Linux, so the cross build takes
# only what needs no Linux library. The header-only JSON library is reached through a link in the
# build folder, as /usr/include itself must not come before mingw's C library headers.
set(TARNWICK_HEADER_ONLY_DIR ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${TARNWICK_HEADER_ONLY_DIR})
foreach(header nlohmann)
  if(NOT EXISTS /usr/include/${header})
    message(FATAL_ERROR "/usr/include/${header} is missing (scripts/install-deps.sh installs it)")
  endif()
  file(CREATE_LINK /usr/include/${header} ${TARNWICK_HEADER_ONLY_DIR}/${header} SYMBOLIC)
endforeach()

add_library(nlohmann_json INTERFACE)
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${TARNWICK_HEADER_ONLY_DIR})

# Every test program is a Windows executable that ctest (and test discovery) runs under Wine, in
# one prefix per build folder prepared on first use.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh ${CMAKE_BINARY_DIR}/wine)

if(TARNWICK_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
