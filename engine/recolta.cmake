# libRecolta.so: the engine library the host loads, with its exported
# interface, the engine core and the configuration windows.
# The static rooms live inside it; a program that links it gets them from it
# only, so the process has one of each module-wide object.
add_library(Recolta SHARED backup_engine.cpp)
target_link_libraries(Recolta PRIVATE engine_core config_ui ui_common PUBLIC platform Qt6::Widgets)

recolta_add_test(recolta_stowage_test UI THREADS
  SOURCES backup_engine_test.cpp ${CMAKE_SOURCE_DIR}/config_ui/ui_test_env.cpp
  LIBS Recolta recorder_sim)
if(TARGET Linkwell AND TARGET recolta_stowage_test)
  add_dependencies(recolta_stowage_test Linkwell)
endif()
