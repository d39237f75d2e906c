# Sources of engine/export
file(GLOB export_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.h)
list(APPEND KESTRUM_SOURCES ${export_sources})
