# Sources of engine/ofd
file(GLOB ofd_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.c ${CMAKE_CURRENT_LIST_DIR}/*.h)
list(APPEND KESTRUM_SOURCES ${ofd_sources})
