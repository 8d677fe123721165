// MPEG audio (MP3, and layers I and II) decoded by libmpg123 up to the stream's real end.
// libsndfile stops where its length says, and that length is the first file's for files
// joined one after another, and for a stream without an Info frame a guess from the first
// frame's bit rate: short of a variable-rate stream, and past the end of many others.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct mpg123_handle_struct;

namespace hwcli {

class MpegStream {
public:
    // Reads fd, which stays the caller's and must outlive this. Throws Failure naming `path`.
    // With `quiet` the decoder prints nothing of its own (notes on damaged frames, say).
    MpegStream(int fd, const std::string& path, bool quiet);
    ~MpegStream();
    MpegStream(const MpegStream&) = delete;
    MpegStream& operator=(const MpegStream&) = delete;

    // Counted over every frame of the stream before the first read; -1 if that failed.
    std::int64_t frames() const { return mFrames; }
    // What the encoder wrote in the stream's Info frame once it knew, or -1 without one.
    std::int64_t statedFrames() const { return mStated; }
    // Up to `frames` interleaved frames, in the channels and at the rate the stream began
    // with; 0 at the end.
    std::size_t read(float* interleaved, std::size_t frames);

private:
    std::string mPath;
    mpg123_handle_struct* mHandle = nullptr;
    long mRate = 0;
    int mChannels = 0;
    std::int64_t mFrames = -1, mStated = -1;
    bool mEnded = false;
};

} // namespace hwcli
