# cmake -P cmake/source_filter_check.cmake: the source filter of lumetra_library keeps a
# library's files when the checkout itself sits under a folder named tests, testing, fuzz
# or programs, and still drops those folders inside the library.
include(${CMAKE_CURRENT_LIST_DIR}/Lumetra.cmake)
set(dir "/home/user/tests/testing/fuzz/programs/lumetra/core")
set(srcs ${dir}/a.cpp ${dir}/groups/b.cpp ${dir}/tests/c.cpp ${dir}/fuzz/d_fuzz.cpp
         ${dir}/tools/programs/e.cpp ${dir}/modules/f.cpp ${dir}/modulesx/g.cpp ${dir}/testing/h.cpp
         ${dir}/vrpn/testing/i.cpp ${dir}/testingx/j.cpp)
lumetra_filter_sources(srcs ${dir} "modules")
set(want ${dir}/a.cpp ${dir}/groups/b.cpp ${dir}/modulesx/g.cpp ${dir}/testingx/j.cpp)
if(NOT srcs STREQUAL want)
  message(FATAL_ERROR "source filter kept: ${srcs}\nwanted: ${want}")
endif()
