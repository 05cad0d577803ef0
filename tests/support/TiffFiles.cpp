#include "support/TiffFiles.h"

#include <Imath/half.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "support/TempDir.h"

// Through a file: libtiff's own, the plainest way in and out of it.
namespace {

std::string TemporaryPath(const TempDir& dir) { return dir / "image.tif"; }

void PutSample(const TiffRecipe& recipe, double value, uint8_t* out) {
    if (recipe.sampleFormat == SAMPLEFORMAT_IEEEFP && recipe.bitsPerSample == 16) {
        const half h(static_cast<float>(value));
        std::memcpy(out, &h, 2);
    } else if (recipe.bitsPerSample == 32 && recipe.sampleFormat == SAMPLEFORMAT_UINT) {
        const uint32_t v = uint32_t(value);
        std::memcpy(out, &v, 4);
    } else if (recipe.sampleFormat == SAMPLEFORMAT_IEEEFP) {
        const float f = float(value);
        std::memcpy(out, &f, 4);
    } else if (recipe.bitsPerSample == 16) {
        const uint16_t v = uint16_t(value);
        std::memcpy(out, &v, 2);
    } else {
        *out = uint8_t(value);
    }
}

double GetSample(const TiffRecipe& recipe, const uint8_t* in) {
    if (recipe.sampleFormat == SAMPLEFORMAT_IEEEFP && recipe.bitsPerSample == 16) {
        half h;
        std::memcpy(&h, in, 2);
        return float(h);
    }
    if (recipe.bitsPerSample == 32 && recipe.sampleFormat == SAMPLEFORMAT_UINT) {
        uint32_t v;
        std::memcpy(&v, in, 4);
        return v;
    }
    if (recipe.sampleFormat == SAMPLEFORMAT_IEEEFP) {
        float f;
        std::memcpy(&f, in, 4);
        return f;
    }
    if (recipe.bitsPerSample == 16) {
        uint16_t v;
        std::memcpy(&v, in, 2);
        return v;
    }
    return *in;
}

}  // namespace

