// The main window: five fields, three browse buttons, the Start/Stop
// button and the status line; the job's window operations and the run
// control around one job at a time.
#pragma once

#include "Unit2.h"
#include "framework/ui/TButton.h"
#include "framework/ui/TEdit.h"
#include "framework/ui/TForm.h"
#include "framework/ui/TLabel.h"

class TForm1 : public TForm, public TJobWindow {
public:  // published: bound by name to the form description
    TEdit* Edit1 = nullptr;
    TEdit* Edit2 = nullptr;
    TButton* Button3 = nullptr;
    TEdit* Edit3 = nullptr;
    TEdit* Edit4 = nullptr;
    TEdit* Edit5 = nullptr;
    TLabel* Label2 = nullptr;
    TLabel* Label3 = nullptr;
    TButton* Button1 = nullptr;
    TButton* Button2 = nullptr;
    TButton* Button4 = nullptr;
    TLabel* Label1 = nullptr;

    void Button3Click(TObject* Sender);
    void NomalFinish(const AnsiString& message) override;  // message in UTF-8
    void Retry(const AnsiString& message) override;
    void FormCloseQuery(TObject* Sender, bool& CanClose);
    void Button1Click(TObject* Sender);
    void FormDropFiles(TControl* Target, const std::vector<std::string>& Paths);

public:
    explicit TForm1(TComponent* Owner);

    // The program's arguments, UTF-8: SOURCE1 SOURCE2 DEST FIRST LAST, each
    // replacing the initial text of its field; folders as a drop gives them.
    // With source 1 but no numbers, the numbers are the frames it holds, or
    // where a run recorded in the destination resumes.
    void TakeArguments(const std::vector<std::string>& arguments);

    // The job's other window operations; field texts are ANSI code page bytes.
    AnsiString ReadField(TJobField field) override;
    void SetFirstNumber(const AnsiString& text) override;
    bool Ask(const AnsiString& question) override;
    bool Confirm(const AnsiString& question) override;
    void ShowFormat(FrameFormat format) override;

protected:
    void Publish(TPublished& published) override;

private:
    void StartJob();
    bool ConfirmStop();
    bool StopJob();
    void SetInputsEnabled(bool enabled);
    void ReturnToReady();
    void ShowRunOnTaskbar();
    TEdit* FieldEdit(TJobField field) const;
    TEdit* FolderFieldOf(TControl* control) const;
    void ShowFramesOfSource1();
    bool ShowRecordedRun();
    bool ShowInPlaceStart();
};

extern TForm1* Form1;
