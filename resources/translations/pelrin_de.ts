<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>FilesizeFormatter</name>
    <message>
        <source>bytes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>KB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GB</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>InfoTab</name>
    <message>
        <source>Player</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Firmware:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Identifier:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Storage</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capacity:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Free:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Used:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Battery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Level:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>State:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Information</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainController</name>
    <message>
        <source>Connecting to NJB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnecting from NJB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect to NJB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It appears that we are already connected. Do you want to try to connect again?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit Pelrin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There are still items in the queue.  Are you sure you want to quit?  This could crash your NJB and/or Pelrin.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MenuController</name>
    <message>
        <source>&amp;File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Preferences…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Connect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>D&amp;isconnect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy to &amp;Player</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy to Co&amp;mputer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel &amp;Queued Item</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;About Pelrin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About Pelrin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;h3&gt;Pelrin %1&lt;/h3&gt;&lt;p&gt;Manages portable music players connected over USB: NJB-family players through libnjb and MTP players through libmtp.&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MessageBoxAlertPresenter</name>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MyNSWindow</name>
    <message>
        <source>Progress of the current task</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Progress of all queued tasks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space used on the player</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect to the player, or let it go</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>NJB</name>
    <message>
        <source>Could not locate any jukeboxes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Speed %1 Mbps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not understand path %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Charging</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Battery charged or not present</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Running off battery</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filename empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your player does not support this file type: please convert to a different type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can&apos;t upload non-music files in the music tab - please use the data tab</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The player was disconnected</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PreferencesWindowController</name>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect to the player when Pelrin &amp;starts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use &amp;turbo transfer mode (NJB players)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The view shown at the last &amp;quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>C&amp;hoose…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder shown at the last quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ch&amp;oose…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start-up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start-up &amp;view:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local folders</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Music:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Data files:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Player</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%a artist, %A album, %t title, %g genre, %n track number, %c file type, %% a per cent sign; a / makes a folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Write the tag into each downloaded file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show the &amp;iTunes library and add downloaded tracks to it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Group uploaded tracks into &amp;albums (MTP players)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send album a&amp;rt with them</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloaded tracks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File &amp;name format:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>iTunes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download &amp;folder:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>iTunes &amp;library folder:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Albums</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>pixels</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Art si&amp;ze:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> × 100 kB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> letters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Two tracks are likely the same when they differ by at most</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Length:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File si&amp;ze:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Title:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Artist:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>General</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Transfers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Duplicates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Preferences</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do you want to save changes to preferences?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QueueTab</name>
    <message>
        <source>Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Description</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Result</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Queue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Queued</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Running</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Finished</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsTab</name>
    <message>
        <source>&amp;Owner name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>—</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Player &amp;time:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use &amp;Computer Time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Write to Player</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Jukebox Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Getting Jukebox settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Setting Owner Name To %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Setting Time To %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StatusDisplayer</name>
    <message>
        <source>Connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uploading Track</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uploading File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No NJB Devices Found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading Track List</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading File List</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updating Track Tag</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could Not Open NJB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could Not Capture NJB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading Track</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deleting Track</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnecting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deleting File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading Jukebox Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updating Jukebox Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading Playlists</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updating Playlist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deleting Playlist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Creating Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uploading Album Art</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown Status</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
