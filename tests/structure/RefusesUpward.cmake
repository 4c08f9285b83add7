# The include check run on a tree with one upward and one sideways include: it must fail and
# name both, and pass over the includes that keep the order.
execute_process(COMMAND ${CMAKE_COMMAND} -DSRC=${FIXTURE} -P ${CHECK}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(all "${out}${err}")
message("${all}")
if(rc EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with an upward include")
endif()
foreach(expected "common/Upward.h includes shell/ui/Main_Form.h: shell is not below common"
                 "current/Sideways.cpp includes reports/ui/repFrame.h: reports is not below current"
                 "2 include\\(s\\) against the order")
  if(NOT all MATCHES "${expected}")
    message(FATAL_ERROR "the check did not say: ${expected}")
  endif()
endforeach()
