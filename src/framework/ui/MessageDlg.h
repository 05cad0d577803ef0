// The framework's confirmation box: a modal dialog of our own, since the
// pair No/Abort is no combination that MessageBox offers.
#pragma once

#include <windows.h>

#include "framework/SysUtils.h"

enum TMsgDlgType { mtConfirmation };
enum TMsgDlgBtn { mbYes, mbNo, mbAbort };

class TMsgDlgButtons {
public:
    TMsgDlgButtons operator<<(TMsgDlgBtn button) const {
        TMsgDlgButtons more = *this;
        more.bits_ |= 1u << button;
        return more;
    }
    bool Contains(TMsgDlgBtn button) const { return (bits_ & (1u << button)) != 0; }

private:
    unsigned bits_ = 0;
};

constexpr int mrNone = 0;
constexpr int mrAbort = IDABORT;
constexpr int mrYes = IDYES;
constexpr int mrNo = IDNO;

// Centred on the screen, caption "確認", the question icon, Msg (UTF-8,
// "\n" for a new line) and one button per answer in the order Yes, No,
// Abort. Yes is the default button where offered; otherwise there is
// none. Esc and the close box answer No. HelpCtx is not used: there is no
// help file.
int MessageDlg(const AnsiString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx);
// The same with DefaultButton as the default button, where it is offered:
// a question whose safe answer is No has No as its default, so that Enter
// pressed by habit does not answer Yes.
int MessageDlg(const AnsiString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx,
               TMsgDlgBtn DefaultButton);
