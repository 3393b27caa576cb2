# Compile-time budget: ccache, a fast linker, precompiled headers (set per
# target), and warnings that catch real faults.

find_program(ZENTROVA_CCACHE ccache)
if(ZENTROVA_CCACHE)
  # pch_defines/time_macros let ccache cache objects built with a PCH.
  set(_ccache ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}/..
      CCACHE_NOHASHDIR=1
      ${ZENTROVA_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_ccache})
  set(CMAKE_C_COMPILER_LAUNCHER ${_ccache})
endif()

find_program(ZENTROVA_MOLD mold)
if(ZENTROVA_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(ZENTROVA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  # The instrumented test executables take about 550 MB each (mostly code,
  # so the whole tree needs about 30 GB); their line tables at least are
  # stored compressed, which the sanitizers' symbolizer reads as they are.
  add_link_options(-fsanitize=address,undefined -Wl,--compress-debug-sections=zlib)
endif()

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Debug)
endif()
# Debug info is large and slows linking; -g1 keeps line tables for traces.
set(CMAKE_CXX_FLAGS_DEBUG "-O0 -g1")
# The optimized tree that ./scripts/run starts.
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")
