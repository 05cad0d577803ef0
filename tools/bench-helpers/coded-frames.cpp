// Deterministic frames in the coded formats, and a comparison of two of them:
//   coded-frames write DIR KIND WIDTH HEIGHT COUNT SEED
//   coded-frames same REFERENCE OTHER
// KIND is png8 (RGB), png16 (RGBA), exr-zip, exr-piz (half RGBA), exr-passes
// (PIZ, half RGBA, a float Z and half diffuse and specular passes) or tiff16
// (RGB, Deflate with the horizontal predictor). The pictures are what a
// render of one shot with another sampling seed looks like: the same smooth
// light and shapes in every seed, and per-pixel noise of the seed on top,
// so that the compressed sizes mean something.
// "same" decodes both files with the job's own readers and prints "yes", or
// "no: ..." with how far the other's samples are from the reference's
// (exit status 0 either way; 1 where a file cannot be read).
#include <png.h>
#include <tiffio.h>

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/ExrFrame.h"
#include "formats/PngFrame.h"
#include "formats/TiffFrame.h"

namespace {

uint64_t SplitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Sample c (0..3) of pixel x, y of a frame: light in 0..~1.6 (highlights
// above 1 for the EXR frames) plus the seed's noise, about 2 % deep.
struct Scene {
    int width, height, frame;
    uint64_t state;
    float Light(int x, int y, int c) const {
        const float u = float(x) / float(width), v = float(y) / float(height), t = float(frame) * 0.05f;
        float value = 0.35f + 0.25f * std::sin(6.0f * u + t + float(c)) * std::cos(4.0f * v - t) +
                      0.2f * u * v;
        const float dx = u - 0.6f - 0.1f * std::sin(t), dy = v - 0.4f;
        if (dx * dx + dy * dy < 0.02f) value += 0.9f;  // a lit sphere
        return value;
    }
    float Noise() {
        const uint64_t r = SplitMix(state);
        return (float(r & 0xFFFF) + float((r >> 16) & 0xFFFF)) / 65535.0f - 1.0f;  // triangular, -1..1
    }
    float Sample(int x, int y, int c) {
        if (c == 3) return std::fmin(1.0f, 0.75f + 0.5f * float(y) / float(height));  // alpha: smooth
        return std::fmax(0.0f, Light(x, y, c) + 0.02f * Noise());
    }
};

uint16_t Quantised(float value, float top) {
    return uint16_t(std::lround(std::fmin(1.0f, value) * top));
}

void WritePng(const std::string& path, Scene& scene, bool sixteen) {
    const int channels = sixteen ? 4 : 3, bytes = sixteen ? 2 : 1;
    std::vector<uint8_t> row(size_t(scene.width) * channels * bytes);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) { std::perror(path.c_str()); std::exit(1); }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(scene.width), png_uint_32(scene.height), sixteen ? 16 : 8,
                 sixteen ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_gAMA(png, info, 1.0 / 2.2);
    png_write_info(png, info);
    for (int y = 0; y < scene.height; ++y) {
        for (int x = 0; x < scene.width; ++x)
            for (int c = 0; c < channels; ++c) {
                uint8_t* at = row.data() + (size_t(x) * channels + c) * bytes;
                const uint16_t value = Quantised(scene.Sample(x, y, c), sixteen ? 65535.0f : 255.0f);
                if (sixteen) { at[0] = uint8_t(value >> 8); at[1] = uint8_t(value); } else { at[0] = uint8_t(value); }
            }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

void WriteTiff(const std::string& path, Scene& scene) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) std::exit(1);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(scene.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(scene.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_ADOBE_DEFLATE));
    TIFFSetField(tif, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(16));
    TIFFSetField(tif, TIFFTAG_SOFTWARE, "zeft bench");
    std::vector<uint16_t> row(size_t(scene.width) * 3);
    for (int y = 0; y < scene.height; ++y) {
        for (int x = 0; x < scene.width; ++x)
            for (int c = 0; c < 3; ++c) row[size_t(x) * 3 + c] = Quantised(scene.Sample(x, y, c), 65535.0f);
        if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0) std::exit(1);
    }
    TIFFClose(tif);
}

