#pragma once

// Why a camera's session ended, in the words the user reads beside "!", where more than one part
// of the RTSP client can come to the same end.
inline constexpr const char* kRtspTimedOut = "時間切れ (カメラが応答しません)";
