#include "MpegStream.h"

#include "session/CommandError.h"

#include <mpg123.h>

#include <mutex>
#include <unistd.h>

namespace hwcli {
using namespace hwsession;
namespace {

// A handle on fd from its start, set as libsndfile sets its own, so that the samples are the
// ones it decoded: float output at the stream's rate and channels, gapless (the encoder's
// delay and padding cut where an Info frame gives them). Unlike libsndfile's, it goes on
// through files joined one after another.
mpg123_handle* OpenHandle(int fd, const std::string& path, bool quiet, long& rate, int& channels) {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (!handle)
        throw Failure(path + ": cannot start the MPEG decoder: " + mpg123_plain_strerror(error));
    mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
    mpg123_param(handle, MPG123_ADD_FLAGS,
                 MPG123_FORCE_FLOAT | MPG123_GAPLESS | (quiet ? MPG123_QUIET : 0), 0.0);
    int encoding = 0;
    if (::lseek(fd, 0, SEEK_SET) != 0 || mpg123_open_fd(handle, fd) != MPG123_OK ||
        mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK) {
        const std::string why = mpg123_strerror(handle);
        mpg123_delete(handle);
        throw Failure(path + ": not a readable MPEG stream (" + why + ")");
    }
    if (encoding != MPG123_ENC_FLOAT_32) mpg123_format(handle, rate, channels, MPG123_ENC_FLOAT_32);
    return handle;
}

} // namespace

MpegStream::MpegStream(int fd, const std::string& path, bool quiet) : mPath(path) {
    // The length, counted on a handle of its own: a scan leaves the decoder in a state whose
    // first samples differ (by a rounding, in mono) from a fresh start's. Its notes on damage
    // would come again from the decoding handle.
    long rate = 0;
    int channels = 0;
    mpg123_handle* counter = OpenHandle(fd, path, true, rate, channels);
    if (mpg123_scan(counter) == MPG123_OK) mFrames = mpg123_length(counter);
    mpg123_delete(counter);
    if (mFrames < 0) mFrames = -1;

    mHandle = OpenHandle(fd, path, quiet, mRate, mChannels);
    // An encoder delay is read from the Info frame's LAME part, written by the encoder at the
    // end with the number of frames; without it the length is only a guess.
    long delay = -1;
    if (mpg123_getstate(mHandle, MPG123_ENC_DELAY, &delay, nullptr) == MPG123_OK && delay >= 0)
        mStated = mpg123_length(mHandle);
    if (mStated < 0) mStated = -1;
}

MpegStream::~MpegStream() {
    if (mHandle) mpg123_delete(mHandle);
}

std::size_t MpegStream::read(float* interleaved, std::size_t frames) {
    const std::size_t frameBytes = sizeof(float) * std::size_t(mChannels);
    unsigned char* out = reinterpret_cast<unsigned char*>(interleaved);
    std::size_t have = 0;
    while (have < frames * frameBytes && !mEnded) {
        std::size_t done = 0;
        const int status = mpg123_read(mHandle, out + have, frames * frameBytes - have, &done);
        have += done;
        if (status == MPG123_DONE) {
            mEnded = true;
        } else if (status == MPG123_NEW_FORMAT) {
            // Joined files: the next may be of another kind, which one output cannot hold.
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(mHandle, &rate, &channels, &encoding);
            if (rate != mRate || channels != mChannels)
                throw Failure(mPath + ": the stream changes to " + std::to_string(channels) +
                              " channel(s) at " + std::to_string(rate) +
                              " Hz part way (files joined?); one output cannot hold both");
        } else if (status != MPG123_OK) {
            throw Failure(mPath + ": read failed: " + mpg123_strerror(mHandle));
        }
    }
    return have / frameBytes;
}

} // namespace hwcli
