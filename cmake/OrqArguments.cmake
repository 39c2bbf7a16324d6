# orq_check_arguments(<call> <prefix> [KEYWORDS <multi-value keywords...>]
#                     [REQUIRED <keywords...>])
#
# Run right after cmake_parse_arguments(<prefix> ...) in a helper: stops configure, naming <call>
# (for example "orq_add_test(foo)"), when the call left arguments unparsed, gave a keyword without
# values, lacks a REQUIRED keyword, or has a value in capitals after one of KEYWORDS. That last
# case is a mistyped keyword: cmake_parse_arguments files an unknown word after a multi-value
# keyword as one of its values, so `LIBS foo LABEL threads` would otherwise link "LABEL".
include_guard(GLOBAL)

function(orq_check_arguments call prefix)
  cmake_parse_arguments(CHECK "" "" "KEYWORDS;REQUIRED" ${ARGN})
  if(CHECK_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR
            "orq_check_arguments(${call}): unknown arguments: ${CHECK_UNPARSED_ARGUMENTS}")
  endif()
  if(${prefix}_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${call}: unknown arguments: ${${prefix}_UNPARSED_ARGUMENTS}")
  endif()
  if(${prefix}_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "${call}: no values after ${${prefix}_KEYWORDS_MISSING_VALUES}")
  endif()
  foreach(keyword IN LISTS CHECK_REQUIRED)
    if(NOT DEFINED ${prefix}_${keyword})
      message(FATAL_ERROR "${call}: ${keyword} is required")
    endif()
  endforeach()
  foreach(keyword IN LISTS CHECK_KEYWORDS)
    foreach(value IN LISTS ${prefix}_${keyword})
      if(value MATCHES "^[A-Z][A-Z0-9_]*$")
        message(FATAL_ERROR "${call}: '${value}' after ${keyword} is not a keyword of this helper")
      endif()
    endforeach()
  endforeach()
endfunction()
