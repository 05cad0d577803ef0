#include "support/ExrFiles.h"

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfMatrixAttribute.h>
#include <OpenEXR/ImfMultiPartOutputFile.h>
#include <OpenEXR/ImfOutputPart.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfTiledOutputFile.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "support/TempDir.h"

namespace {

size_t SampleBytes(int type) { return type == Imf::HALF ? 2 : 4; }

void Put(int type, double value, char* out) {
    if (type == Imf::HALF) {
        const half h(static_cast<float>(value));
        std::memcpy(out, &h, 2);
    } else if (type == Imf::FLOAT) {
        const float f = float(value);
        std::memcpy(out, &f, 4);
    } else {
        const uint32_t u = uint32_t(value);
        std::memcpy(out, &u, 4);
    }
}

double Get(int type, const char* in) {
    if (type == Imf::HALF) {
        half h;
        std::memcpy(&h, in, 2);
        return float(h);
    }
    if (type == Imf::FLOAT) {
        float f;
        std::memcpy(&f, in, 4);
        return f;
    }
    uint32_t u;
    std::memcpy(&u, in, 4);
    return u;
}

Imf::FrameBuffer Frame(const ExrSpec& spec, std::vector<std::vector<char>>& planes) {
    Imf::FrameBuffer frame;
    for (size_t c = 0; c < spec.channels.size(); ++c) {
        const size_t sample = SampleBytes(spec.channels[c].type);
        char* base = planes[c].data() - (int64_t(spec.left) + int64_t(spec.top) * spec.width) * int64_t(sample);
        frame.insert(spec.channels[c].name, Imf::Slice(Imf::PixelType(spec.channels[c].type), base, sample,
                                                       sample * size_t(spec.width)));
    }
    return frame;
}

}  // namespace

std::vector<uint8_t> WriteExr(const ExrSpec& spec) {
    TempDir dir;
    const std::string path = dir / "image.exr";
    try {
        Imf::Header header(Imath::Box2i({0, 0}, {spec.width + spec.left + 2, spec.height + spec.top + 1}),
                           Imath::Box2i({spec.left, spec.top}, {spec.left + spec.width - 1, spec.top + spec.height - 1}));
        header.compression() = Imf::Compression(spec.compression);
        header.lineOrder() = Imf::LineOrder(spec.lineOrder);
        std::vector<std::vector<char>> planes;
        for (const ExrChannel& channel : spec.channels) {
            header.channels().insert(channel.name, Imf::Channel(Imf::PixelType(channel.type)));
            planes.emplace_back(size_t(spec.width) * size_t(spec.height) * SampleBytes(channel.type));
            for (size_t i = 0; i < channel.samples.size(); ++i)
                Put(channel.type, channel.samples[i], planes.back().data() + i * SampleBytes(channel.type));
        }
        if (!spec.owner.empty()) Imf::addOwner(header, spec.owner);
        if (spec.cameraScale != 0) {
            Imath::M44f matrix;
            matrix.scale(Imath::V3f(spec.cameraScale, 2 * spec.cameraScale, 3));
            Imf::addWorldToCamera(header, matrix);
        }
        if (spec.parts > 1) {
            std::vector<Imf::Header> headers;
            for (int part = 0; part < spec.parts; ++part) {
                headers.push_back(header);
                headers.back().setName("layer" + std::to_string(part));
                headers.back().setType(Imf::SCANLINEIMAGE);
            }
            Imf::MultiPartOutputFile out(path.c_str(), headers.data(), int(headers.size()));
            for (int part = 0; part < spec.parts; ++part) {
                Imf::OutputPart output(out, part);
                output.setFrameBuffer(Frame(spec, planes));
                output.writePixels(spec.height);
            }
        } else if (spec.tiled) {
            header.setTileDescription(Imf::TileDescription(2, 2));
            Imf::TiledOutputFile out(path.c_str(), header);
            out.setFrameBuffer(Frame(spec, planes));
            out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
        } else {
            Imf::OutputFile out(path.c_str(), header);
            out.setFrameBuffer(Frame(spec, planes));
            out.writePixels(spec.height);
        }
    } catch (const std::exception&) {
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool ReadExr(const std::vector<uint8_t>& file, ExrSpec& spec) {
    TempDir dir;
    const std::string path = dir / "image.exr";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    try {
        Imf::InputFile in(path.c_str());
        const Imf::Header& header = in.header();
        const Imath::Box2i window = header.dataWindow();
        spec.left = window.min.x;
        spec.top = window.min.y;
        spec.width = window.max.x - window.min.x + 1;
        spec.height = window.max.y - window.min.y + 1;
        spec.compression = header.compression();
        spec.tiled = header.hasTileDescription();
        spec.owner = Imf::hasOwner(header) ? Imf::owner(header) : "";
        spec.cameraScale = Imf::hasWorldToCamera(header) ? Imf::worldToCamera(header)[0][0] : 0;
        spec.channels.clear();
        for (auto it = header.channels().begin(); it != header.channels().end(); ++it)
            spec.channels.push_back({it.name(), int(it.channel().type), {}});
        std::vector<std::vector<char>> planes;
        for (const ExrChannel& channel : spec.channels)
            planes.emplace_back(size_t(spec.width) * size_t(spec.height) * SampleBytes(channel.type));
        in.setFrameBuffer(Frame(spec, planes));
        in.readPixels(window.min.y, window.max.y);
        for (size_t c = 0; c < spec.channels.size(); ++c)
            for (size_t i = 0; i < planes[c].size(); i += SampleBytes(spec.channels[c].type))
                spec.channels[c].samples.push_back(Get(spec.channels[c].type, &planes[c][i]));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

double NearestHalf(double x) {
    const half guess(static_cast<float>(x));
    double best = float(guess);
    uint16_t bestBits = guess.bits();
    for (int step : {-1, 1}) {
        half other;
        other.setBits(uint16_t(guess.bits() + step));
        const double value = float(other);
        if (!std::isfinite(value)) continue;
        const double distance = std::fabs(value - x), bestDistance = std::fabs(best - x);
        if (distance < bestDistance || (distance == bestDistance && (other.bits() & 1) == 0 && (bestBits & 1) != 0)) {
            best = value;
            bestBits = other.bits();
        }
    }
    return best;
}

