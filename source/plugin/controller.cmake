# The edit controller and the spectrum packet it receives. Independent of the processor library:
# the packet record is shared through its header, and its validation lives here.
add_library(orq_spectrum_packet STATIC ${CMAKE_CURRENT_LIST_DIR}/spectrum_packet.cpp)
target_include_directories(orq_spectrum_packet PUBLIC ${PROJECT_SOURCE_DIR}/source)
target_link_libraries(orq_spectrum_packet PUBLIC orq_common orq_parameters)

add_library(orq_controller STATIC
  ${CMAKE_CURRENT_LIST_DIR}/controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controller_values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controller_bridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controller_spectrum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controller_text.cpp)
target_include_directories(orq_controller PUBLIC ${PROJECT_SOURCE_DIR}/source)
target_link_libraries(orq_controller PUBLIC
  orq_common orq_parameters orq_spectrum_packet orq_sdk_gap vst3sdk)

# On Windows the controller creates the native editor.
if(WIN32)
  target_link_libraries(orq_controller PUBLIC orq_editor)
endif()
