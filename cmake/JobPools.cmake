# How many compiles and links Ninja runs at once. Ninja alone starts a job per core and two more, but a
# unity batch of this tree takes far more memory than a single file: a machine with many cores and little
# memory would swap. Each kind of job gets a pool as deep as the cores, or as the memory holds jobs of its
# measured peak, whichever is less.
#
# Peaks measured with /usr/bin/time -v (maximum resident set size), GCC 12, the heaviest batch being
# tests/unit/services' updater_tests: compiling it takes 1018 MiB in the default preset and 1539 MiB under
# ASan; linking updater_tests takes 112 MiB in the default preset and 425 MiB under ASan. A job is sized at
# the ASan peak with about a third to a half again in hand, for the rest of the machine.
set(KOVEL_COMPILE_JOB_MIB 2048 CACHE STRING "MiB that one compile may take: sizes the compile job pool")
set(KOVEL_LINK_JOB_MIB 640 CACHE STRING "MiB that one link may take: sizes the link job pool")

# Adds the Ninja job pool `name`: the number of cores, or fewer when the memory holds fewer jobs of
# `job_mib` MiB each; never less than one.
function(kovel_add_job_pool name job_mib)
  if(NOT job_mib MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "The memory of one job of pool ${name} must be a number of MiB, not '${job_mib}'")
  endif()
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  cmake_host_system_information(RESULT memory_mib QUERY TOTAL_PHYSICAL_MEMORY)
  math(EXPR depth "${memory_mib} / ${job_mib}")
  if(depth GREATER cores)
    set(depth ${cores})
  elseif(depth LESS 1)
    set(depth 1)
  endif()
  set_property(GLOBAL APPEND PROPERTY JOB_POOLS ${name}=${depth})
  message(STATUS "Job pool ${name}: ${depth} (${cores} cores, ${memory_mib} MiB, ${job_mib} MiB a job)")
endfunction()

if(CMAKE_GENERATOR MATCHES "Ninja")
  kovel_add_job_pool(kovel_compile ${KOVEL_COMPILE_JOB_MIB})
  kovel_add_job_pool(kovel_link ${KOVEL_LINK_JOB_MIB})
  set(CMAKE_JOB_POOL_COMPILE kovel_compile)
  set(CMAKE_JOB_POOL_LINK kovel_link)
endif()
