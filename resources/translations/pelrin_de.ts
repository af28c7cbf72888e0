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
