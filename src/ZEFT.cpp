// The program's entry: the application object runs the main window.
#include <windows.h>

#include "Unit1.h"
#include "framework/ui/TApplication.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    try {
        Application->Initialize();
        Application->Title = "ZEFT";
        Application->CreateForm(Form1);
        Application->Run();
    } catch (const Exception& exception) {
        Application->ShowException(exception);
    }
    return 0;
}
