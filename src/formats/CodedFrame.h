// Frames in the compressed formats (all but BMP): each source file is read
// whole and decoded, the two averaged at their own depth, and the result
// encoded as source 1's frame was, with its metadata.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/FrameFormat.h"
#include "core/WeightedMean.h"
#include "framework/FrameDigest.h"
#include "formats/ExrFrame.h"
#include "formats/PngFrame.h"
#include "formats/TiffFrame.h"
#include "platform/PendingFile.h"

// Where a frame failed: the job's step whose message it shows. Source2
// stands for any source after the first (CodedFrame::FailedSource says which).
enum class CodedStep {
    Done,
    Source1Unreadable,
    Source1Unsupported,
    Source2Unreadable,
    Source2Unsupported,
    HeightDiffers,
    WidthDiffers,
    OrientationDiffers,  // a TIFF's rows or columns stored in another order
    WindowDiffers,       // an OpenEXR's pixels in another place in the picture
    SamplesDiffer,       // depth, sample type, channels or kind of alpha
};

// What every frame of a run must be: the layout of the run's first frame
// of source 1 (of its format's kind).
struct CodedReference {
    FrameFormat format = FrameFormat::Png;
    png::Layout png;
    tiffframe::Layout tiff;
    exrframe::Layout exr;
    uint64_t DecodedBytes() const;
};

// The format a frame file's first bytes tell (BMP unless another's
// signature): a temporary a cut left has no name of its own to tell it.
// A TIFF frame is told as ".tif" unless tiffName.
FrameFormat FormatOfFrameFile(const std::string& path, bool tiffName = false);

// Reads the reference from the header of path; Source1Unreadable or
// Source1Unsupported where it cannot be one.
CodedStep ReadCodedReference(FrameFormat format, const std::string& path, CodedReference& reference);

// One worker's frames, one at a time; its buffers are kept across frames.
class CodedFrame {
public:
    // Both sources pass every check before their pixels are averaged;
    // nextStep runs between the steps (it may throw to drop the frame).
    CodedStep Average(const std::string& source1, const std::string& source2, const CodedReference& reference,
                      const std::function<void()>& nextStep);
    // Any number of sources (two or more), each weighted (whole numbers
    // from 1): read, checked and added one after the other into one
    // accumulator, so that a frame in flight holds one decoded frame, one
    // accumulator and one file's bytes however many sources there are.
    // Two sources of equal weight are averaged as Average does.
    CodedStep Average(const std::vector<std::string>& sources, const std::vector<uint32_t>& weights,
                      const CodedReference& reference, const std::function<void()>& nextStep);
    // The source (0 for source 1) whose step the last Average failed at.
    size_t FailedSource() const { return failedSource_; }
    // The averaged frame's bytes, made and written beside path here alone.
    // Throws (platform::FileError, png::Error, no memory) where it fails.
    platform::PendingFile Save(const std::string& path);
    // The size and digest of the bytes the last Save wrote: in place, the
    // ledger knows the frame by them.
    Digest128 SavedDigest(uint64_t& size) const;

private:
    template <typename Image>
    CodedStep AverageImages(const std::string& source1, const std::string& source2, Image& one,
                            const decltype(Image::layout)& reference, const std::function<void()>& nextStep);
    template <typename Image>
    CodedStep WeighImages(const std::vector<std::string>& sources, const std::vector<uint32_t>& weights,
                          Image& one, const decltype(Image::layout)& reference,
                          const std::function<void()>& nextStep);

    FrameFormat format_ = FrameFormat::Png;
    std::vector<uint8_t> file_;  // a source's bytes, then the output's
    png::Image png1_;
    tiffframe::Image tiff1_;
    exrframe::Image exr1_;
    WeightedMean mean_;
    size_t failedSource_ = 0;
};
