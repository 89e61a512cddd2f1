# cmake -DPROGRAM=... -P expect_leak.cmake: the program must end in failure
# with LeakSanitizer's report of its own 64 bytes, and of nothing else.
execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE status ERROR_VARIABLE report)
if(status EQUAL 0)
  message(FATAL_ERROR "a planted leak exited 0:\n${report}")
endif()
if(NOT report MATCHES "LeakSanitizer: detected memory leaks" OR NOT report MATCHES "plantLeak")
  message(FATAL_ERROR "no report of the planted leak (status ${status}):\n${report}")
endif()
if(NOT report MATCHES "SUMMARY: AddressSanitizer: 64 byte\\(s\\) leaked in 1 allocation\\(s\\)")
  message(FATAL_ERROR "more than the planted leak reported:\n${report}")
endif()
