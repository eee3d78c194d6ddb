#pragma once

class ViewerWindow;

// The channel table in the viewer state (slot 1 the built-in camera, the user's channels in
// slots 2.. without gaps) and the settings file that keeps the user's channels between runs.
// Every operation runs on the UI thread and acts on the window only through ViewerWindow.
namespace channels {

// Moves to the next filled slot, after the last one to slot 1, and fetches it.
void CHUpSub(ViewerWindow& window);
// Moves to the previous slot, from slot 1 to the highest filled one, and fetches it.
void CHDownSub(ViewerWindow& window);
// Asks for a URL and its refresh seconds (5..300) and puts them in the lowest empty user slot.
void AddChannel(ViewerWindow& window);
// Asks, then deletes the current user channel, closes the gap and moves down.
void DeleteChannel(ViewerWindow& window);
// Empties user slot and moves every slot above it down by one with its time; the highest slot
// is left empty with time 0.
void RemoveSlot(int slot);
// After a changed channel's first good picture: takes its natural size and applies the zoom
// level, or, when the picture is empty, drops a just-added channel or moves on.
void ImgSizeCap(ViewerWindow& window);

// Forgets what an earlier window of the process read of the settings file: until IniReadSub,
// the run knows only the channels it adds.
void ForgetSettingsFile();
// Reads the user's channels from the settings file into slots 2.., closing any gaps. A file
// that cannot be read is said so, and then never written: the channels stay in memory.
void IniReadSub(ViewerWindow& window);
// Removes the cached pictures of URLs that no slot holds (deleted channels of earlier runs).
void PruneCachedPictures();
// Writes the change this run made to its channels since they were last read or written onto
// the settings file as it is now, under a lock other windows' saves wait for: channels deleted
// here are taken out, channels added here are added after the file's own, so what another
// window or the user saved meanwhile stays. Writes nothing when the channels are unchanged.
// Throws Error when the file cannot be written or an added channel finds no free slot.
void SaveChannelChanges(ViewerWindow& window);
// As SaveChannelChanges, and the file is always brought into shape. A run that read the file
// and found no channel in it, and has none, offers instead to delete the file if it still holds
// none. Without mayAsk no dialog is shown at all. Throws as SaveChannelChanges (closing is then
// abandoned).
void SaveChannels(ViewerWindow& window, bool mayAsk);

}  // namespace channels
