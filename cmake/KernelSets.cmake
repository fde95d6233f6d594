# The kernel sets this build has, by their names in text/kernel_set.h. The commands' loops run
# with AVX-512 where the processor has it, chosen when a command runs (text/kernels_avx512.h);
# with SSE2, which every x86-64 processor has, otherwise.
set(TEXTPLUG_KERNEL_SETS sse2)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND NOT WIN32)
  list(APPEND TEXTPLUG_KERNEL_SETS avx512)
endif()

# For each set, a module that runs every command with that set whatever the processor would
# choose: the tests and the benchmark run each set through the same two exports as a host does.
function(textplug_forced_modules)
  foreach(set IN LISTS TEXTPLUG_KERNEL_SETS)
    textplug_module(textplug_${set} ${PROJECT_SOURCE_DIR}/tests/forced_kernel_set.cpp)
    target_compile_definitions(textplug_${set} PRIVATE TEXTPLUG_FORCED_KERNEL_SET="${set}")
  endforeach()
endfunction()
