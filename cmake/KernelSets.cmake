# The kernel sets this build has, by their names in text/kernel_set.h. The commands' loops run
# with the fastest set the processor has, chosen when a command runs: AVX-512
# (text/kernels_avx512.h), AVX2 (text/kernels_avx2.h), or SSE2, which every x86-64 processor
# has. A 32-bit x86 build also has the plain set, for a processor without SSE2.
set(TEXTPLUG_KERNEL_SETS sse2)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$")
  list(PREPEND TEXTPLUG_KERNEL_SETS plain)
  list(APPEND TEXTPLUG_KERNEL_SETS avx2 avx512)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  list(APPEND TEXTPLUG_KERNEL_SETS avx2 avx512)
endif()

# Tells `target`'s code which sets the build has.
function(textplug_kernel_sets target)
  foreach(set avx2 avx512)
    if(set IN_LIST TEXTPLUG_KERNEL_SETS)
      string(TOUPPER ${set} name)
      target_compile_definitions(${target} PUBLIC TEXTPLUG_HAVE_${name})
    endif()
  endforeach()
  if(WIN32 AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|^(i.86|x86)$")
    # GCC cannot align the stack to 32 bytes on Windows, yet spills AVX registers there with
    # aligned moves; the assembler makes every such move an unaligned one, which is as fast.
    target_compile_options(${target} PUBLIC -Wa,-muse-unaligned-vector-move)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$")
      # A folding row passes between the functions of a set's loop as a vector, which the 32-bit
      # target, lacking SSE, would pass otherwise: GCC warns of that, but the loops are built
      # for their set as a whole and no vector crosses the module's boundary.
      target_compile_options(${target} PUBLIC -Wno-psabi)
    endif()
  endif()
endfunction()

# For each set, a module that runs every command with that set whatever the processor would
# choose: the tests and the benchmark run each set through the same two exports as a host does.
function(textplug_forced_modules)
  foreach(set IN LISTS TEXTPLUG_KERNEL_SETS)
    textplug_module(textplug_${set} ${PROJECT_SOURCE_DIR}/tests/forced_kernel_set.cpp)
    target_compile_definitions(textplug_${set} PRIVATE TEXTPLUG_FORCED_KERNEL_SET="${set}")
  endforeach()
endfunction()
