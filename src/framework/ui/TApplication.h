// The application object: owns the forms, runs the message loop and shows
// escaped exceptions in its error box.
#pragma once

#include <windows.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "TComponent.h"
#include "TForm.h"
#include "framework/SysUtils.h"

class TApplication : public TComponent {
public:
    TApplication() = default;
    ~TApplication() override;

    void Initialize();

    // Constructs a form owned by the application; the first one created
    // becomes the main form, whose closing ends Run.
    template <class Form>
    void CreateForm(Form*& reference) {
        auto form = std::make_unique<Form>(this);
        form->AfterConstruction();
        reference = form.get();
        AddForm(std::move(form));
    }

    void Run();

    // The error box: modal, the title as caption, error icon, OK.
    void ShowException(const Exception& exception) const;
    // An exception of another type met in a window procedure: rethrown by
    // the message loop, since it must not unwind through the system.
    void KeepException(std::exception_ptr exception);

    TForm* MainForm() const { return forms_.empty() ? nullptr : forms_.front().get(); }
    HWND MainFormHandle() const;  // nullptr once the main window is gone

    std::string Title;  // UTF-8

private:
    void AddForm(std::unique_ptr<TForm> form);
    void RethrowKept();

    std::vector<std::unique_ptr<TForm>> forms_;
    std::exception_ptr kept_;
    bool comInitialized_ = false;
};

extern TApplication* Application;
