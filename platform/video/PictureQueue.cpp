/*
 * Holds bytes_ to the summed image sizes of the waiting pictures, so that Push can check its
 * limits without walking the deque.
 */
#include "platform/video/PictureQueue.h"

void PictureQueue::PopOldest() {
  bytes_ -= pictures_.front().picture.sizeInBytes();
  pictures_.pop_front();
}

void PictureQueue::Push(PacedPicture picture) {
  bytes_ += picture.picture.sizeInBytes();
  pictures_.push_back(std::move(picture));
  // A lone picture stays even if it exceeds kMostBytes by itself, so there is still one to show.
  while (pictures_.size() > 1 && (pictures_.size() > kMostPictures || bytes_ > kMostBytes)) {
    PopOldest();
    ++dropped_;
  }
}

std::optional<PictureQueue::Clock::time_point> PictureQueue::NextDue() const {
  if (pictures_.empty()) return std::nullopt;
  return pictures_.front().due;
}

std::optional<PacedPicture> PictureQueue::Take(Clock::time_point now) {
  if (pictures_.empty() || pictures_.front().due > now) return std::nullopt;
  // With pictures due at 10, 20 and 30 and now at 25, the first is dropped and the second taken.
  while (pictures_.size() > 1 && pictures_[1].due <= now) {
    PopOldest();
    ++dropped_;
  }
  // The size is read before the move empties the image.
  bytes_ -= pictures_.front().picture.sizeInBytes();
  PacedPicture taken = std::move(pictures_.front());
  pictures_.pop_front();
  return taken;
}
