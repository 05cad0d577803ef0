/*
 * Creates a font at the description's height scaled to dpi, after checking which faces are
 * installed for its charset. The requested face comes first, then the list in its order; when none
 * is found the requested name is used after all and the system picks the substitute.
 */
#include "UiFont.h"

#include <string>

#include "ScreenDpi.h"
#include "WideText.h"
#include "framework/SysUtils.h"

namespace {

// Fixed-pitch Japanese faces with 12-pixel full-width cells at height -12:
// the Windows one under both its names, then the IPA face of Linux systems.
const wchar_t* const kJapaneseFaces[] = {L"ＭＳ ゴシック", L"MS Gothic", L"IPAGothic", L"IPAゴシック"};

// Called for a matching font; returning 0 ends the enumeration, since one match answers the
// question.
int CALLBACK NoteFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool FaceInstalled(const std::wstring& face, BYTE charset) {
    // lfFaceName holds LF_FACESIZE characters with the terminator, so a longer name cannot be
    // asked for. The copy writes no terminator; the zeroed structure supplies it.
    if (face.size() >= LF_FACESIZE) return false;
    LOGFONTW wanted{};
    wanted.lfCharSet = charset;
    face.copy(wanted.lfFaceName, face.size());
    bool found = false;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &wanted, NoteFound, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

std::wstring InstalledFace(const TFontDescription& font) {
    std::wstring requested = Utf8ToWide(font.Name);
    if (FaceInstalled(requested, font.Charset)) return requested;
    for (const wchar_t* face : kJapaneseFaces)
        if (FaceInstalled(face, font.Charset)) return face;
    return requested;
}

}  // namespace

UniqueFont CreateUiFont(const TFontDescription& font, int dpi) {
    std::wstring face = InstalledFace(font);
    HFONT handle = CreateFontW(ScaleToDpi(font.Height, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, font.Charset,
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                               face.c_str());
    if (handle == nullptr) throw Exception("フォントを作成できません");
    return UniqueFont(handle);
}
