#include "support/ExrFiles.h"

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputPart.h>
#include <OpenEXR/ImfMultiPartInputFile.h>
#include <OpenEXR/ImfMatrixAttribute.h>
#include <OpenEXR/ImfMultiPartOutputFile.h>
#include <OpenEXR/ImfOutputPart.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfTiledOutputFile.h>
#include <OpenEXR/ImfTiledOutputPart.h>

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

Imf::FrameBuffer Frame(const ExrRecipe& recipe, std::vector<std::vector<char>>& planes) {
    Imf::FrameBuffer frame;
    for (size_t c = 0; c < recipe.channels.size(); ++c) {
        const size_t sample = SampleBytes(recipe.channels[c].type);
        char* base = planes[c].data() - (int64_t(recipe.left) + int64_t(recipe.top) * recipe.width) * int64_t(sample);
        frame.insert(recipe.channels[c].name, Imf::Slice(Imf::PixelType(recipe.channels[c].type), base, sample,
                                                       sample * size_t(recipe.width)));
    }
    return frame;
}

}  // namespace

namespace {

// A part's header, in the picture of the file's first part.
Imf::Header HeaderOf(const ExrRecipe& part, const ExrRecipe& first) {
    Imf::Header header(Imath::Box2i({0, 0}, {first.width + first.left + 2, first.height + first.top + 1}),
                       Imath::Box2i({part.left, part.top}, {part.left + part.width - 1, part.top + part.height - 1}));
    header.compression() = Imf::Compression(part.compression);
    header.lineOrder() = Imf::LineOrder(part.lineOrder);
    for (const ExrChannel& channel : part.channels)
        header.channels().insert(channel.name, Imf::Channel(Imf::PixelType(channel.type)));
    if (!part.owner.empty()) Imf::addOwner(header, part.owner);
    if (part.cameraScale != 0) {
        Imath::M44f matrix;
        matrix.scale(Imath::V3f(part.cameraScale, 2 * part.cameraScale, 3));
        Imf::addWorldToCamera(header, matrix);
    }
    if (part.tiled)
        header.setTileDescription(Imf::TileDescription(part.tileSize, part.tileSize, Imf::LevelMode(part.levels),
                                                       part.roundUp ? Imf::ROUND_UP : Imf::ROUND_DOWN));
    return header;
}

std::vector<std::vector<char>> PlanesOf(const ExrRecipe& recipe) {
    std::vector<std::vector<char>> planes;
    for (const ExrChannel& channel : recipe.channels) {
        planes.emplace_back(size_t(recipe.width) * size_t(recipe.height) * SampleBytes(channel.type));
        for (size_t i = 0; i < channel.samples.size(); ++i)
            Put(channel.type, channel.samples[i], planes.back().data() + i * SampleBytes(channel.type));
    }
    return planes;
}

// Every level but the first, of zeros: a file whose table names every tile.
void WriteSmallerLevels(Imf::TiledOutputFile& out, const ExrRecipe& recipe) {
    for (int ly = 0; ly < out.numYLevels(); ++ly)
        for (int lx = 0; lx < out.numXLevels(); ++lx) {
            if ((lx == 0 && ly == 0) || !out.isValidLevel(lx, ly)) continue;
            const Imath::Box2i window = out.dataWindowForLevel(lx, ly);
            ExrRecipe level = recipe;
            level.left = window.min.x;
            level.top = window.min.y;
            level.width = window.max.x - window.min.x + 1;
            level.height = window.max.y - window.min.y + 1;
            for (ExrChannel& channel : level.channels) channel.samples.clear();
            std::vector<std::vector<char>> planes = PlanesOf(level);
            out.setFrameBuffer(Frame(level, planes));
            out.writeTiles(0, out.numXTiles(lx) - 1, 0, out.numYTiles(ly) - 1, lx, ly);
        }
}

// The part's layout, attributes and samples into recipe.
void ReadPart(Imf::MultiPartInputFile& file, int index, ExrRecipe& recipe) {
    const Imf::Header& header = file.header(index);
    const Imath::Box2i window = header.dataWindow();
    recipe.name = header.hasName() ? header.name() : "";
    recipe.left = window.min.x;
    recipe.top = window.min.y;
    recipe.width = window.max.x - window.min.x + 1;
    recipe.height = window.max.y - window.min.y + 1;
    recipe.compression = header.compression();
    recipe.lineOrder = header.lineOrder();
    recipe.tiled = header.hasTileDescription();
    recipe.owner = Imf::hasOwner(header) ? Imf::owner(header) : "";
    recipe.cameraScale = Imf::hasWorldToCamera(header) ? Imf::worldToCamera(header)[0][0] : 0;
    recipe.channels.clear();
    for (auto it = header.channels().begin(); it != header.channels().end(); ++it)
        recipe.channels.push_back({it.name(), int(it.channel().type), {}});
    std::vector<std::vector<char>> planes = PlanesOf(recipe);
    Imf::InputPart part(file, index);
    part.setFrameBuffer(Frame(recipe, planes));
    part.readPixels(window.min.y, window.max.y);
    for (size_t c = 0; c < recipe.channels.size(); ++c)
        for (size_t i = 0; i < planes[c].size(); i += SampleBytes(recipe.channels[c].type))
            recipe.channels[c].samples.push_back(Get(recipe.channels[c].type, &planes[c][i]));
}

}  // namespace

