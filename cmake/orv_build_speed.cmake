# Build speed: a compiler cache shared between checkouts, and a fast linker.
#
# The cache is used when ccache is installed and ORV_CCACHE is on (the default; configure
# with -DORV_CCACHE=OFF, or set CCACHE_DISABLE=1 for one build, to do without it). Paths
# below the checkout are made relative and the working directory is left out of the hash,
# so a second clone, a work tree or CI's fresh clone on the same machine reuse the results.
option(ORV_CCACHE "Compile through ccache when it is installed" ON)
find_program(ORV_CCACHE_PROGRAM ccache)
if(ORV_CCACHE AND ORV_CCACHE_PROGRAM)
  set(launcher ${CMAKE_COMMAND} -E env
    CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
    CCACHE_NOHASHDIR=1
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    CCACHE_MAXSIZE=20G
    ${ORV_CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
  # Debug info names sources relative to the checkout, so cached objects fit any clone.
  add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)
endif()

# mold, else lld, when installed: linking the test programs is a large share of a warm build.
option(ORV_FAST_LINKER "Link with mold or lld when installed" ON)
if(ORV_FAST_LINKER)
  find_program(ORV_MOLD mold)
  find_program(ORV_LLD ld.lld)
  if(ORV_MOLD)
    # Each segment on its own pages: mold 1.10 may otherwise start the read-only-after-
    # relocation range inside a page shared with a small TLS block, and the loader then
    # refuses the program ("cannot apply additional memory protection after relocation").
    add_link_options(-fuse-ld=mold -Wl,-z,separate-loadable-segments)
  elseif(ORV_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
