# The edit controller: toward the host, toward the editor, and its receiving end (packets, the
# data-exchange queue in both forms, messages). The spectrum packet's layout is checked at compile
# time in its header.
orq_add_test(plugin_controller_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/controller_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/controller_bridge_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/controller_spectrum_test.cpp
  LIBS orq_controller orq_test_host)
