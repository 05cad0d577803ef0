/*
 * Ties each frame format to its shown name and its file extension through one constant table,
 * scanned in both directions: from a format to its row, and from an extension, compared whole, to
 * its format.
 */
#include "FrameFormat.h"

#include "PathText.h"

namespace {

struct Known {
    FrameFormat format;
    const char* name;
    const char* extension;  // lower case, with its dot
};

const Known kKnown[] = {
    {FrameFormat::Bmp, "BMP", ".bmp"},
    {FrameFormat::Png, "PNG", ".png"},
    {FrameFormat::Tif, "TIFF", ".tif"},
    {FrameFormat::Tiff, "TIFF", ".tiff"},
    {FrameFormat::Exr, "EXR", ".exr"},
};

const Known& Of(FrameFormat format) {
    for (const Known& known : kKnown)
        if (known.format == format) return known;
    // Only a value without a row in the table gets here, and it reads as BMP.
    return kKnown[0];
}

}  // namespace

const char* FrameFormatName(FrameFormat format) {
    return Of(format).name;
}

const char* FrameFormatExtension(FrameFormat format) {
    return Of(format).extension;
}

bool FrameFormatOfText(const std::string& text, FrameFormat& format) {
    // The dot makes "png" match ".png"; a text that brings its own dot matches nothing.
    const std::string extension = "." + text;
    return FrameFormatOfExtension(extension.data(), extension.size(), true, format);
}

bool FrameFormatOfExtension(const char* extension, size_t length, bool ignoreCase, FrameFormat& format) {
    for (const Known& known : kKnown) {
        const std::string own = known.extension;
        if (length == own.size() && SameLetters(extension, own.c_str(), length, ignoreCase)) {
            format = known.format;
            return true;
        }
    }
    return false;
}

std::string FrameFileName(int32_t number, FrameFormat format) {
    std::string name = FrameFileName(number);  // ".bmp"
    // Cuts ".bmp" off again: 42 as PNG goes from "00000042.bmp" through "00000042" to
    // "00000042.png".
    name.resize(name.size() - 4);
    return name + FrameFormatExtension(format);
}
