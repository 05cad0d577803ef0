#include "TApplication.h"

#include <objbase.h>

#include <utility>

#include "WideText.h"
#include "framework/TThread.h"

namespace {
TApplication theApplication;
}
TApplication* Application = &theApplication;

TApplication::~TApplication() {
    forms_.clear();
    if (comInitialized_) CoUninitialize();
}

// The shell's folder chooser wants COM on the thread that shows it.
void TApplication::Initialize() {
    comInitialized_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

void TApplication::AddForm(std::unique_ptr<TForm> form) {
    if (forms_.empty()) {
        HWND main = form->Handle();
        // Posted window messages reach the form inside modal loops too
        // (questions, the folder chooser); thread messages would not.
        SetWakeMainThread([main] { PostMessageW(main, TForm::kSynchronizeMessage, 0, 0); });
        // Waiting for a stopped job takes no input, but answers messages
        // other programs send (accessibility, automation, shutdown queries).
        SetWaitIdle([] {
            MSG sent;
            PeekMessageW(&sent, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        });
    }
    forms_.push_back(std::move(form));
}

HWND TApplication::MainFormHandle() const {
    TForm* main = MainForm();
    return main != nullptr && IsWindow(main->Handle()) ? main->Handle() : nullptr;
}

void TApplication::Run() {
    TForm* main = MainForm();
    if (main == nullptr) return;
    main->Show();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageW(main->Handle(), &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        RethrowKept();
    }
}

void TApplication::ShowException(const Exception& exception) const {
    std::wstring text = Utf8ToWide(exception.what());
    if (!text.empty() && text.back() > L'.') text += L'.';
    MessageBoxW(MainFormHandle(), text.c_str(), Utf8ToWide(Title).c_str(), MB_OK | MB_ICONERROR);
}

void TApplication::KeepException(std::exception_ptr exception) {
    if (!kept_) kept_ = exception;
}

void TApplication::RethrowKept() {
    if (kept_) std::rethrow_exception(std::exchange(kept_, nullptr));
}
