# The window: the framework's UI layer on Win32 and the program itself.
add_library(zeft_ui STATIC
    framework/ui/MessageDlg.cpp
    framework/ui/ScreenDpi.cpp
    framework/ui/TApplication.cpp
    framework/ui/TControl.cpp
    framework/ui/TextWrap.cpp
    framework/ui/TForm.cpp
    framework/ui/TLabel.cpp
    framework/ui/TPublished.cpp
    framework/ui/TTaskbarButton.cpp
    framework/ui/UiFont.cpp
    framework/ui/WideText.cpp
)
target_link_libraries(zeft_ui PUBLIC zeft_framework user32 gdi32 ole32 shell32 uuid)

# The main window, apart from the program's entry, so that a test can build
# it in its own process.
add_library(zeft_window STATIC Unit1.cpp)
target_link_libraries(zeft_window PUBLIC zeft_job zeft_ui)

add_executable(ZEFT WIN32 ZEFT.cpp ZEFT.rc)
target_link_libraries(ZEFT PRIVATE zeft_window)
set_target_properties(ZEFT PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# windres does not see the files ZEFT.rc includes as its inputs.
set_source_files_properties(ZEFT.rc PROPERTIES
    OBJECT_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/ZEFT.ico;${CMAKE_BINARY_DIR}/generated/ZEFT.manifest;${CMAKE_CURRENT_SOURCE_DIR}/VersionInfo.rc;${CMAKE_BINARY_DIR}/generated/Version.h")
