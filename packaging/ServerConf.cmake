# Writes the template of the service's configuration file: a head, every line of the
# server's --help as a comment (so the shipped copy documents each option the server has),
# and the options the service starts with. @SYSCONFDIR@ and @DEMODIR@ are filled at install.
#   cmake -DSERVER=<mervalo_server> -DHEAD=... -DTAIL=... -DOUT=... -P ServerConf.cmake
execute_process(COMMAND ${SERVER} --help OUTPUT_VARIABLE usage RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0 OR usage STREQUAL "")
  message(FATAL_ERROR "mervalo_server --help gave no usage text (exit ${rc})")
endif()
string(REGEX REPLACE "\n+$" "" usage "${usage}")
string(REPLACE "\n" "\n#   " usage "#   ${usage}")
file(READ ${HEAD} head)
file(READ ${TAIL} tail)
file(WRITE ${OUT}.tmp "${head}${usage}\n${tail}")
configure_file(${OUT}.tmp ${OUT} COPYONLY)
file(REMOVE ${OUT}.tmp)
