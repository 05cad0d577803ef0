// A top-level window built from its form description: the real child
// windows are created from the table, then bound by name to the fields and
// handlers that the derived form publishes.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FormDescription.h"
#include "TComponent.h"
#include "TControl.h"
#include "TPublished.h"
#include "TTaskbarProgress.h"
#include "UiFont.h"

class TForm : public TComponent {
public:
    TForm(TComponent* Owner, const TFormDescription& description);
    ~TForm() override;
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    // Builds the window once the derived form is complete, since its
    // published names are needed; the application calls it.
    void AfterConstruction();

    HWND Handle() const { return handle_; }
    void Show();

    // What the window's taskbar button shows: the system's button, unless
    // a test has put another in its place.
    TTaskbarProgress& TaskbarProgress();
    void SetTaskbarProgress(std::unique_ptr<TTaskbarProgress> progress) { taskbar_ = std::move(progress); }

    TCloseQueryEvent OnCloseQuery;
    // Set before the window is built, the form then accepts dropped files.
    TDropFilesEvent OnDropFiles;

    // Posted to the main form whenever a thread has queued a synchronous call.
    static constexpr UINT kSynchronizeMessage = WM_APP;

protected:
    virtual void Publish(TPublished& published) = 0;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void CreateFormWindow();
    void SizeToDpi();
    void CreateControls();
    void CreateControl(const TControlDescription& control, int id);
    RECT ControlPlace(const TControlDescription& control, const std::wstring& text) const;
    void ChangeDpi(int dpi, const RECT& suggested);
    void BindPublished();
    TControl* ControlOf(HWND window) const;

    void Close();
    void Command(WPARAM wParam, LPARAM lParam);
    void DrawItem(const DRAWITEMSTRUCT& item) const;
    void DropFiles(HDROP drop);

    const TFormDescription& description_;
    HWND handle_ = nullptr;
    HWND lastFocus_ = nullptr;
    int dpi_ = 96;  // of the monitor the window stands on
    UniqueFont font_;
    std::vector<std::unique_ptr<TControl>> controls_;
    std::map<std::string, TControl*> controlsByName_;
    std::unique_ptr<TTaskbarProgress> taskbar_;
};
