# One short fuzzing run of a target over its seed corpus: every seed is run, then
# RUNS inputs mutated from them with a fixed seed. New inputs go to a scratch
# directory, never into the corpus in the tree. Fails when the corpus is empty,
# or when the target crashes, leaks or breaks an invariant.
file(GLOB seeds ${CORPUS}/*)
if(NOT seeds)
  message(FATAL_ERROR "no seed inputs in ${CORPUS}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/new)
set(args -runs=${RUNS} -seed=1 -max_len=8192 -artifact_prefix=${SCRATCH}/)
if(DICT)
  list(APPEND args -dict=${DICT})
endif()
execute_process(COMMAND ${FUZZER} ${args} ${SCRATCH}/new ${CORPUS}
                WORKING_DIRECTORY ${SCRATCH} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${rc}); the input that did it is in ${SCRATCH}")
endif()