std::vector<uint8_t> WriteTiff(const TiffRecipe& recipe) {
    TempDir dir;
    TIFF* tif = TIFFOpen(TemporaryPath(dir).c_str(), recipe.bigEndian ? "wb" : "wl");
    if (tif == nullptr) return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(recipe.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(recipe.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(recipe.bitsPerSample));
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, uint16_t(recipe.sampleFormat));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(recipe.channels));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(recipe.photometric));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(recipe.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(recipe.compression));
    if (recipe.predictor != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, uint16_t(recipe.predictor));
    if (recipe.orientation != 0) TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(recipe.orientation));
    if (recipe.subsamplingX != 0)
        TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, uint16_t(recipe.subsamplingX), uint16_t(recipe.subsamplingY));
    if (!recipe.extraSamples.empty())
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(recipe.extraSamples.size()), recipe.extraSamples.data());
    if (!recipe.description.empty()) TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, recipe.description.c_str());
    if (recipe.xResolution != 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, recipe.xResolution);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, recipe.xResolution);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
    }
    if (recipe.photometric == PHOTOMETRIC_PALETTE) {
        std::vector<uint16_t> map(size_t(1) << recipe.bitsPerSample, 0);
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    const size_t sampleBytes = size_t(recipe.bitsPerSample / 8);
    const size_t pixelBytes = sampleBytes * size_t(recipe.channels);
    std::vector<uint8_t> pixels(std::max(size_t(recipe.width) * size_t(recipe.height) * pixelBytes, recipe.samples.size() * sampleBytes));
    for (size_t i = 0; i < recipe.samples.size(); ++i)
        PutSample(recipe, recipe.samples[i], pixels.data() + i * sampleBytes);
    bool fine = true;
    if (recipe.subsamplingX != 0) {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(recipe.rowsPerStrip));
        size_t at = 0;
        for (uint32_t strip = 0; strip < TIFFNumberOfStrips(tif); ++strip) {
            const uint32_t rows = std::min<uint32_t>(uint32_t(recipe.rowsPerStrip), uint32_t(recipe.height) - strip * uint32_t(recipe.rowsPerStrip));
            const tmsize_t bytes = TIFFVStripSize(tif, rows);
            fine = fine && at + size_t(bytes) <= pixels.size() && TIFFWriteEncodedStrip(tif, strip, &pixels[at], bytes) == bytes;
            at += size_t(bytes);
        }
    } else if (recipe.tileSize != 0) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(recipe.tileSize));
        TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(recipe.tileSize));
        std::vector<uint8_t> tile(size_t(recipe.tileSize) * size_t(recipe.tileSize) * pixelBytes);
        for (int32_t top = 0; top < recipe.height; top += recipe.tileSize)
            for (int32_t left = 0; left < recipe.width; left += recipe.tileSize) {
                std::fill(tile.begin(), tile.end(), 0);
                for (int32_t y = top; y < std::min(recipe.height, top + recipe.tileSize); ++y)
                    for (int32_t x = left; x < std::min(recipe.width, left + recipe.tileSize); ++x)
                        std::memcpy(&tile[(size_t(y - top) * size_t(recipe.tileSize) + size_t(x - left)) * pixelBytes],
                                    &pixels[(size_t(y) * size_t(recipe.width) + size_t(x)) * pixelBytes], pixelBytes);
                fine = fine && TIFFWriteTile(tif, tile.data(), uint32_t(left), uint32_t(top), 0, 0) >= 0;
            }
    } else if (recipe.separatePlanes) {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(recipe.rowsPerStrip));
        std::vector<uint8_t> row(size_t(recipe.width) * sampleBytes);
        for (int c = 0; c < recipe.channels; ++c)
            for (int32_t y = 0; y < recipe.height; ++y) {
                for (int32_t x = 0; x < recipe.width; ++x)
                    std::memcpy(&row[size_t(x) * sampleBytes],
                                &pixels[(size_t(y) * size_t(recipe.width) + size_t(x)) * pixelBytes + size_t(c) * sampleBytes],
                                sampleBytes);
                fine = fine && TIFFWriteScanline(tif, row.data(), uint32_t(y), uint16_t(c)) >= 0;
            }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(recipe.rowsPerStrip));
        for (int32_t y = 0; y < recipe.height; ++y)
            fine = fine && TIFFWriteScanline(tif, &pixels[size_t(y) * size_t(recipe.width) * pixelBytes], uint32_t(y), 0) >= 0;
    }
    TIFFClose(tif);
    if (!fine) return {};
    std::ifstream in(TemporaryPath(dir), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool ReadTiff(const std::vector<uint8_t>& file, TiffRecipe& recipe) {
    TempDir dir;
    std::ofstream(TemporaryPath(dir), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    TIFF* tif = TIFFOpen(TemporaryPath(dir).c_str(), "r");
    if (tif == nullptr) return false;
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, format = 0, channels = 0, photometric = 0, compression = 0, predictor = 1, planar = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &channels);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor);
    recipe.width = int32_t(width);
    recipe.height = int32_t(height);
    recipe.bitsPerSample = bits;
    recipe.sampleFormat = format;
    recipe.channels = channels;
    recipe.photometric = photometric;
    recipe.compression = compression;
    recipe.predictor = predictor;
    recipe.bigEndian = TIFFIsBigEndian(tif) != 0;
    recipe.separatePlanes = planar == PLANARCONFIG_SEPARATE;
    recipe.tileSize = 0;
    uint16_t orientation = 0, x = 0, y = 0;
    recipe.orientation = TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation) ? orientation : 0;
    recipe.subsamplingX = recipe.subsamplingY = 0;
    if (photometric == PHOTOMETRIC_YCBCR && TIFFGetField(tif, TIFFTAG_YCBCRSUBSAMPLING, &x, &y)) {
        recipe.subsamplingX = x;
        recipe.subsamplingY = y;
    }
    uint16_t count = 0;
    uint16_t* extra = nullptr;
    recipe.extraSamples.clear();
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &extra)) recipe.extraSamples.assign(extra, extra + count);
    char* description = nullptr;
    recipe.description = TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description) ? description : "";
    float resolution = 0;
    recipe.xResolution = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &resolution) ? resolution : 0;
    bool fine = !TIFFIsTiled(tif);
    const size_t sampleBytes = size_t(bits / 8);
    recipe.samples.clear();
    if (recipe.subsamplingX != 0) {
        std::vector<uint8_t> strip(size_t(TIFFStripSize(tif)));
        for (uint32_t s = 0; fine && s < TIFFNumberOfStrips(tif); ++s) {
            const tmsize_t bytes = TIFFReadEncodedStrip(tif, s, strip.data(), tmsize_t(strip.size()));
            fine = bytes > 0;
            for (tmsize_t i = 0; fine && i < bytes; i += tmsize_t(sampleBytes))
                recipe.samples.push_back(GetSample(recipe, &strip[size_t(i)]));
        }
        TIFFClose(tif);
        return fine;
    }
    const int planes = recipe.separatePlanes ? channels : 1;
    const size_t perRow = size_t(width) * channels;
    recipe.samples.assign(perRow * height, 0);
    std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
    for (int plane = 0; plane < planes; ++plane)
        for (uint32_t y = 0; fine && y < height; ++y) {
            fine = TIFFReadScanline(tif, row.data(), y, uint16_t(plane)) >= 0;
            for (size_t i = 0; fine && i < perRow / size_t(planes); ++i)
                recipe.samples[y * perRow + (planes == 1 ? i : i * size_t(channels) + size_t(plane))] =
                    GetSample(recipe, &row[i * sampleBytes]);
        }
    TIFFClose(tif);
    return fine;
}
