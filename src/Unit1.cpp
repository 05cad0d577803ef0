#include "Unit1.h"

#include <shlobj.h>

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>

#include "Version.h"
#include "core/FrameRange.h"
#include "DestinationLedger.h"
#include "RunRecords.h"
#include "core/RunRecordSearch.h"
#include "framework/ui/MessageDlg.h"
#include "framework/ui/WideText.h"
#include "platform/FileSystem.h"

TForm1* Form1 = nullptr;

namespace {

// The form description: the window and its controls as the designer left
// them; TForm builds the real windows from it.
const TFormDescription Form1Description{
    "TForm1", "Form1",
    238, 134, 273, 222,  // Left, Top, ClientWidth, ClientHeight
    TBorderStyle::bsSingle, biSystemMenu | biMinimize,
    "ZEFT ver" ZEFT_VERSION, clBtnFace,
    {"ＭＳ ゴシック", SHIFTJIS_CHARSET, -12},
    "FormCloseQuery",
    {
        // Class                 Name       Left Top Width Height TabOrder  Tag Caption/Text  AutoSize WordWrap OnClick
        {TControlClass::TLabel,  "Label2",  144, 66, 73,  39,  kNoTabStop, 0,
         "．ＢＭＰから            ．ＢＭＰまで", false, true, nullptr},
        {TControlClass::TLabel,  "Label3",  8,   144, 249, 41, kNoTabStop, 0, "", false, false, nullptr},
        {TControlClass::TLabel,  "Label1",  16,  10, 33,  127, kNoTabStop, 0,
         "元１　　元２　　　　　　　　　　　　　先", false, true, nullptr},
        {TControlClass::TEdit,   "Edit1",   48,  8,   169, 20, 0, 0, "C:\\001", false, false, nullptr},
        {TControlClass::TEdit,   "Edit2",   48,  112, 169, 20, 6, 0, "C:\\OUT", false, false, nullptr},
        {TControlClass::TButton, "Button3", 80,  192, 129, 25, 8, 0, "開始", false, false, "Button3Click"},
        {TControlClass::TEdit,   "Edit3",   64,  64,  73,  20, 4, 0, "00000000", false, false, nullptr},
        {TControlClass::TEdit,   "Edit4",   64,  88,  73,  20, 5, 0, "00000000", false, false, nullptr},
        {TControlClass::TEdit,   "Edit5",   48,  32,  169, 20, 2, 0, "C:\\002", false, false, nullptr},
        {TControlClass::TButton, "Button1", 224, 0,   25,  25, 1, 0, "...", false, false, "Button1Click"},
        {TControlClass::TButton, "Button2", 224, 32,  25,  25, 3, 1, "...", false, false, "Button1Click"},
        {TControlClass::TButton, "Button4", 224, 112, 25,  25, 7, 2, "...", false, false, "Button1Click"},
    },
};

const char kStopQuestion[] = "　平均化中です...\n途中で中止しますか？";
const char kNormalEnd[] = "正常終了";

// The running-job reference: set by a start, cleared by the job's end
// notification; UI thread only.
RNormal* RunningJob = nullptr;
// The job object, kept until its thread has ended. A job that ended by
// itself is released at the next start or when the window closes.
std::unique_ptr<RNormal> JobObject;

// The run's range as the fields held it at the start (the job reads the
// same texts: the fields are disabled meanwhile), for the share of frames
// done on the taskbar button. No frames: a range the job will refuse.
int32_t RunFirst = 0;
int64_t RunFrames = 0;
// The thousandths of it last shown: the button shows no finer steps, and
// each update is a call into the shell, too many for a run of small frames.
int64_t RunShownThousandths = 0;

// Set while a question of the run is open or the window waits for a stopped
// job. The window then takes no other input, also no close sent by another
// program: a stop nested inside the job's own question, or inside the wait,
// would wait for a job that waits for the UI thread.
bool RunControlBusy = false;

class BusyScope {
public:
    BusyScope() : previous_(RunControlBusy) { RunControlBusy = true; }
    ~BusyScope() { RunControlBusy = previous_; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool previous_;
};

void ReleaseEndedJob() {
    if (!JobObject) return;
    JobObject->WaitFor();  // at most the moment between its end notification and its thread's end
    JobObject.reset();
}

std::string AnsiToUtf8(const AnsiString& text) { return WideToUtf8(AnsiToWide(text)); }

// A file stands for the folder it is in (a file in a drive's root for that
// root, which the job then refuses); a folder, or a name not there (a
// destination still to be made), for itself.
std::string FolderOfDroppedItem(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Utf8ToWide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return path;
    const size_t separator = path.find_last_of('\\');
    if (separator == std::string::npos) return path;
    const bool driveRoot = separator == 2 && path[1] == ':';
    return path.substr(0, driveRoot ? separator + 1 : separator);
}

// An argument is taken as the field would take a chosen folder: absolute
// (relative to the working directory, as zeft-cli takes it), and a file
// standing for the folder it is in.
std::string FolderOfArgument(const std::string& argument) {
    const AnsiString absolute = platform::AbsolutePath(WideToAnsi(Utf8ToWide(argument)));
    return FolderOfDroppedItem(AnsiToUtf8(absolute));
}

}  // namespace

TForm1::TForm1(TComponent* Owner) : TForm(Owner, Form1Description) {
    OnDropFiles = [this](TControl* Target, const std::vector<std::string>& Paths) { FormDropFiles(Target, Paths); };
}

void TForm1::Publish(TPublished& published) {
    published.Field("Edit1", Edit1);
    published.Field("Edit2", Edit2);
    published.Field("Button3", Button3);
    published.Field("Edit3", Edit3);
    published.Field("Edit4", Edit4);
    published.Field("Edit5", Edit5);
    published.Field("Label2", Label2);
    published.Field("Label3", Label3);
    published.Field("Button1", Button1);
    published.Field("Button2", Button2);
    published.Field("Button4", Button4);
    published.Field("Label1", Label1);
    published.Method("Button3Click", TNotifyEvent([this](TObject* Sender) { Button3Click(Sender); }));
    published.Method("FormCloseQuery",
                     TCloseQueryEvent([this](TObject* Sender, bool& CanClose) { FormCloseQuery(Sender, CanClose); }));
    published.Method("Button1Click", TNotifyEvent([this](TObject* Sender) { Button1Click(Sender); }));
}

// --- run control ---

void TForm1::Button3Click(TObject*) {
    // A disabled button still takes a click sent as a message (BM_CLICK from
    // another program, as Wine's button carries it out); in Done that would
    // start a run from the number past the last.
    if (RunControlBusy || !Button3->Enabled()) return;
    if (RunningJob == nullptr) {
        StartJob();
        return;
    }
    BusyScope busy;
    if (!ConfirmStop()) return;
    // A stop that finished the last frame leaves nothing to continue: the
    // run has ended as a finished one does, and stays Done.
    if (!StopJob()) ReturnToReady();
}

void TForm1::StartJob() {
    ReleaseEndedJob();
    Button3->SetCaption("中止");
    SetInputsEnabled(false);
    Label3->SetCaption("");
    ShowRunOnTaskbar();
    JobObject = MakeThread<RNormal>(static_cast<TJobWindow&>(*this), false);
    RunningJob = JobObject.get();
}

void TForm1::ShowRunOnTaskbar() {
    int32_t first = 0, last = 0;
    const bool range = TryStrToInt(ReadField(TJobField::Edit3), first) &&
                       TryStrToInt(ReadField(TJobField::Edit4), last) && first >= 0 && last >= first;
    RunFirst = first;
    RunFrames = range ? int64_t{last} - first + 1 : 0;
    RunShownThousandths = 0;
    TaskbarProgress().SetState(TProgressState::Normal);
    if (RunFrames > 0) TaskbarProgress().SetValue(0, static_cast<uint64_t>(RunFrames));
}

// Holds the job while the stop question is open. True for Abort, which
// leaves the hold for StopJob to lift; any other answer lifts it here.
bool TForm1::ConfirmStop() {
    RNormal* job = RunningJob;
    job->Hold();
    TaskbarProgress().SetState(TProgressState::Paused);
    int answer = mrNone;
    try {
        answer = MessageDlg(kStopQuestion, mtConfirmation, TMsgDlgButtons() << mbNo << mbAbort, 0);
    } catch (...) {
        TaskbarProgress().SetState(TProgressState::Normal);
        job->Release();
        throw;
    }
    if (answer == mrAbort) return true;
    TaskbarProgress().SetState(TProgressState::Normal);
    job->Release();
    return false;
}

// The job's end notification runs during the wait and clears the reference.
// True when the job put the last frame of its range in place after all.
bool TForm1::StopJob() {
    Button3->SetEnabled(false);
    Button3->SetCaption("終了中...");
    Button3->Update();  // the wait below serves the job's calls, not the message loop
    RNormal* job = JobObject.get();
    job->Terminate();  // before the hold is lifted, so the job sees it at its next look
    job->Release();
    job->WaitFor();
    const bool rangeDone = job->RangeDone();
    JobObject.reset();
    return rangeDone;
}

void TForm1::FormCloseQuery(TObject*, bool& CanClose) {
    if (RunControlBusy) {
        CanClose = false;
        return;
    }
    if (RunningJob == nullptr) {
        ReleaseEndedJob();
        return;
    }
    BusyScope busy;
    if (!ConfirmStop()) {
        CanClose = false;
        return;
    }
    StopJob();
}

void TForm1::Retry(const AnsiString& message) {
    Label3->SetCaption(message);
    ReturnToReady();
    RunningJob = nullptr;
}

void TForm1::NomalFinish(const AnsiString& message) {
    TaskbarProgress().SetState(message == kNormalEnd ? TProgressState::None : TProgressState::Error);
    Label3->SetCaption(message);
    Button3->SetCaption("完了");
    Button3->SetEnabled(false);
    RunningJob = nullptr;
}

// At rest the taskbar button shows nothing, also after a stopped run.
void TForm1::ReturnToReady() {
    TaskbarProgress().SetState(TProgressState::None);
    Button3->SetCaption("開始");
    Button3->SetEnabled(true);
    SetInputsEnabled(true);
}

void TForm1::SetInputsEnabled(bool enabled) {
    const std::initializer_list<TControl*> inputs = {Edit1, Edit2, Edit3, Edit4, Edit5, Button1, Button2, Button4};
    for (TControl* input : inputs) input->SetEnabled(enabled);
}

// --- the job's window operations ---

TEdit* TForm1::FieldEdit(TJobField field) const {
    switch (field) {
        case TJobField::Edit1: return Edit1;
        case TJobField::Edit5: return Edit5;
        case TJobField::Edit2: return Edit2;
        case TJobField::Edit3: return Edit3;
        case TJobField::Edit4: return Edit4;
    }
    return Edit1;
}

AnsiString TForm1::ReadField(TJobField field) { return WideToAnsi(Utf8ToWide(FieldEdit(field)->Text())); }

void TForm1::SetFirstNumber(const AnsiString& text) {
    Edit3->SetText(AnsiToUtf8(text));
    int32_t next = 0;
    if (RunFrames == 0 || !TryStrToInt(text, next)) return;
    const int64_t done = int64_t{next} - RunFirst;
    if (done < 0 || done > RunFrames || done * 1000 / RunFrames == RunShownThousandths) return;
    RunShownThousandths = done * 1000 / RunFrames;
    TaskbarProgress().SetValue(uint64_t(done), uint64_t(RunFrames));
}

// The extension beside the numbers says which frames they name.
void TForm1::ShowFormat(FrameFormat format) {
    switch (format) {
        case FrameFormat::Bmp: Label2->SetCaption("．ＢＭＰから            ．ＢＭＰまで"); break;
        case FrameFormat::Png: Label2->SetCaption("．ＰＮＧから            ．ＰＮＧまで"); break;
        case FrameFormat::Tif: Label2->SetCaption("．ＴＩＦから            ．ＴＩＦまで"); break;
        // Four full-width letters would not leave the number room on its line.
        case FrameFormat::Tiff: Label2->SetCaption("．TIFFから              ．TIFFまで"); break;
        case FrameFormat::Exr: Label2->SetCaption("．ＥＸＲから            ．ＥＸＲまで"); break;
    }
}

bool TForm1::Ask(const AnsiString& question) {
    BusyScope busy;
    return MessageDlg(question, mtConfirmation, TMsgDlgButtons() << mbYes << mbNo, 0) == mrYes;
}

bool TForm1::Confirm(const AnsiString& question) {
    BusyScope busy;
    return MessageDlg(question, mtConfirmation, TMsgDlgButtons() << mbYes << mbNo, 0, mbNo) == mrYes;
}

// --- folder picker ---

void TForm1::Button1Click(TObject* Sender) {
    const int tag = dynamic_cast<TComponent&>(*Sender).Tag;
    TEdit* target = tag == 0 ? Edit1 : tag == 1 ? Edit5 : Edit2;

    char displayName[MAX_PATH] = {};  // the chooser bounds what it writes here; not used
    const std::string title = WideToAnsi(Utf8ToWide("フォルダを選択してください"));
    BROWSEINFOA info{};
    info.hwndOwner = Handle();
    info.pidlRoot = nullptr;
    info.pszDisplayName = displayName;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    info.lpfn = nullptr;
    info.lParam = 0;
    info.iImage = 0;
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderA(&info);
    if (chosen == nullptr) return;
    // The path in UTF-16, whose MAX_PATH is the system's own limit: in UTF-8
    // a path that fits it can take three times as many bytes, more than the
    // ANSI call's MAX_PATH bytes hold. On failure the field stays.
    wchar_t path[MAX_PATH] = {};
    const bool gotPath = SHGetPathFromIDListW(chosen, path) != FALSE;
    CoTaskMemFree(chosen);
    if (gotPath) target->SetText(WideToUtf8(path));
}

// --- arguments: folders dropped on the program, "Send to", shortcuts ---

void TForm1::TakeArguments(const std::vector<std::string>& arguments) {
    TEdit* const fields[] = {Edit1, Edit5, Edit2, Edit3, Edit4};
    constexpr size_t kFolders = 3;
    for (size_t i = 0; i < arguments.size() && i < std::size(fields); ++i)
        fields[i]->SetText(i < kFolders ? FolderOfArgument(arguments[i]) : arguments[i]);
    if (arguments.empty() || arguments.size() > kFolders) return;
    if (!ShowRecordedRun()) ShowFramesOfSource1();
}

// A run cut short (a stop, a failure, a crash, a power cut) goes on where
// the destination's ledger says, not from the first frame: in place the
// frames below hold averages already. Into a folder of its own the lowest
// unfinished part's journal (or an earlier version's record) says where;
// parts whose frames are all done (only their removal was cut short) are
// finished here, as zeft-cli finishes them; the numbers are then left to
// the frames found.
bool TForm1::ShowRecordedRun() {
    const RunRecords records(ReadField(TJobField::Edit1), ReadField(TJobField::Edit5), ReadField(TJobField::Edit2));
    // In place the job takes records of an earlier version into the ledger.
    if (records.InPlace()) return ShowInPlaceStart();
    FrameRange range;
    FrameFormat format = FrameFormat::Bmp;
    FindFrameRange(ReadField(TJobField::Edit1), range, format, false);
    const FrameNaming naming = FrameNaming::Default(format);
    const std::string destination = JobFolderText(ReadField(TJobField::Edit2));
    const LedgerSources sources = RunLedgerSources(
        {JobFolderText(ReadField(TJobField::Edit1)), JobFolderText(ReadField(TJobField::Edit5))}, {naming, naming},
        destination, {});
    std::vector<std::string> notices;
    const std::vector<RecordedPart> parts = RecordedParts(destination, sources, naming, records, notices);
    const RecordedPart* lowest = nullptr;
    for (const RecordedPart& part : parts)
        if (part.resume <= part.last && (lowest == nullptr || part.resume < lowest->resume)) lowest = &part;
    if (lowest != nullptr) {
        ShowFormat(format);
        Edit3->SetText(FrameNumberText(lowest->resume));
        Edit4->SetText(FrameNumberText(lowest->last));
        return true;
    }
    for (const RecordedPart& part : parts) {
        try {
            EndRecordedPart(destination, part, records, notices);
        } catch (const platform::FileError&) {
            // Kept: a later start finishes it.
        }
    }
    return false;
}

// In place the ledger says where the frames of source 1 begin to be left:
// a run cut short goes on after the frames it averaged; with every frame
// or others averaged already the whole range is shown, and 開始 asks.
bool TForm1::ShowInPlaceStart() {
    FrameRange range;
    FrameFormat format = FrameFormat::Bmp;
    if (FindFrameRange(ReadField(TJobField::Edit1), range, format, false) != FrameSearch::Found) return false;
    ShowFormat(format);
    const RunStart start = StartInPlaceByFolders(ReadField(TJobField::Edit1), ReadField(TJobField::Edit5),
                                                     ReadField(TJobField::Edit2), range.first, range.last, format);
    Edit3->SetText(FrameNumberText(start.first));
    Edit4->SetText(FrameNumberText(range.last));
    return true;
}

// A folder without frames, or none at all, leaves the numbers as they are:
// the job's checks then tell what is wrong.
void TForm1::ShowFramesOfSource1() {
    FrameRange range;
    FrameFormat format = FrameFormat::Bmp;
    if (FindFrameRange(ReadField(TJobField::Edit1), range, format, false) != FrameSearch::Found) return;
    ShowFormat(format);
    Edit3->SetText(FrameNumberText(range.first));
    Edit4->SetText(FrameNumberText(range.last));
}

// --- folders dragged from Explorer ---

// A drop on a folder field or on its "..." button fills that field, like
// the chooser; of several items the first counts. A run holds the fields
// disabled, and a drop on them is then ignored like typing.
void TForm1::FormDropFiles(TControl* Target, const std::vector<std::string>& Paths) {
    TEdit* field = FolderFieldOf(Target);
    if (field == nullptr || Paths.empty() || !field->Enabled() || !Target->Enabled()) return;
    field->SetText(FolderOfDroppedItem(Paths.front()));
}

TEdit* TForm1::FolderFieldOf(TControl* control) const {
    if (control == Edit1 || control == Button1) return Edit1;
    if (control == Edit5 || control == Button2) return Edit5;
    if (control == Edit2 || control == Button4) return Edit2;
    return nullptr;
}