// RGBA half; with passes also a renderer's: a float depth and half
// diffuse and specular colour, 9 channels, as a render's EXR holds them.
void WriteExr(const std::string& path, Scene& scene, Imf::Compression compression, bool passes = false) {
    const size_t count = size_t(scene.width) * size_t(scene.height);
    const std::vector<std::string> names =
        passes ? std::vector<std::string>{"A", "B", "G", "R", "Z", "diffuse.B", "diffuse.G", "diffuse.R", "specular.R"}
               : std::vector<std::string>{"R", "G", "B", "A"};
    std::vector<std::vector<half>> planes(names.size());
    std::vector<float> depth(passes ? count : 0);
    for (auto& plane : planes) plane.resize(count);
    for (int y = 0; y < scene.height; ++y)
        for (int x = 0; x < scene.width; ++x) {
            const size_t at = size_t(y) * scene.width + x;
            for (size_t c = 0; c < names.size(); ++c) planes[c][at] = half(scene.Sample(x, y, int(c % 4)));
            if (passes) depth[at] = 10.0f + float(scene.Sample(x, y, 3)) * 100.0f;
        }
    Imf::Header header(scene.width, scene.height);
    header.compression() = compression;
    Imf::FrameBuffer frame;
    for (size_t c = 0; c < names.size(); ++c) {
        if (names[c] == "Z") {
            header.channels().insert("Z", Imf::Channel(Imf::FLOAT));
            frame.insert("Z", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(depth.data()), sizeof(float),
                                         sizeof(float) * size_t(scene.width)));
            continue;
        }
        header.channels().insert(names[c], Imf::Channel(Imf::HALF));
        frame.insert(names[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(planes[c].data()), sizeof(half),
                                          sizeof(half) * size_t(scene.width)));
    }
    Imf::OutputFile file(path.c_str(), header, 1);
    file.setFrameBuffer(frame);
    file.writePixels(scene.height);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) { std::fprintf(stderr, "coded-frames: cannot read %s\n", path.c_str()); std::exit(1); }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Samples of a decoded file as unsigned numbers in which neighbours of the
// same sign differ by one step (integer samples as they are, halfs and
// floats by their bits), and the width of a sample in bytes.
struct Samples {
    std::string layout;
    std::vector<int64_t> values;
};

template <typename Image, typename Decode>
Image Decoded(const std::string& path, Decode decode) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    Image image;
    try {
        decode(bytes.data(), bytes.size(), UINT64_MAX, image);
    } catch (const png::Error& error) {
        std::fprintf(stderr, "coded-frames: %s: %s\n", path.c_str(), error.what.c_str());
        std::exit(1);
    }
    return image;
}

int64_t Ordered(uint32_t bits, int width) {
    const uint32_t sign = 1u << (width * 8 - 1);
    return (bits & sign) ? -int64_t(bits & (sign - 1)) : int64_t(bits);
}

