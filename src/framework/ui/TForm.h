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

    TCloseQueryEvent OnCloseQuery;

    // Posted to the main form whenever a thread has queued a synchronous call.
    static constexpr UINT kSynchronizeMessage = WM_APP;

protected:
    virtual void Publish(TPublished& published) = 0;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void CreateFormWindow();
    void CreateControls();
    void CreateControl(const TControlDescription& control, int id);
    void BindPublished();
    TControl* ControlOf(HWND window) const;

    void Close();
    void Command(WPARAM wParam, LPARAM lParam);
    void DrawItem(const DRAWITEMSTRUCT& item) const;

    const TFormDescription& description_;
    HWND handle_ = nullptr;
    HWND lastFocus_ = nullptr;
    UniqueFont font_;
    std::vector<std::unique_ptr<TControl>> controls_;
    std::map<std::string, TControl*> controlsByName_;
};
