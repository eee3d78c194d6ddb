#include "channels/Channels.h"
#include "display/FetchDisplay.h"
#include "platform/feed/Feed.h"

namespace channels {

void PictureArrived(Viewer v, const FeedPicture& picture) {
  // A channel dropped by the size capture is saved at once, as one added or deleted is.
  display::PictureArrived(v, picture, [v] {
    ImgSizeCap(v);
    SaveChannelChanges(v);
  });
}

void FeedEnded(Viewer v, const FeedEnd& end) {
  if (display::FeedEnded(v, end)) CertificateUntrusted(v, end);
}

}  // namespace channels
