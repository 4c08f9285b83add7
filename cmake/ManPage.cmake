# Writes a manual page (section 1, gzip -9n as Debian wants) from a program's usage text:
#   cmake -DNAME=prog -DSUMMARY="one line" -DVERSION=x.y -DOUT=prog.1.gz
#         -DHELP_COMMAND="prog|--help" -P ManPage.cmake   (the command's words apart by |)
# The usage text goes in unchanged (no fill), under NAME, SYNOPSIS and DESCRIPTION.
string(REPLACE "|" ";" HELP_COMMAND "${HELP_COMMAND}")
execute_process(COMMAND ${HELP_COMMAND} OUTPUT_VARIABLE usage RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0 OR usage STREQUAL "")
  message(FATAL_ERROR "${NAME}: no usage text on standard output (exit ${rc})")
endif()
string(REPLACE "\r" "" usage "${usage}")
# roff: a backslash is \e, a line may not begin with a control character.
string(REPLACE "\\" "\\e" usage "${usage}")
string(REPLACE "-" "\\-" usage "${usage}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" usage "${usage}")
string(REGEX REPLACE "\n+$" "" usage "${usage}")
string(REPLACE "-" "\\-" name_roff "${NAME}")
string(SUBSTRING "${SUMMARY}" 0 1 first)
string(SUBSTRING "${SUMMARY}" 1 -1 rest)
string(TOUPPER "${first}" first)
set(page ".TH ${NAME} 1 \"\" \"Mervalo Soft Terminal ${VERSION}\" \"User Commands\"
.SH NAME
${name_roff} \\- ${SUMMARY}
.SH SYNOPSIS
.B ${NAME}
[\\fIoptions\\fR]
.SH DESCRIPTION
${first}${rest}.
The options, as \\fB${NAME} \\-\\-help\\fR shows them:
.PP
.nf
${usage}
.fi
")
get_filename_component(dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
string(REGEX REPLACE "\\.gz$" "" plain ${OUT})
file(WRITE ${plain} "${page}")
execute_process(COMMAND gzip -9nf ${plain} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${plain}")
endif()
