#pragma once

#include <string>

#include "state/ViewerState.h"

struct FeedEnd;
struct FeedPicture;
struct ProbedCertificate;
struct TlsServer;

// The program's channel table (slot 1 the built-in camera, the user's channels in slots 2..
// without gaps), each window's way through it, and the settings file that keeps the user's
// channels between runs. Every operation runs on the UI thread and acts on a window through
// ViewerWindow and the display's refresh interval and zoom level.
namespace channels {

// Puts the built-in camera in slot 1 with the default refresh time, and empties the user slots.
void SetUpSlots(Program& program);
// Moves to the next filled slot, after the last one to slot 1, and fetches it.
void CHUpSub(Viewer v);
// Moves to the previous slot, from slot 1 to the highest filled one, and fetches it.
void CHDownSub(Viewer v);
// Asks for a URL and its refresh seconds (5..300), puts them in the lowest empty user slot and
// fetches it. Throws Error when the fetcher refuses the URL: the channel stays, and fails.
void AddChannel(Viewer v);
// Asks, then deletes the current user channel, closes the gap and moves down. Returns the slot
// deleted, 0 when none was.
int DeleteChannel(Viewer v);
// Another window deleted slot: a window that showed it moves down as that window did, and one
// on a slot above it follows its channel to the slot below.
void SlotRemoved(Viewer v, int slot);
// Empties user slot and moves every slot above it down by one with its time; the highest slot
// is left empty with time 0.
void RemoveSlot(Program& program, int slot);
// After a changed channel's first good picture: takes its natural size and applies the zoom
// level, or, when the picture is empty, drops a just-added channel or moves on.
void ImgSizeCap(Viewer v);
// The window's feed brought a picture: the display shows it (display::PictureArrived), and
// once it is a changed channel's first good picture, ImgSizeCap takes its size and the change
// is saved (SaveChannelChanges).
void PictureArrived(Viewer v, const FeedPicture& picture);
// A fetch of the window's feed ended without a picture: the display marks it
// (display::FeedEnded), and when it was the current fetch, CertificateUntrusted asks about the
// server's certificate.
void FeedEnded(Viewer v, const FeedEnd& end);

// Reads the user's channels from the settings file into slots 2.., closing any gaps. A file
// that cannot be read is said so, and then never written: the channels stay in memory.
void IniReadSub(Viewer v);
// Reads the keys the settings file pins for servers, in place of any read before, and forgets
// what the user was asked about servers; entries that are no valid pin are ignored. Says
// nothing of a file it cannot read (IniReadSub does).
void ReadPinnedKeys(Program& program);
// The pin kept for the server at host and port ("sha256//…"), or empty when it has none.
std::string PinnedKey(const Program& program, const std::string& host, int port);
// Pins key for server from now on, in place of any pin it had; the settings file gets it with
// this run's next save.
void PinKey(Program& program, const TlsServer& server, const std::string& key);
// Removes the cached pictures of URLs that no slot holds (deleted channels of earlier runs).
void PruneCachedPictures(const Program& program);
// Writes the change this run made to its channels since they were last read or written onto
// the settings file as it is now, under a lock other windows' saves wait for: channels deleted
// here are taken out, channels added here are added after the file's own, so what another
// window or the user saved meanwhile stays; so are the keys this run pinned, for servers the
// file pins none for. Writes nothing when neither changed. Throws Error when the file cannot be
// written, or an added channel or a pinned key finds no free entry.
void SaveChannelChanges(Viewer v);
// As SaveChannelChanges, and the file is always brought into shape. A run that read the file
// and found no channel in it, and has none and pinned no key, offers instead to delete the file
// if it still holds no channel and no pinned key. Without mayAsk no dialog is shown at all. Throws
// as SaveChannelChanges (closing is then abandoned).
void SaveChannels(Viewer v, bool mayAsk);
// The windows beyond the first that the program ends with, for the next save to remember in
// place of those the file remembered when read (SettingsMemory::windows).
void RememberWindows(Program& program, WindowList open);

// Trust on first use, for a server whose certificate the system does not trust.
// The end of the current fetch (FeedEnded): when it failed at a server whose
// certificate's issuer the system does not trust and that has no pinned key, the server's
// certificate is read (Feed::ProbeCertificate) to ask about it, unless the user was
// asked about that server in this run already or is being asked now.
void CertificateUntrusted(Viewer v, const FeedEnd& end);
// The certificate of a server to ask about has been read: the user is asked once whether to
// trust it, showing host, port and fingerprint, with No the default. Yes pins its key for that
// server, saves it at once and fetches the channel again; No leaves the "!" and asks no more
// about that server in this run. A certificate that could not be read asks nothing, and the next
// failure may read it again. Throws Error when the key cannot be saved (it is trusted all the
// same, and saved on close).
void CertificateProbed(Viewer v, const ProbedCertificate& probed);

}  // namespace channels