Samples Read(const std::string& path) {
    Samples samples;
    const size_t dot = path.rfind('.');
    const std::string kind = dot == std::string::npos ? "" : path.substr(dot + 1);
    if (kind == "png") {
        const auto image = Decoded<png::Image>(path, png::Decode);
        const auto& l = image.layout;
        samples.layout = std::to_string(l.width) + "x" + std::to_string(l.height) + " " + std::to_string(l.channels) +
                         " channels of " + std::to_string(l.bitDepth) + " bits";
        for (size_t i = 0; i < image.pixels.size(); i += size_t(l.bitDepth / 8))
            samples.values.push_back(l.bitDepth == 16 ? (image.pixels[i] << 8 | image.pixels[i + 1]) : image.pixels[i]);
    } else if (kind == "tif" || kind == "tiff") {
        const auto image = Decoded<tiffframe::Image>(path, tiffframe::Decode);
        const auto& l = image.layout;
        samples.layout = std::to_string(l.width) + "x" + std::to_string(l.height) + " " +
                         std::to_string(l.channels) + " channels of " + std::to_string(l.bitsPerSample) + " bits";
        const size_t width = size_t(l.bitsPerSample / 8);
        for (size_t i = 0; i + width <= image.pixels.size(); i += width) {
            uint32_t value = 0;
            std::memcpy(&value, image.pixels.data() + i, width);
            samples.values.push_back(width == 4 ? Ordered(value, 4) : int64_t(value));
        }
    } else if (kind == "exr") {
        const auto image = Decoded<exrframe::Image>(path, exrframe::Decode);
        const auto& l = image.layout;
        samples.layout = std::to_string(l.width) + "x" + std::to_string(l.height);
        size_t offset = 0;
        for (size_t c = 0; c < l.channels.size(); ++c) {
            const size_t width = l.channels[c].type == exrframe::SampleType::Half ? 2 : 4;
            samples.layout += " " + l.channels[c].name + (width == 2 ? ":half" : ":32");
            for (size_t i = offset; i < offset + l.ChannelBytes(c); i += width) {
                uint32_t value = 0;
                std::memcpy(&value, image.pixels.data() + i, width);
                samples.values.push_back(l.channels[c].type == exrframe::SampleType::Uint ? int64_t(value)
                                                                                           : Ordered(value, int(width)));
            }
            offset += l.ChannelBytes(c);
        }
    } else {
        std::fprintf(stderr, "coded-frames: %s: not .png, .tif or .exr\n", path.c_str());
        std::exit(1);
    }
    return samples;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write" && argc == 8) {
        const std::string dir = argv[2], kind = argv[3];
        const int width = std::atoi(argv[4]), height = std::atoi(argv[5]), count = std::atoi(argv[6]);
        const uint64_t seed = std::strtoull(argv[7], nullptr, 10);
        const std::string extension = kind.rfind("png", 0) == 0 ? ".png" : kind == "tiff16" ? ".tif" : ".exr";
        for (int frame = 0; frame < count; ++frame) {
            Scene scene{width, height, frame, seed * 1000003u + uint64_t(frame)};
            char name[32];
            std::snprintf(name, sizeof name, "/%08d", frame);
            const std::string path = dir + name + extension;
            if (kind == "png8" || kind == "png16") WritePng(path, scene, kind == "png16");
            else if (kind == "tiff16") WriteTiff(path, scene);
            else if (kind == "exr-zip") WriteExr(path, scene, Imf::ZIP_COMPRESSION);
            else if (kind == "exr-piz") WriteExr(path, scene, Imf::PIZ_COMPRESSION);
            else if (kind == "exr-passes") WriteExr(path, scene, Imf::PIZ_COMPRESSION, true);
            else { std::fprintf(stderr, "coded-frames: unknown kind %s\n", kind.c_str()); return 64; }
        }
        return 0;
    }
    if (mode == "same" && argc == 4) {
        const Samples reference = Read(argv[2]), other = Read(argv[3]);
        if (reference.layout != other.layout) {
            std::printf("no: %s, not %s\n", other.layout.c_str(), reference.layout.c_str());
            return 0;
        }
        int64_t worst = 0;
        size_t differing = 0;
        for (size_t i = 0; i < reference.values.size(); ++i) {
            const int64_t off = std::llabs(reference.values[i] - other.values[i]);
            if (off != 0) ++differing;
            if (off > worst) worst = off;
        }
        if (differing == 0) std::printf("yes\n");
        else
            std::printf("no: %.2f%% of samples off, by up to %lld step%s\n",
                        100.0 * double(differing) / double(reference.values.size()), (long long)worst,
                        worst == 1 ? "" : "s");
        return 0;
    }
    std::fprintf(stderr, "usage: coded-frames write DIR KIND WIDTH HEIGHT COUNT SEED | coded-frames same REFERENCE OTHER\n");
    return 64;
}
