#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// What one live video may make the viewer hold or wait for, whatever its camera sends.

// The largest picture decoded: a 16-megapixel camera.
inline constexpr std::int64_t kMaxVideoPixels = 4096LL * 4096;
// The most one picture's compressed bytes may grow to.
inline constexpr std::size_t kMaxVideoFrameBytes = 16 * 1024 * 1024;
// The most the pictures a decoder keeps for reference may take together, as the stream declares
// them (frame size times the frames it keeps): a 16-megapixel camera keeping four.
inline constexpr std::int64_t kMaxDecoderBytes = 256LL * 1024 * 1024;

// The longest status or header line of an RTSP message.
inline constexpr std::size_t kMaxRtspLineBytes = 8 * 1024;
// The most header lines one RTSP message may have.
inline constexpr int kMaxRtspHeaderLines = 64;
// The largest RTSP body: a session description is a few kilobytes.
inline constexpr std::size_t kMaxRtspBodyBytes = 64 * 1024;
// How long an RTSP reply may take to arrive whole once it was asked for or begun.
inline constexpr std::chrono::seconds kRtspReplyTime{10};
// A dead connection or name lookup: nothing at all comes for this long.
inline constexpr std::chrono::seconds kSocketTimeout{10};
// How long the TEARDOWN may take once the session has been asked to end.
inline constexpr std::chrono::milliseconds kTeardownGrace{300};
