#include "support/FakeWindow.h"

namespace {

const char* FieldName(TJobField field) {
    static const char* const names[] = {"Edit1", "Edit5", "Edit2", "Edit3", "Edit4"};
    return names[static_cast<int>(field)];
}

}  // namespace

FakeWindow::FakeWindow(std::string source1, std::string source2, std::string destination, std::string first,
                       std::string last)
    : fields_{std::move(source1), std::move(source2), std::move(destination), std::move(first), std::move(last)} {}

AnsiString FakeWindow::ReadField(TJobField field) {
    log.push_back(std::string("read ") + FieldName(field));
    return fields_[static_cast<int>(field)];
}

void FakeWindow::SetFirstNumber(const AnsiString& text) {
    log.push_back("set Edit3 " + text);
    fields_[static_cast<int>(TJobField::Edit3)] = text;
    if (onFirstNumberSet) onFirstNumberSet();
}

bool FakeWindow::Ask(const AnsiString& question) {
    log.push_back("ask");
    questions.push_back(question);
    return answerYes;
}

bool FakeWindow::Confirm(const AnsiString& question) {
    log.push_back("confirm");
    confirmations.push_back(question);
    return confirmYes;
}

bool FakeWindow::AskedFormat(FrameFormat& asked) {
    if (format) asked = *format;
    return format.has_value();
}

void FakeWindow::Notice(const AnsiString& text) {
    notices.push_back(text);
}

void FakeWindow::Retry(const AnsiString& text) {
    log.push_back("Retry");
    ++ends;
    endedWith = "Retry";
    message = text;
}

void FakeWindow::NomalFinish(const AnsiString& text) {
    log.push_back("NomalFinish");
    ++ends;
    endedWith = "NomalFinish";
    message = text;
}

void FakeWindow::Run() {
    auto job = MakeThread<RNormal>(*this, false);
    job->WaitFor();
}
