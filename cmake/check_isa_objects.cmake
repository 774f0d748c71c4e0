# Fails if an object of the block scans and count kernels, each compiled for
# its own instruction set, defines a symbol that the linker may merge with a
# copy compiled for another: a weak definition (an inline function or a
# template that was not inlined). Each may define only its own entry point.
#
# cmake -DNM=<nm> -DOBJECTS=<a;b;...> -P check_isa_objects.cmake
set(failed FALSE)
foreach(object ${OBJECTS})
  execute_process(COMMAND ${NM} -C --defined-only ${object}
                  OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(SEND_ERROR "${NM} failed on ${object}")
  endif()
  string(REGEX MATCHALL "[^\n]* [WVu] [^\n]*" shared "${symbols}")
  foreach(line ${shared})
    message(SEND_ERROR "${object}: shared definition: ${line}")
    set(failed TRUE)
  endforeach()
endforeach()
list(LENGTH OBJECTS count)
if(NOT failed)
  message(STATUS "${count} scan and kernel objects define only their own entry points")
endif()
