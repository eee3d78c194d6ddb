#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// Every byte, pixel and time limit the viewer keeps, each named by what it limits. What comes
// from outside (a camera, a server, a file, the settings file) is held to these; each is used
// where its thing is handled, and set nowhere else.
namespace limits {

using std::chrono::milliseconds;

// A still picture: a JPEG file, a download, a stream's part, a snapshot.
inline constexpr std::int64_t kPictureFileBytes = 64 * 1024 * 1024;
// Checked from the picture's header before any pixel memory is taken.
inline constexpr long long kPicturePixels = 100'000'000;
inline constexpr int kPictureSide = 65500;
// Scans of a progressive picture: each costs a pass over all of it (a real picture has about ten).
inline constexpr int kPictureScans = 500;
// A picture at most this large in one scan is decoded while the user waits; a larger one away
// from the UI thread.
inline constexpr long long kQuickPicturePixels = 1920LL * 1200;
// Blocks of coefficients all the scans of a picture may visit while the user waits.
inline constexpr long long kQuickPictureScanBlocks = 1'000'000;

// A live video's frame: a 16-megapixel camera, refused before any picture memory is taken, the
// compressed bytes one frame may grow to, and what the pictures a decoder keeps for reference
// may take together, as the stream declares them (a 16-megapixel camera keeping four).
inline constexpr std::int64_t kVideoFramePixels = 4096LL * 4096;
inline constexpr std::size_t kVideoFrameBytes = 16 * 1024 * 1024;
inline constexpr std::int64_t kVideoDecoderBytes = 256LL * 1024 * 1024;
// A live video's pictures waiting for their time when a camera sends them in bursts: the longest
// one is held after it is decoded, and how many, of how many bytes of pixels, may wait (a lump
// of half a second at 30 fps; six full-HD pictures).
inline constexpr milliseconds kVideoPictureHold{200};
inline constexpr std::size_t kVideoPicturesWaiting = 16;
inline constexpr std::int64_t kVideoPictureBytesWaiting = 6LL * 1920 * 1080 * 4;
// A video's RTSP reply: its status or header line, its header lines, its body (a session
// description is a few kilobytes), and the time it may take to arrive whole once asked for.
inline constexpr std::size_t kRtspLineBytes = 8 * 1024;
inline constexpr int kRtspHeaderLines = 64;
inline constexpr std::size_t kRtspBodyBytes = 64 * 1024;
inline constexpr std::chrono::seconds kRtspReplyTime{10};
// A dead video connection or name lookup: nothing at all comes for this long.
inline constexpr std::chrono::seconds kVideoSilence{10};
// How long a video session's TEARDOWN may take once it is asked to end.
inline constexpr milliseconds kVideoTeardown{300};

// A live MJPEG stream: a part's headers, a boundary (as RFC 2046 bounds it), and how far into a
// plain body its first lines may show it to be a stream after all.
inline constexpr std::int64_t kStreamPartHeaderBytes = 16 * 1024;
inline constexpr std::int64_t kBoundaryChars = 70;
inline constexpr std::int64_t kStreamSniffBytes = 16 * 1024;

// A download from a server: the header lines of one request's answers (1xx answers, challenges
// and chunked trailers included), the chunk framing between two bytes of a body, what one turn
// of the event loop reads from one server, the redirect chain, the sends of one request (bare,
// with the credentials, once more for a renewed nonce), a download that receives nothing, one
// that trickles on, and a server's certificate being read.
inline constexpr std::int64_t kAnswerHeaderBytes = 256 * 1024;
inline constexpr std::int64_t kChunkFramingBytes = 64 * 1024;
inline constexpr std::int64_t kBytesPerTurn = 256 * 1024;
inline constexpr int kRedirectChain = 10;
inline constexpr int kSendsPerRequest = 3;
inline constexpr milliseconds kDownloadSilence{60'000};
inline constexpr milliseconds kDownloadTime{300'000};
inline constexpr milliseconds kCertificateRead{20'000};

// The settings file, one value in it, and the wait for another window's save.
inline constexpr std::size_t kSettingsFileBytes = 1 << 20;
inline constexpr std::size_t kSettingsValueBytes = 2047;
inline constexpr milliseconds kSettingsLockWait{3000};

// A refresh interval the user types, in seconds, and the longest one the settings file may give
// (its milliseconds still fit the 32-bit interval).
inline constexpr int kRefreshSecondsMin = 5;
inline constexpr int kRefreshSecondsMax = 300;
inline constexpr std::int32_t kStoredRefreshSecondsMax = 2147483;
// The watchdog of a channel fetched once per change, which has no refresh interval to go by.
inline constexpr milliseconds kIdleWatchdog{25'000};

// The viewer windows of one program open at once, those a start brings back of the ones the
// settings file remembers, the entries the file keeps for them (room for another program's beside
// this one's), and how far from the screen's origin a remembered window's frame may lie.
inline constexpr std::size_t kProgramWindows = 32;
inline constexpr std::size_t kRestoredWindows = 16;
inline constexpr int kRememberedWindowEntries = 64;
inline constexpr int kWindowCoordinate = 65536;
// The longest a start waits for the program already running on its settings file to answer,
// and the longest a caller at that program's door may take to say what it wants.
inline constexpr milliseconds kRunningProgramWait{1000};
inline constexpr milliseconds kDoorRequestWait{5000};

// The picture area a zoom level may make on either side: past it a window shows no more than a
// screen holds, yet each of its picture-sized buffers takes 4 bytes a pixel.
inline constexpr int kZoomedPictureSide = 4096;

}  // namespace limits