std::vector<uint8_t> WriteExr(const ExrRecipe& recipe) {
    TempDir dir;
    const std::string path = dir / "image.exr";
    try {
        if (!recipe.otherParts.empty()) {
            std::vector<const ExrRecipe*> parts{&recipe};
            for (const ExrRecipe& part : recipe.otherParts) parts.push_back(&part);
            std::vector<Imf::Header> headers;
            for (const ExrRecipe* part : parts) {
                headers.push_back(HeaderOf(*part, recipe));
                headers.back().setName(part->name);
                headers.back().setType(part->tiled ? Imf::TILEDIMAGE : Imf::SCANLINEIMAGE);
            }
            Imf::MultiPartOutputFile out(path.c_str(), headers.data(), int(headers.size()));
            for (size_t index = 0; index < parts.size(); ++index) {
                std::vector<std::vector<char>> planes = PlanesOf(*parts[index]);
                if (parts[index]->tiled) {
                    Imf::TiledOutputPart part(out, int(index));
                    part.setFrameBuffer(Frame(*parts[index], planes));
                    part.writeTiles(0, part.numXTiles() - 1, 0, part.numYTiles() - 1);
                } else {
                    Imf::OutputPart part(out, int(index));
                    part.setFrameBuffer(Frame(*parts[index], planes));
                    part.writePixels(parts[index]->height);
                }
            }
        } else if (recipe.tiled) {
            std::vector<std::vector<char>> planes = PlanesOf(recipe);
            Imf::TiledOutputFile out(path.c_str(), HeaderOf(recipe, recipe));
            out.setFrameBuffer(Frame(recipe, planes));
            out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
            WriteSmallerLevels(out, recipe);
        } else {
            std::vector<std::vector<char>> planes = PlanesOf(recipe);
            Imf::OutputFile out(path.c_str(), HeaderOf(recipe, recipe));
            out.setFrameBuffer(Frame(recipe, planes));
            out.writePixels(recipe.height);
        }
    } catch (const std::exception&) {
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool ReadExr(const std::vector<uint8_t>& file, ExrRecipe& recipe) {
    TempDir dir;
    const std::string path = dir / "image.exr";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    try {
        Imf::MultiPartInputFile in(path.c_str());
        ReadPart(in, 0, recipe);
        recipe.otherParts.assign(size_t(in.parts() - 1), ExrRecipe{});
        for (int part = 1; part < in.parts(); ++part) ReadPart(in, part, recipe.otherParts[size_t(part - 1)]);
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

