#include "support/PngFiles.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace {

struct Buffer {
    std::vector<uint8_t>* bytes;
    size_t offset = 0;
};

void Write(png_structp png, png_bytep data, size_t count) {
    auto* buffer = static_cast<Buffer*>(png_get_io_ptr(png));
    buffer->bytes->insert(buffer->bytes->end(), data, data + count);
}

void Read(png_structp png, png_bytep data, size_t count) {
    auto* buffer = static_cast<Buffer*>(png_get_io_ptr(png));
    if (count > buffer->bytes->size() - buffer->offset) png_error(png, "short");
    std::memcpy(data, buffer->bytes->data() + buffer->offset, count);
    buffer->offset += count;
}

void Flush(png_structp) {}

std::vector<uint8_t> Rows(const PngRecipe& recipe) {
    std::vector<uint8_t> rows;
    for (uint16_t sample : recipe.samples) {
        if (recipe.bitDepth == 16) rows.push_back(uint8_t(sample >> 8));
        rows.push_back(uint8_t(sample));
    }
    return rows;
}

bool WriteInto(const PngRecipe& recipe, std::vector<uint8_t>& file, std::vector<uint8_t>& rows) {
    Buffer buffer{&file};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> pointers(size_t(recipe.height));
    const size_t rowBytes = rows.size() / size_t(recipe.height);
    for (int32_t y = 0; y < recipe.height; ++y) pointers[size_t(y)] = rows.data() + size_t(y) * rowBytes;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &buffer, Write, Flush);
    png_set_IHDR(png, info, png_uint_32(recipe.width), png_uint_32(recipe.height), recipe.bitDepth, recipe.colorType,
                 recipe.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16] = {};
    for (int i = 0; i < 16; ++i) palette[i] = {PaletteEntry(i).red, PaletteEntry(i).green, PaletteEntry(i).blue};
    if (recipe.colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, std::min(16, 1 << recipe.bitDepth));
    png_color_16 colourKey{};
    if (recipe.key.size() == 1) colourKey.gray = recipe.key[0];
    if (recipe.key.size() == 3) colourKey = {0, recipe.key[0], recipe.key[1], recipe.key[2], 0};
    if (!recipe.key.empty()) png_set_tRNS(png, info, nullptr, 0, &colourKey);
    if (!recipe.paletteAlpha.empty())
        png_set_tRNS(png, info, recipe.paletteAlpha.data(), int(recipe.paletteAlpha.size()), nullptr);
    if (recipe.physicalSize) {
        png_set_pHYs(png, info, 3780, 3780, PNG_RESOLUTION_METER);
        png_set_gAMA_fixed(png, info, 45455);
    }
    png_text text{};
    char key[] = "Comment";
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = key;
    if (!recipe.text.empty()) {
        text.text = const_cast<char*>(recipe.text.c_str());
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
    if (recipe.bitDepth < 8) png_set_packing(png);  // a byte a sample in, as libpng's writing packs them
    png_write_image(png, pointers.data());
    if (!recipe.textAfter.empty()) {
        text.text = const_cast<char*>(recipe.textAfter.c_str());
        png_set_text(png, info, &text, 1);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool ReadFrom(const std::vector<uint8_t>& file, PngRecipe& recipe, std::vector<uint8_t>& rows,
              std::vector<png_bytep>& pointers) {
    Buffer buffer{const_cast<std::vector<uint8_t>*>(&file)};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &buffer, Read);
    png_read_info(png, info);
    recipe.width = int32_t(png_get_image_width(png, info));
    recipe.height = int32_t(png_get_image_height(png, info));
    recipe.bitDepth = png_get_bit_depth(png, info);
    recipe.colorType = png_get_color_type(png, info);
    recipe.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    rows.assign(rowBytes * size_t(recipe.height), 0);
    pointers.resize(size_t(recipe.height));
    for (int32_t y = 0; y < recipe.height; ++y) pointers[size_t(y)] = rows.data() + size_t(y) * rowBytes;
    png_read_image(png, pointers.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

PngColour PaletteEntry(int index) { return {uint8_t(index * 16), uint8_t(255 - index), uint8_t(index)}; }

int ChannelsOf(int colorType) {
    switch (colorType) {
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1;
    }
}

std::vector<uint8_t> WritePng(const PngRecipe& recipe) {
    std::vector<uint8_t> file;
    std::vector<uint8_t> rows = Rows(recipe);
    if (!WriteInto(recipe, file, rows)) file.clear();
    return file;
}

bool ReadPng(const std::vector<uint8_t>& file, PngRecipe& recipe) {
    std::vector<uint8_t> rows;
    std::vector<png_bytep> pointers;
    if (!ReadFrom(file, recipe, rows, pointers)) return false;
    recipe.samples.clear();
    for (size_t i = 0; i < rows.size(); i += recipe.bitDepth == 16 ? 2 : 1)
        recipe.samples.push_back(recipe.bitDepth == 16 ? uint16_t(rows[i] << 8 | rows[i + 1]) : rows[i]);
    return true;
}

std::vector<PngChunk> AncillaryChunks(const std::vector<uint8_t>& file) {
    std::vector<PngChunk> chunks;
    size_t offset = 8;
    while (offset + 12 <= file.size()) {
        const size_t length = size_t(file[offset]) << 24 | size_t(file[offset + 1]) << 16 |
                              size_t(file[offset + 2]) << 8 | file[offset + 3];
        if (length > file.size() - offset - 12) break;
        const std::string type(reinterpret_cast<const char*>(&file[offset + 4]), 4);
        if (type != "IHDR" && type != "IDAT" && type != "IEND")
            chunks.push_back({type, std::vector<uint8_t>(file.begin() + offset, file.begin() + offset + 12 + length)});
        offset += 12 + length;
    }
    return chunks;
}
