# GUI tests: a driver starts ZEFT.exe under Wine on an Xvfb display and uses
# its window as a user would. They have a Wine prefix of their own, whose
# server each test ends, so that no other test's Wine session (started
# without a display) can stand between them and the display.
add_executable(gui_test gui/MainWindowTest.cpp gui/ZeftProcess.cpp gui/ZeftWindow.cpp gui/GuiActions.cpp)
target_link_libraries(gui_test PRIVATE zeft_test_support zeft_ui user32 shell32)
add_dependencies(gui_test ZEFT)

# Not a test: tools/run drives the window through its demo run with it.
add_executable(demo_driver gui/DemoDriver.cpp gui/ZeftProcess.cpp gui/ZeftWindow.cpp gui/GuiActions.cpp)
target_link_libraries(demo_driver PRIVATE zeft_test_support user32 shell32)
add_dependencies(demo_driver ZEFT)

set(ZEFT_GUI_STATE ${CMAKE_BINARY_DIR}/gui-xvfb)
set(ZEFT_WITH_XVFB ${CMAKE_CURRENT_SOURCE_DIR}/gui/with-xvfb)
add_test(NAME gui-display-start COMMAND ${ZEFT_WITH_XVFB} start ${ZEFT_GUI_STATE})
add_test(NAME gui-display-stop COMMAND ${ZEFT_WITH_XVFB} stop ${ZEFT_GUI_STATE})
set_tests_properties(gui-display-start PROPERTIES FIXTURES_SETUP gui-display)
set_tests_properties(gui-display-stop PROPERTIES FIXTURES_CLEANUP gui-display)

# The same tests under the Japanese code page and under a Western one.
foreach(variant IN ITEMS "ja:ja_JP.UTF-8" "western:C.UTF-8")
  string(REPLACE ":" ";" variant "${variant}")
  list(GET variant 0 name)
  list(GET variant 1 locale)
  add_test(NAME gui_test_${name}
           COMMAND ${ZEFT_WITH_XVFB} run ${ZEFT_GUI_STATE}
                   ${CMAKE_SOURCE_DIR}/tools/wine-run $<TARGET_FILE:gui_test>)
  set_tests_properties(gui_test_${name} PROPERTIES
      ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-gui;LC_ALL=${locale}"
      FIXTURES_REQUIRED gui-display
      RESOURCE_LOCK wineprefix-gui
      TIMEOUT 600)
endforeach()

# The run-control scenarios once more with every flush 10 ms slower, as on
# a USB disk or a share, so that frames pile up ahead of the count: the
# bench's preloaded library, built for this machine, reaches every process
# of the Wine session.
find_program(ZEFT_HOST_CC NAMES cc gcc)
set(ZEFT_SLOW_FLUSH ${CMAKE_BINARY_DIR}/slow-flush.so)
add_custom_command(OUTPUT ${ZEFT_SLOW_FLUSH}
    COMMAND ${ZEFT_HOST_CC} -O2 -shared -fPIC ${CMAKE_SOURCE_DIR}/tools/bench-helpers/slow-flush.c
            -o ${ZEFT_SLOW_FLUSH} -ldl
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/bench-helpers/slow-flush.c VERBATIM)
add_custom_target(slow_flush DEPENDS ${ZEFT_SLOW_FLUSH})
add_dependencies(gui_test slow_flush)
add_test(NAME gui_test_slow_flush
         COMMAND ${ZEFT_WITH_XVFB} run ${ZEFT_GUI_STATE} ${CMAKE_SOURCE_DIR}/tools/wine-run $<TARGET_FILE:gui_test>
                 --gtest_filter=MainWindow.Stop*:MainWindow.Closing*:MainWindow.Abort*)
set_tests_properties(gui_test_slow_flush PROPERTIES
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-gui;LC_ALL=ja_JP.UTF-8;LD_PRELOAD=${ZEFT_SLOW_FLUSH}"
    FIXTURES_REQUIRED gui-display
    RESOURCE_LOCK wineprefix-gui
    TIMEOUT 600)

# The text rules of the UI layer, without a display.
zeft_add_test(ui_text_test gui/UiTextTest.cpp)
target_link_libraries(ui_text_test PRIVATE zeft_ui)

# The window in the test's own process, its taskbar button replaced by a
# recording; it needs the display too.
add_executable(taskbar_test gui/TaskbarProgressTest.cpp)
target_link_libraries(taskbar_test PRIVATE zeft_window zeft_test_support)
add_test(NAME taskbar_test
         COMMAND ${ZEFT_WITH_XVFB} run ${ZEFT_GUI_STATE} ${CMAKE_SOURCE_DIR}/tools/wine-run $<TARGET_FILE:taskbar_test>)
set_tests_properties(taskbar_test PROPERTIES
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-gui;LC_ALL=ja_JP.UTF-8"
    FIXTURES_REQUIRED gui-display
    RESOURCE_LOCK wineprefix-gui
    TIMEOUT 300)
