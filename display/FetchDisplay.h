#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/feed/Feed.h"
#include "state/ViewerState.h"
#include "state/ViewerWindow.h"

// One window's picture: fetched for its `CurUrl` on the refresh timer, checked, decoded and shown,
// or marked "!". Every operation runs on the UI thread and acts on the window only through
// ViewerWindow.
namespace display {

// Fetches `CurUrl` and arms the watchdog. Throws Error when the fetcher refuses it.
void NavigateCurUrl(Viewer v);
// `CurUrl` has just been opened by a channel change or opened again: while a change waits for
// its first picture (`CHNo` other than `CHPrev`), or a live video for its first key frame, the
// picture on show is another channel's or from before, and is marked so until the new picture
// or its "!" (ViewerWindow::ShowWaiting).
void ShowOpening(Viewer v);
// Sets the refresh interval, and the watchdog's, which gives up on a fetch before the next
// refresh would start one.
void SetRefreshInterval(Viewer v, std::int32_t milliseconds);
// `RefTimer`'s tick: fetch again and arm the watchdog.
void RefTimerTimer(Viewer v);
// `StpTimer`'s tick: the fetch is overdue; stop it.
void StpTimerTimer(Viewer v);
// The refresh command: fetch now, the next timed refresh a full interval later.
void RefreshNow(Viewer v);
// The stop command: cancel the fetch and disarm the watchdog.
void StopFetch(Viewer v);
// The window was minimised: no timed fetch runs while nobody looks.
void Rest(Viewer v);
// The window is shown again: fetch at once, then refresh on the timer as before.
void Wake(Viewer v);
// What a completion runs once a changed channel (`CHNo` other than `CHPrev`) shows its first
// good picture: the channels take its size from there.
using SizeCapture = std::function<void()>;
// Whether message belongs to the fetch the window's feed has in hand. One of another feed, or of
// a fetch superseded since by a refresh, a channel change or a stop, says nothing of what is
// shown now: every operation below drops it.
bool Current(Viewer v, const FeedMessage& message);
// The feed brought a picture: warn once about a still picture's file not named .jpg/.jpeg,
// check and decode it, show it or mark "!", then run capture for a channel waiting for it. A
// picture slow to decode is decoded away from the UI thread and the steps from showing it on
// follow when it is done, unless a newer fetch has begun by then; a later picture drops them.
void PictureArrived(Viewer v, const FeedPicture& picture, SizeCapture capture);
// A fetch of the feed ended without a picture: warn as PictureArrived does, empty the picture,
// disarm the watchdog and mark "!" with the reason. Returns whether the end was Current.
bool FeedEnded(Viewer v, const FeedEnd& end);

// The picture's tooltip, as plain text: when it was last confirmed fresh, then the channel it
// comes from, by its slot and its URL with the password masked, then note, if any.
QString PictureToolTip(int slot, const std::string& url, const QDateTime& confirmed,
                       const std::string& note = {});
// The tooltip of a picture shown while another fetch is opening (not live): that it is an
// earlier picture, then PictureToolTip's lines for it, then the channel being opened.
QString WaitingToolTip(int slot, const std::string& url, const QDateTime& confirmed,
                       const std::string& note, int openingSlot, const std::string& openingUrl);
// The message shown once per run when a downloaded file is named with another extension.
std::string WrongExtensionMessage(const std::string& ext);
// Reads, checks and decodes the picture in file and shows it in the window, then runs done
// with an empty error; a JPEG in a file without an extension decodes, but empties the picture.
// When the file is missing, no regular file or too large (see ReadPictureFile), is not a
// complete JPEG header, cannot be decoded, or is named as another kind of picture, done gets
// the reason and the picture is unchanged. done runs before this returns unless the picture is
// slow to decode (ViewerWindow::ShowPicture, CheckPicture). stored, when not empty, is what the
// caller has just written to file; it is decoded instead of reading the file back.
void LoadPictureFile(ViewerWindow& window, const std::string& file, ViewerWindow::PictureDone done,
                     const QByteArray& stored = {});
// The same for a JPEG held in memory (a stream's part), shown as coming from source.
void LoadPictureBytes(ViewerWindow& window, const QByteArray& bytes, const std::string& source,
                      ViewerWindow::PictureDone done);

}  // namespace display
