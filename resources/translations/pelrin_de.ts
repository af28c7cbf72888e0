<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>AudioConverter</name>
    <message>
        <source>Could not convert: %1 (%2)</source>
        <translation>Konnte nicht umwandeln: %1 (%2)</translation>
    </message>
    <message>
        <source>MP3, variable rate V0 (about 245 kb/s)</source>
        <translation>MP3, variable Rate V0 (etwa 245 kb/s)</translation>
    </message>
    <message>
        <source>MP3, variable rate V2 (about 190 kb/s)</source>
        <translation>MP3, variable Rate V2 (etwa 190 kb/s)</translation>
    </message>
    <message>
        <source>MP3, variable rate V4 (about 165 kb/s)</source>
        <translation>MP3, variable Rate V4 (etwa 165 kb/s)</translation>
    </message>
    <message>
        <source>MP3, constant 320 kb/s</source>
        <translation>MP3, konstant 320 kb/s</translation>
    </message>
    <message>
        <source>MP3, constant 256 kb/s</source>
        <translation>MP3, konstant 256 kb/s</translation>
    </message>
    <message>
        <source>MP3, constant 192 kb/s</source>
        <translation>MP3, konstant 192 kb/s</translation>
    </message>
    <message>
        <source>MP3, constant 128 kb/s</source>
        <translation>MP3, konstant 128 kb/s</translation>
    </message>
    <message>
        <source>out of memory</source>
        <translation>kein Speicher mehr frei</translation>
    </message>
    <message>
        <source>the file cannot be read</source>
        <translation>die Datei kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>the file&apos;s streams cannot be read</source>
        <translation>die Datenströme der Datei können nicht gelesen werden</translation>
    </message>
    <message>
        <source>the file holds no audio that can be decoded</source>
        <translation>die Datei enthält keinen dekodierbaren Ton</translation>
    </message>
    <message>
        <source>the audio cannot be decoded</source>
        <translation>der Ton kann nicht dekodiert werden</translation>
    </message>
    <message>
        <source>this FFmpeg has no MP3 encoder</source>
        <translation>dieses FFmpeg hat keinen MP3-Encoder</translation>
    </message>
    <message>
        <source>the MP3 encoder does not start</source>
        <translation>der MP3-Encoder startet nicht</translation>
    </message>
    <message>
        <source>no MP3 writer</source>
        <translation>kein MP3-Schreiber</translation>
    </message>
    <message>
        <source>the converted file cannot be made</source>
        <translation>die umgewandelte Datei kann nicht angelegt werden</translation>
    </message>
    <message>
        <source>the converted file cannot be written</source>
        <translation>die umgewandelte Datei kann nicht geschrieben werden</translation>
    </message>
    <message>
        <source>the audio cannot be resampled</source>
        <translation>die Abtastrate kann nicht umgerechnet werden</translation>
    </message>
    <message>
        <source>the MP3 encoder failed</source>
        <translation>der MP3-Encoder ist gescheitert</translation>
    </message>
    <message>
        <source>Could not convert: the file holds no sound</source>
        <translation>Konnte nicht umwandeln: die Datei enthält keinen Ton</translation>
    </message>
    <message>
        <source>Could not convert: the converted file cannot be tagged</source>
        <translation>Konnte nicht umwandeln: die umgewandelte Datei kann keine Tags aufnehmen</translation>
    </message>
    <message>
        <source>Could not convert: the tags cannot be written into the converted file</source>
        <translation>Konnte nicht umwandeln: die Tags können nicht in die umgewandelte Datei geschrieben werden</translation>
    </message>
    <message>
        <source>Could not convert: the converted file holds other tags than were written</source>
        <translation>Konnte nicht umwandeln: die umgewandelte Datei enthält andere Tags als geschrieben wurden</translation>
    </message>
    <message>
        <source>Conversion cancelled</source>
        <translation>Umwandlung abgebrochen</translation>
    </message>
    <message>
        <source>Could not convert: the converted file holds no MP3 audio</source>
        <translation>Konnte nicht umwandeln: die umgewandelte Datei enthält keine MP3-Audiodaten</translation>
    </message>
    <message>
        <source>Could not convert: the converted file plays %1 s instead of %2 s</source>
        <translation>Konnte nicht umwandeln: die umgewandelte Datei spielt %1 s statt %2 s</translation>
    </message>
    <message>
        <source>Could not convert: &apos;%1&apos; is already there</source>
        <translation>Konnte nicht umwandeln: „%1“ ist schon vorhanden</translation>
    </message>
    <message>
        <source>Could not convert: the converted file cannot be put in place (%1)</source>
        <translation>Konnte nicht umwandeln: die umgewandelte Datei kann nicht an ihren Platz gelegt werden (%1)</translation>
    </message>
    <message>
        <source>the converted file cannot be read</source>
        <translation>die umgewandelte Datei kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>the converted file holds no audio</source>
        <translation>die umgewandelte Datei enthält keinen Ton</translation>
    </message>
    <message>
        <source>Could not convert: &apos;%1&apos; cannot be read</source>
        <translation>Konnte nicht umwandeln: „%1“ kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>Could not convert: the folder %1 cannot be made</source>
        <translation>Konnte nicht umwandeln: der Ordner %1 kann nicht angelegt werden</translation>
    </message>
    <message>
        <source>Could not convert: the converted file cannot be sent from %1</source>
        <translation>Konnte nicht umwandeln: die umgewandelte Datei kann nicht aus %1 gesendet werden</translation>
    </message>
</context>
<context>
    <name>ConnectionDiagnosis</name>
    <message>
        <source>Unlock the phone and choose File transfer (MTP) in its USB settings. Pelrin looks for its storage again every few seconds.</source>
        <translation>Entsperren Sie das Telefon und wählen Sie in seinen USB-Einstellungen Dateiübertragung (MTP). Pelrin sucht alle paar Sekunden erneut nach seinem Speicher.</translation>
    </message>
    <message>
        <source>This player needs a key file that Pelrin cannot provide; it can be listed but not written.</source>
        <translation>Dieser Player braucht eine Schlüsseldatei, die Pelrin nicht bereitstellen kann; sein Inhalt kann angezeigt, aber nicht geschrieben werden.</translation>
    </message>
    <message>
        <source>unknown program</source>
        <translation>unbekanntes Programm</translation>
    </message>
    <message>
        <source>%1 (process %2)</source>
        <translation>%1 (Prozess %2)</translation>
    </message>
    <message>
        <source>No supported player is plugged in. Check the cable and switch the player on; a phone must be unlocked and set to file transfer (MTP).</source>
        <translation>Es ist kein unterstützter Player angeschlossen. Prüfen Sie das Kabel und schalten Sie den Player ein; ein Telefon muss entsperrt und auf Dateiübertragung (MTP) eingestellt sein.</translation>
    </message>
    <message>
        <source>A supported player is plugged in, but this user may not write to its device node %1.</source>
        <translation>Ein unterstützter Player ist angeschlossen, aber dieser Benutzer darf nicht auf seine Gerätedatei %1 schreiben.</translation>
    </message>
    <message>
        <source>A supported player is plugged in, but this user may not write to its device node %1, which belongs to the group &quot;%2&quot;.</source>
        <translation>Ein unterstützter Player ist angeschlossen, aber dieser Benutzer darf nicht auf seine Gerätedatei %1 schreiben, die der Gruppe „%2“ gehört.</translation>
    </message>
    <message>
        <source>Give your user access as the README&apos;s section &quot;Using a real player as a normal user&quot; shows (the udev rules of libmtp and libnjb, and the group &quot;audio&quot; for NJB players), then plug the player in again.</source>
        <translation>Geben Sie Ihrem Benutzer Zugriff, wie es der Abschnitt „Using a real player as a normal user“ der README beschreibt (die udev-Regeln von libmtp und libnjb sowie die Gruppe „audio“ für NJB-Player), und schließen Sie den Player dann erneut an.</translation>
    </message>
    <message>
        <source>The player is plugged in, but another program or a driver holds it (no process of this user has %1 open). Close the programs that use the player, such as a file manager, then connect again.</source>
        <translation>Der Player ist angeschlossen, wird aber von einem anderen Programm oder einem Treiber belegt (kein Prozess dieses Benutzers hat %1 geöffnet). Schließen Sie die Programme, die den Player verwenden, etwa einen Dateimanager, und stellen Sie dann erneut eine Verbindung her.</translation>
    </message>
    <message>
        <source>The player is plugged in, but another program holds it: %1.</source>
        <translation>Der Player ist angeschlossen, wird aber von einem anderen Programm belegt: %1.</translation>
    </message>
    <message>
        <source>The player is plugged in but does not answer. Unlock it and choose file transfer (MTP) in its USB settings, then connect again.</source>
        <translation>Der Player ist angeschlossen, antwortet aber nicht. Entsperren Sie ihn, wählen Sie in seinen USB-Einstellungen Dateiübertragung (MTP) und stellen Sie dann erneut eine Verbindung her.</translation>
    </message>
    <message>
        <source>The player is plugged in but does not answer. Switch it off and on, plug it in again, then connect again.</source>
        <translation>Der Player ist angeschlossen, antwortet aber nicht. Schalten Sie ihn aus und wieder ein, schließen Sie ihn erneut an und stellen Sie dann erneut eine Verbindung her.</translation>
    </message>
</context>
<context>
    <name>DataTab</name>
    <message>
        <source>This player keeps no folders, so the empty folder is not made</source>
        <translation>Dieser Player kennt keine Ordner, daher wird der leere Ordner nicht angelegt</translation>
    </message>
    <message>
        <source>Leaving out empty folder &apos;%1&apos;</source>
        <translation>Leerer Ordner „%1“ wird ausgelassen</translation>
    </message>
    <message>
        <source>Uploading file &apos;%1&apos; to the top level (this player keeps no folders)</source>
        <translation>Datei „%1“ wird auf die oberste Ebene übertragen (dieser Player kennt keine Ordner)</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>Neuer Ordner</translation>
    </message>
    <message>
        <source>New folder name</source>
        <translation>Name des neuen Ordners</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Daten</translation>
    </message>
    <message>
        <source>Getting file list</source>
        <translation>Dateiliste wird abgerufen</translation>
    </message>
    <message>
        <source>Downloading file &apos;%1&apos;</source>
        <translation>Datei „%1“ wird heruntergeladen</translation>
    </message>
    <message>
        <source>Uploading file &apos;%1&apos;</source>
        <translation>Datei „%1“ wird übertragen</translation>
    </message>
    <message>
        <source>File Deletion</source>
        <translation>Dateien löschen</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>Folder &apos;%1&apos; is not empty</source>
        <translation>Ordner „%1“ ist nicht leer</translation>
    </message>
    <message>
        <source>Deleting file &apos;%1&apos;</source>
        <translation>Datei „%1“ wird gelöscht</translation>
    </message>
    <message>
        <source>Creating folder &apos;%1&apos;</source>
        <translation>Ordner „%1“ wird angelegt</translation>
    </message>
    <message>
        <source>File Exists</source>
        <translation>Datei vorhanden</translation>
    </message>
    <message>
        <source>The folder &apos;%1&apos; on the player already holds a file named &apos;%2&apos;. Replace it, keep both (the new one named &apos;%3&apos;), or skip this file?</source>
        <translation>Der Ordner „%1“ auf dem Player enthält bereits eine Datei namens „%2“. Ersetzen, beide behalten (die neue als „%3“) oder diese Datei überspringen?</translation>
    </message>
    <message>
        <source>Keep Both</source>
        <translation>Beide behalten</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Ersetzen</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Überspringen</translation>
    </message>
    <message>
        <source>Apply to all</source>
        <translation>Für alle übernehmen</translation>
    </message>
</context>
<context>
    <name>DeletionQuestion</name>
    <message>
        <source>Delete “%1” from the player?</source>
        <translation>„%1“ vom Player löschen?</translation>
    </message>
    <message>
        <source>Delete 1 track from the player?</source>
        <translation>1 Titel vom Player löschen?</translation>
    </message>
    <message>
        <source>Delete %1 tracks from the player?</source>
        <translation>%1 Titel vom Player löschen?</translation>
    </message>
    <message>
        <source>Delete 1 file from the player?</source>
        <translation>1 Datei vom Player löschen?</translation>
    </message>
    <message>
        <source>Delete %1 files from the player?</source>
        <translation>%1 Dateien vom Player löschen?</translation>
    </message>
    <message>
        <source>Delete 1 folder, with everything in it, from the player?</source>
        <translation>1 Ordner mit seinem ganzen Inhalt vom Player löschen?</translation>
    </message>
    <message>
        <source>Delete %1 folders, with everything in them, from the player?</source>
        <translation>%1 Ordner mit ihrem ganzen Inhalt vom Player löschen?</translation>
    </message>
    <message>
        <source>Delete 1 item from the player?</source>
        <translation>1 Eintrag vom Player löschen?</translation>
    </message>
    <message>
        <source>Delete %1 items from the player?</source>
        <translation>%1 Einträge vom Player löschen?</translation>
    </message>
    <message>
        <source>Move “%1” to the trash?</source>
        <translation>„%1“ in den Papierkorb verschieben?</translation>
    </message>
    <message>
        <source>Move %1 files to the trash?</source>
        <translation>%1 Dateien in den Papierkorb verschieben?</translation>
    </message>
    <message>
        <source>Delete the playlist from the player?</source>
        <translation>Die Wiedergabeliste vom Player löschen?</translation>
    </message>
    <message>
        <source>Delete the playlist “%1” from the player?</source>
        <translation>Die Wiedergabeliste „%1“ vom Player löschen?</translation>
    </message>
</context>
<context>
    <name>DesktopMountRelease</name>
    <message>
        <source>The desktop&apos;s program gio could not be started: %1</source>
        <translation>Das Desktop-Programm gio konnte nicht gestartet werden: %1</translation>
    </message>
    <message>
        <source>The desktop&apos;s program gio did not finish.</source>
        <translation>Das Desktop-Programm gio wurde nicht beendet.</translation>
    </message>
    <message>
        <source>gio %1 failed.</source>
        <translation>gio %1 ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>The desktop lists no MTP mount of this player.</source>
        <translation>Der Desktop führt keine MTP-Einbindung dieses Players.</translation>
    </message>
</context>
<context>
    <name>DrawerController</name>
    <message>
        <source>Track Info</source>
        <translation>Titelinformation</translation>
    </message>
    <message>
        <source>Album art</source>
        <translation>Albumcover</translation>
    </message>
    <message>
        <source>&amp;Title:</source>
        <translation>&amp;Titel:</translation>
    </message>
    <message>
        <source>&amp;Artist:</source>
        <translation>&amp;Interpret:</translation>
    </message>
    <message>
        <source>Al&amp;bum:</source>
        <translation>Al&amp;bum:</translation>
    </message>
    <message>
        <source>&amp;Genre:</source>
        <translation>&amp;Genre:</translation>
    </message>
    <message>
        <source>Trac&amp;k:</source>
        <translation>Titel&amp;nummer:</translation>
    </message>
    <message>
        <source>&amp;Year:</source>
        <translation>&amp;Jahr:</translation>
    </message>
    <message>
        <source>Codec:</source>
        <translation>Codec:</translation>
    </message>
    <message>
        <source>Length:</source>
        <translation>Länge:</translation>
    </message>
    <message>
        <source>Size:</source>
        <translation>Größe:</translation>
    </message>
    <message>
        <source>&amp;Write Tag</source>
        <translation>Tag &amp;schreiben</translation>
    </message>
    <message>
        <source>Write the edited tags to the track</source>
        <translation>Die bearbeiteten Tags in den Titel schreiben</translation>
    </message>
    <message>
        <source>Show or hide the track information</source>
        <translation>Titelinformation ein- oder ausblenden</translation>
    </message>
    <message>
        <source>Mixed</source>
        <translation>Verschiedene</translation>
    </message>
    <message>
        <source>Write the fields typed into to all %1 chosen tracks</source>
        <translation>Die bearbeiteten Felder in alle %1 gewählten Titel schreiben</translation>
    </message>
</context>
<context>
    <name>DuplicateItemsTab</name>
    <message>
        <source>Title</source>
        <translation>Titel</translation>
    </message>
    <message>
        <source>Album</source>
        <translation>Album</translation>
    </message>
    <message>
        <source>Artist</source>
        <translation>Interpret</translation>
    </message>
    <message>
        <source>Genre</source>
        <translation>Genre</translation>
    </message>
    <message>
        <source>Length</source>
        <translation>Länge</translation>
    </message>
    <message>
        <source>Track No</source>
        <translation>Titelnr.</translation>
    </message>
    <message>
        <source>Codec</source>
        <translation>Codec</translation>
    </message>
    <message>
        <source>Filesize</source>
        <translation>Dateigröße</translation>
    </message>
    <message>
        <source>Year</source>
        <translation>Jahr</translation>
    </message>
    <message>
        <source>Rating</source>
        <translation>Bewertung</translation>
    </message>
    <message>
        <source>&amp;Find Duplicates</source>
        <translation>Duplikate &amp;suchen</translation>
    </message>
    <message>
        <source>&amp;Delete from Player</source>
        <translation>Vom Player &amp;löschen</translation>
    </message>
    <message>
        <source>Search the player&apos;s tracks for likely copies of one another</source>
        <translation>Die Titel auf dem Player nach wahrscheinlichen Duplikaten durchsuchen</translation>
    </message>
    <message>
        <source>Delete the selected tracks from the player</source>
        <translation>Die ausgewählten Titel vom Player löschen</translation>
    </message>
    <message>
        <source>Finding Duplicates...</source>
        <translation>Duplikate werden gesucht...</translation>
    </message>
    <message>
        <source>Duplicates</source>
        <translation>Duplikate</translation>
    </message>
    <message>
        <source>Downloading Track List</source>
        <translation>Titelliste wird geladen</translation>
    </message>
    <message>
        <source>File Deletion</source>
        <translation>Dateien löschen</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>Deleting track</source>
        <translation>Titel wird gelöscht</translation>
    </message>
    <message>
        <source>Bitrate</source>
        <translation>Bitrate</translation>
    </message>
    <message>
        <source>File Name</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <source>Date Added</source>
        <translation>Hinzugefügt</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 Bytes</translation>
    </message>
    <message>
        <source>%1 kbps</source>
        <translation>%1 kbit/s</translation>
    </message>
    <message>
        <source>~%1 kbps</source>
        <translation>~%1 kbit/s</translation>
    </message>
    <message>
        <source>Select All but &amp;First</source>
        <translation>Alle außer dem &amp;Ersten</translation>
    </message>
    <message>
        <source>Select every track but the first of each group, the one the player has held longest</source>
        <translation>Jeden Titel außer dem ersten seiner Gruppe auswählen, den der Player am längsten hat</translation>
    </message>
    <message>
        <source>Show in Drawer</source>
        <translation>In der Seitenleiste zeigen</translation>
    </message>
    <message>
        <source>Select All but First of Each Group</source>
        <translation>Alle außer dem Ersten jeder Gruppe auswählen</translation>
    </message>
    <message>
        <source>Delete from Player…</source>
        <translation>Vom Player löschen…</translation>
    </message>
    <message>
        <source>Changing tag for track</source>
        <translation>Tag des Titels wird geändert</translation>
    </message>
</context>
<context>
    <name>FileSystemBrowserPreview</name>
    <message>
        <source>Kind:</source>
        <translation>Art:</translation>
    </message>
    <message>
        <source>Size:</source>
        <translation>Größe:</translation>
    </message>
    <message>
        <source>Modified:</source>
        <translation>Geändert:</translation>
    </message>
    <message>
        <source>Title:</source>
        <translation>Titel:</translation>
    </message>
    <message>
        <source>Artist:</source>
        <translation>Interpret:</translation>
    </message>
    <message>
        <source>Album:</source>
        <translation>Album:</translation>
    </message>
    <message>
        <source>Length:</source>
        <translation>Länge:</translation>
    </message>
</context>
<context>
    <name>ITunesLibrary</name>
    <message>
        <source>a key holds an element</source>
        <translation>ein Schlüssel enthält ein Element</translation>
    </message>
    <message>
        <source>the file &apos;%1&apos; does not exist</source>
        <translation>die Datei &apos;%1&apos; existiert nicht</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a regular file</source>
        <translation>&apos;%1&apos; ist keine reguläre Datei</translation>
    </message>
    <message>
        <source>the file &apos;%1&apos; cannot be read: %2</source>
        <translation>die Datei &apos;%1&apos; kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>the file cannot be read: %1</source>
        <translation>die Datei kann nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>the file is empty</source>
        <translation>die Datei ist leer</translation>
    </message>
    <message>
        <source>the file is a binary property list; only the XML layout is read</source>
        <translation>die Datei ist eine binäre Eigenschaftsliste; gelesen wird nur die XML-Form</translation>
    </message>
    <message>
        <source>the property list is empty</source>
        <translation>die Eigenschaftsliste ist leer</translation>
    </message>
    <message>
        <source>line %1, column %2: %3</source>
        <translation>Zeile %1, Spalte %2: %3</translation>
    </message>
    <message>
        <source>the file ends before the property list does</source>
        <translation>die Datei endet vor der Eigenschaftsliste</translation>
    </message>
    <message>
        <source>the file holds no property-list dictionary</source>
        <translation>die Datei enthält kein Wörterbuch einer Eigenschaftsliste</translation>
    </message>
    <message>
        <source>The library&apos;s entry names no file</source>
        <translation>Der Eintrag der Mediathek nennt keine Datei</translation>
    </message>
    <message>
        <source>The file&apos;s name is not UTF-8</source>
        <translation>Der Name der Datei ist kein UTF-8</translation>
    </message>
    <message>
        <source>The library&apos;s entry is no file on this computer</source>
        <translation>Der Eintrag der Mediathek ist keine Datei auf diesem Computer</translation>
    </message>
    <message>
        <source>The file is missing on disk</source>
        <translation>Die Datei fehlt auf der Festplatte</translation>
    </message>
    <message>
        <source>The library&apos;s entry is no audio file</source>
        <translation>Der Eintrag der Mediathek ist keine Audiodatei</translation>
    </message>
</context>
<context>
    <name>InfoTab</name>
    <message>
        <source>Not reported by the player</source>
        <translation>Vom Player nicht gemeldet</translation>
    </message>
    <message>
        <source>Unknown: %1</source>
        <translation>Unbekannt: %1</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Unbekannt</translation>
    </message>
    <message>
        <source>Release from the Desktop and Connect</source>
        <translation>Vom Desktop freigeben und verbinden</translation>
    </message>
    <message>
        <source>The desktop did not let go of the player</source>
        <translation>Der Desktop hat den Player nicht freigegeben</translation>
    </message>
    <message>
        <source>Releasing the player from the desktop</source>
        <translation>Player wird vom Desktop freigegeben</translation>
    </message>
    <message>
        <source>Player</source>
        <translation>Player</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Firmware:</source>
        <translation>Firmware:</translation>
    </message>
    <message>
        <source>Identifier:</source>
        <translation>Kennung:</translation>
    </message>
    <message>
        <source>Version:</source>
        <translation>Version:</translation>
    </message>
    <message>
        <source>Storage</source>
        <translation>Speicher</translation>
    </message>
    <message>
        <source>Capacity:</source>
        <translation>Kapazität:</translation>
    </message>
    <message>
        <source>Storages:</source>
        <translation>Speicher:</translation>
    </message>
    <message>
        <source>%1: %2 free of %3</source>
        <translation>%1: %2 von %3 frei</translation>
    </message>
    <message>
        <source>Free:</source>
        <translation>Frei:</translation>
    </message>
    <message>
        <source>Used:</source>
        <translation>Belegt:</translation>
    </message>
    <message>
        <source>Battery</source>
        <translation>Akku</translation>
    </message>
    <message>
        <source>Level:</source>
        <translation>Ladestand:</translation>
    </message>
    <message>
        <source>State:</source>
        <translation>Zustand:</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Verbindung</translation>
    </message>
</context>
<context>
    <name>MainController</name>
    <message>
        <source>Incomplete copy on the player</source>
        <translation>Unvollständige Kopie auf dem Player</translation>
    </message>
    <message>
        <source>Pelrin was stopped while sending &apos;%1&apos; to the player; the player holds %2 of %3 bytes. Remove the incomplete copy?</source>
        <translation>Pelrin wurde beendet, während es „%1“ an den Player sendete; der Player hat %2 von %3 Bytes. Die unvollständige Kopie entfernen?</translation>
    </message>
    <message>
        <source>Keep</source>
        <translation>Behalten</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>The incomplete copy of &apos;%1&apos; could not be removed: %2</source>
        <translation>Die unvollständige Kopie von „%1“ konnte nicht entfernt werden: %2</translation>
    </message>
    <message>
        <source>Looking for incomplete copies on the player</source>
        <translation>Unvollständige Kopien auf dem Player werden gesucht</translation>
    </message>
    <message>
        <source>It appears that we are already connected. Do you want to try to connect again?</source>
        <translation>Es scheint bereits eine Verbindung zu bestehen. Möchten Sie erneut versuchen, eine Verbindung herzustellen?</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Trennen</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Quit Pelrin</source>
        <translation>Pelrin beenden</translation>
    </message>
    <message>
        <source>Quitting: waiting for the current task to stop</source>
        <translation>Pelrin wird beendet: Warten, bis der laufende Auftrag angehalten hat</translation>
    </message>
    <message>
        <source>Disconnecting from the player</source>
        <translation>Verbindung zum Player wird getrennt</translation>
    </message>
    <message>
        <source>Connecting to the player</source>
        <translation>Verbindung zum Player wird hergestellt</translation>
    </message>
    <message>
        <source>Connect to the Player</source>
        <translation>Mit dem Player verbinden</translation>
    </message>
    <message>
        <source>There are still items in the queue.  Are you sure you want to quit?  This could crash the player or Pelrin.</source>
        <translation>Die Warteschlange enthält noch Aufträge.  Möchten Sie Pelrin wirklich beenden?  Der Player oder Pelrin könnte dabei abstürzen.</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>The settings could not be read from &apos;%1&apos;. Pelrin starts with its default settings.</source>
        <translation>Die Einstellungen konnten nicht aus &apos;%1&apos; gelesen werden. Pelrin startet mit den Standardeinstellungen.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>The settings could not be saved to &apos;%1&apos;.</source>
        <translation>Die Einstellungen konnten nicht in &apos;%1&apos; gespeichert werden.</translation>
    </message>
</context>
<context>
    <name>MenuController</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Export Plays…</source>
        <translation>Wiedergaben &amp;exportieren…</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>&amp;Preferences…</source>
        <translation>&amp;Einstellungen…</translation>
    </message>
    <message>
        <source>&amp;Device</source>
        <translation>&amp;Gerät</translation>
    </message>
    <message>
        <source>&amp;Connect</source>
        <translation>&amp;Verbinden</translation>
    </message>
    <message>
        <source>D&amp;isconnect</source>
        <translation>&amp;Trennen</translation>
    </message>
    <message>
        <source>Copy to &amp;Player</source>
        <translation>Auf den &amp;Player kopieren</translation>
    </message>
    <message>
        <source>Copy to Co&amp;mputer</source>
        <translation>Auf den &amp;Computer kopieren</translation>
    </message>
    <message>
        <source>Cancel &amp;Queued Item</source>
        <translation>&amp;Auftrag abbrechen</translation>
    </message>
    <message>
        <source>Select All but &amp;First of Each Group</source>
        <translation>Alle außer dem &amp;Ersten jeder Gruppe auswählen</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;About Pelrin</source>
        <translation>Ü&amp;ber Pelrin</translation>
    </message>
    <message>
        <source>About Pelrin</source>
        <translation>Über Pelrin</translation>
    </message>
    <message>
        <source>&lt;h3&gt;Pelrin %1&lt;/h3&gt;&lt;p&gt;Manages portable music players connected over USB: NJB-family players through libnjb and MTP players through libmtp.&lt;/p&gt;</source>
        <translation>&lt;h3&gt;Pelrin %1&lt;/h3&gt;&lt;p&gt;Verwaltet tragbare Musikplayer, die über USB angeschlossen sind: Player der NJB-Familie über libnjb und MTP-Player über libmtp.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ansicht</translation>
    </message>
    <message>
        <source>&amp;Next View</source>
        <translation>&amp;Nächste Ansicht</translation>
    </message>
    <message>
        <source>&amp;Previous View</source>
        <translation>&amp;Vorige Ansicht</translation>
    </message>
    <message>
        <source>Show or Hide the &amp;Drawer</source>
        <translation>&amp;Seitenleiste ein- oder ausblenden</translation>
    </message>
    <message>
        <source>&amp;Sync Folder to Player…</source>
        <translation>Ordner mit Player &amp;abgleichen…</translation>
    </message>
</context>
<context>
    <name>MessageBoxAlertPresenter</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>MusicTab</name>
    <message>
        <source>Show in Drawer</source>
        <translation>In der Seitenleiste zeigen</translation>
    </message>
    <message>
        <source>Add to Playlist</source>
        <translation>Zur Wiedergabeliste hinzufügen</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Titel</translation>
    </message>
    <message>
        <source>Plays</source>
        <translation>Wiedergaben</translation>
    </message>
    <message>
        <source>Rating</source>
        <translation>Bewertung</translation>
    </message>
    <message>
        <source>The player keeps no play counts or ratings</source>
        <translation>Der Player zählt keine Wiedergaben und führt keine Bewertungen</translation>
    </message>
    <message>
        <source>Export Plays</source>
        <translation>Wiedergaben exportieren</translation>
    </message>
    <message>
        <source>The player&apos;s track list has not been read yet on this connection. Export the plays once the music view shows it.</source>
        <translation>Die Titelliste des Players ist bei dieser Verbindung noch nicht gelesen. Exportieren Sie die Wiedergaben, sobald die Musikansicht sie zeigt.</translation>
    </message>
    <message>
        <source>The player keeps no play counts, so there are no plays to export.</source>
        <translation>Der Player zählt keine Wiedergaben, daher gibt es keine zu exportieren.</translation>
    </message>
    <message>
        <source>No list of this player from an earlier connection is kept, so its plays cannot be counted yet. They are counted from this connection on: export them after the player has been disconnected and connected again.</source>
        <translation>Von diesem Player ist keine Liste einer früheren Verbindung gespeichert, daher können seine Wiedergaben noch nicht gezählt werden. Sie werden ab dieser Verbindung gezählt: Exportieren Sie sie, nachdem der Player getrennt und wieder verbunden wurde.</translation>
    </message>
    <message>
        <source>The player counted no plays since the connection that ended %1.</source>
        <translation>Der Player hat seit der Verbindung, die %1 endete, keine Wiedergaben gezählt.</translation>
    </message>
    <message>
        <source>Audioscrobbler logs (*.log);;All files (*)</source>
        <translation>Audioscrobbler-Protokolle (*.log);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>The plays could not be written to %1: %2</source>
        <translation>Die Wiedergaben konnten nicht in %1 geschrieben werden: %2</translation>
    </message>
    <message>
        <source>Plays written to %1: %2, those since the connection that ended %3.</source>
        <translation>Wiedergaben in %1 geschrieben: %2, die seit der Verbindung, die %3 endete.</translation>
    </message>
    <message>
        <source>Artist</source>
        <translation>Interpret</translation>
    </message>
    <message>
        <source>Album</source>
        <translation>Album</translation>
    </message>
    <message>
        <source>Genre</source>
        <translation>Genre</translation>
    </message>
    <message>
        <source>Track</source>
        <translation>Titelnr.</translation>
    </message>
    <message>
        <source>Length</source>
        <translation>Länge</translation>
    </message>
    <message>
        <source>Year</source>
        <translation>Jahr</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Art</translation>
    </message>
    <message>
        <source>iTunes Library</source>
        <translation>iTunes-Mediathek</translation>
    </message>
    <message>
        <source>Search iTunes</source>
        <translation>iTunes durchsuchen</translation>
    </message>
    <message>
        <source>Music</source>
        <translation>Musik</translation>
    </message>
    <message>
        <source>Downloading Track List</source>
        <translation>Titelliste wird geladen</translation>
    </message>
    <message>
        <source>Downloading track &apos;%1&apos;</source>
        <translation>Titel „%1“ wird heruntergeladen</translation>
    </message>
    <message>
        <source>Uploading track &apos;%1&apos;</source>
        <translation>Titel „%1“ wird übertragen</translation>
    </message>
    <message>
        <source>File no longer exists</source>
        <translation>Datei existiert nicht mehr</translation>
    </message>
    <message>
        <source>The file cannot be read</source>
        <translation>Die Datei kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>The file holds no MP3 audio</source>
        <translation>Die Datei enthält keine MP3-Audiodaten</translation>
    </message>
    <message>
        <source>Deleting track &apos;%1&apos;</source>
        <translation>Titel „%1“ wird gelöscht</translation>
    </message>
    <message>
        <source>Changing tag for track &apos;%1&apos;</source>
        <translation>Tag des Titels „%1“ wird geändert</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>the file is no longer there</source>
        <translation>die Datei ist nicht mehr vorhanden</translation>
    </message>
    <message>
        <source>the file is read-only</source>
        <translation>die Datei ist schreibgeschützt</translation>
    </message>
    <message>
        <source>the file holds other tags than were written</source>
        <translation>die Datei enthält andere Tags als geschrieben wurden</translation>
    </message>
    <message>
        <source>Write Tag</source>
        <translation>Tag schreiben</translation>
    </message>
    <message>
        <source>The tags could not be written into &apos;%1&apos;: %2.</source>
        <translation>Die Tags konnten nicht in &apos;%1&apos; geschrieben werden: %2.</translation>
    </message>
    <message>
        <source>Downloaded, but the tags could not be written into &apos;%1&apos;: %2</source>
        <translation>Geladen, aber die Tags konnten nicht in &apos;%1&apos; geschrieben werden: %2</translation>
    </message>
    <message>
        <source>Could not load the iTunes library: %1</source>
        <translation>Die iTunes-Mediathek konnte nicht geladen werden: %1</translation>
    </message>
    <message>
        <source>Already on the player: &apos;%1&apos;</source>
        <translation>Schon auf dem Player: „%1“</translation>
    </message>
    <message>
        <source>Sync Folder to Player</source>
        <translation>Ordner mit Player abgleichen</translation>
    </message>
    <message>
        <source>The player&apos;s track list could not be read, so nothing is synced.</source>
        <translation>Die Titelliste des Players konnte nicht gelesen werden; es wird nichts abgeglichen.</translation>
    </message>
    <message>
        <source>Sending &apos;%1&apos; again with its new tags</source>
        <translation>&apos;%1&apos; wird mit den neuen Tags erneut gesendet</translation>
    </message>
</context>
<context>
    <name>MyFileTab</name>
    <message>
        <source>Adding the uploaded tracks to their albums</source>
        <translation>Die übertragenen Titel werden ihren Alben hinzugefügt</translation>
    </message>
    <message>
        <source>Show in Drawer</source>
        <translation>In der Seitenleiste zeigen</translation>
    </message>
    <message>
        <source>Open Containing Folder</source>
        <translation>Enthaltenden Ordner öffnen</translation>
    </message>
    <message>
        <source>Copy to Player</source>
        <translation>Auf den Player kopieren</translation>
    </message>
    <message>
        <source>Copy to Computer</source>
        <translation>Auf den Computer kopieren</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Copy the files selected on the computer to the player</source>
        <translation>Die auf dem Computer ausgewählten Dateien auf den Player kopieren</translation>
    </message>
    <message>
        <source>Copy the items selected on the player to the computer</source>
        <translation>Die auf dem Player ausgewählten Einträge auf den Computer kopieren</translation>
    </message>
    <message>
        <source>Delete the selection of the side you are working in</source>
        <translation>Die Auswahl auf der Seite löschen, auf der Sie gerade arbeiten</translation>
    </message>
    <message>
        <source>File Deletion</source>
        <translation>Dateien löschen</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>There was an error deleting file %1.</source>
        <translation>Beim Löschen der Datei %1 ist ein Fehler aufgetreten.</translation>
    </message>
    <message>
        <source>These files cannot be moved to the trash. Delete them permanently?</source>
        <translation>Diese Dateien können nicht in den Papierkorb verschoben werden. Endgültig löschen?</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>Stop looking for the files to copy</source>
        <translation>Die Suche nach den zu kopierenden Dateien anhalten</translation>
    </message>
    <message>
        <source>Finding files to copy: %1 found</source>
        <translation>Suche nach zu kopierenden Dateien: %1 gefunden</translation>
    </message>
    <message>
        <source>Finding files to copy: stopped, nothing copied</source>
        <translation>Suche nach zu kopierenden Dateien: angehalten, nichts kopiert</translation>
    </message>
    <message>
        <source>%1 files found; %2 links that lead out of the folders chosen are left out</source>
        <translation>%1 Dateien gefunden; %2 Verknüpfungen, die aus den gewählten Ordnern hinausführen, sind ausgelassen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Nothing copied</source>
        <translation>Nichts kopiert</translation>
    </message>
    <message>
        <source>Copy 1 file (%1) to the player?</source>
        <translation>1 Datei (%1) auf den Player kopieren?</translation>
    </message>
    <message>
        <source>Copy %1 files (%2) to the player?</source>
        <translation>%1 Dateien (%2) auf den Player kopieren?</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Copying %1 files to the player</source>
        <translation>%1 Dateien auf den Player kopieren</translation>
    </message>
</context>
<context>
    <name>MyNSWindow</name>
    <message>
        <source>Progress of the current task</source>
        <translation>Fortschritt des laufenden Auftrags</translation>
    </message>
    <message>
        <source>Progress of all queued tasks</source>
        <translation>Fortschritt aller Aufträge in der Warteschlange</translation>
    </message>
    <message>
        <source>Space used on the player</source>
        <translation>Belegter Speicher auf dem Player</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Connect to the player, or let it go</source>
        <translation>Mit dem Player verbinden oder die Verbindung trennen</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Trennen</translation>
    </message>
</context>
<context>
    <name>MyTableTab</name>
    <message>
        <source>The list of the last connection: being checked against the player</source>
        <translation>Die Liste der letzten Verbindung: wird mit dem Player abgeglichen</translation>
    </message>
    <message>
        <source>The list of the last connection, not checked: reading was stopped</source>
        <translation>Die Liste der letzten Verbindung, nicht abgeglichen: das Lesen wurde abgebrochen</translation>
    </message>
    <message>
        <source>The list of the last connection, not checked: reading failed</source>
        <translation>Die Liste der letzten Verbindung, nicht abgeglichen: das Lesen ist fehlgeschlagen</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Abgebrochen</translation>
    </message>
    <message>
        <source>Part of the list: reading was stopped</source>
        <translation>Ein Teil der Liste: das Lesen wurde abgebrochen</translation>
    </message>
    <message>
        <source>Part of the list: reading failed</source>
        <translation>Ein Teil der Liste: das Lesen ist fehlgeschlagen</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Selected %d out of %d</source>
        <translation>%d von %d ausgewählt</translation>
    </message>
</context>
<context>
    <name>NJB</name>
    <message>
        <source>The list is still being checked against the player</source>
        <translation>Die Liste wird noch mit dem Player abgeglichen</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is from the list of an earlier connection</source>
        <translation>„%1“ stammt aus der Liste einer früheren Verbindung</translation>
    </message>
    <message>
        <source>Reading tracks</source>
        <translation>Titel werden gelesen</translation>
    </message>
    <message>
        <source>Reading tracks: %1 of %2</source>
        <translation>Titel werden gelesen: %1 von %2</translation>
    </message>
    <message>
        <source>Reading tracks: %1</source>
        <translation>Titel werden gelesen: %1</translation>
    </message>
    <message>
        <source>The album &quot;%1&quot; was not updated; the player holds these tracks without it: %2</source>
        <translation>Das Album „%1“ wurde nicht aktualisiert; der Player enthält diese Titel ohne es: %2</translation>
    </message>
    <message>
        <source>No album to update</source>
        <translation>Kein Album zu aktualisieren</translation>
    </message>
    <message>
        <source>1 album updated</source>
        <translation>1 Album aktualisiert</translation>
    </message>
    <message>
        <source>%1 albums updated</source>
        <translation>%1 Alben aktualisiert</translation>
    </message>
    <message>
        <source>Storage %1</source>
        <translation>Speicher %1</translation>
    </message>
    <message>
        <source>A storage of the player cannot be deleted</source>
        <translation>Ein Speicher des Players kann nicht gelöscht werden</translation>
    </message>
    <message>
        <source>Choose one of the player&apos;s storages to copy to</source>
        <translation>Wählen Sie einen der Speicher des Players als Ziel</translation>
    </message>
    <message>
        <source>The player gave no disk usage</source>
        <translation>Der Player hat keine Speicherbelegung gemeldet</translation>
    </message>
    <message>
        <source>The player&apos;s object %1 is now &apos;%2&apos; of %3 bytes; it was kept</source>
        <translation>Das Objekt %1 auf dem Player ist jetzt „%2“ mit %3 Bytes; es wurde behalten</translation>
    </message>
    <message>
        <source>The player still holds %1 of %2 bytes of &apos;%3&apos;</source>
        <translation>Der Player hat noch %1 von %2 Bytes von „%3“</translation>
    </message>
    <message>
        <source>The player shows no storage</source>
        <translation>Der Player zeigt keinen Speicher an</translation>
    </message>
    <message>
        <source>Could not locate any jukeboxes</source>
        <translation>Es wurden keine Jukeboxen gefunden</translation>
    </message>
    <message>
        <source>Speed %1 Mbps</source>
        <translation>Geschwindigkeit %1 Mbit/s</translation>
    </message>
    <message>
        <source>Could not understand path %1</source>
        <translation>Pfad %1 ist nicht verständlich</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Abgebrochen</translation>
    </message>
    <message>
        <source>Charging</source>
        <translation>Wird geladen</translation>
    </message>
    <message>
        <source>Battery charged or not present</source>
        <translation>Akku geladen oder nicht vorhanden</translation>
    </message>
    <message>
        <source>Running off battery</source>
        <translation>Akkubetrieb</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>Nicht verbunden</translation>
    </message>
    <message>
        <source>Filename empty</source>
        <translation>Dateiname leer</translation>
    </message>
    <message>
        <source>Your player does not support this file type: please convert to a different type</source>
        <translation>Ihr Player unterstützt diesen Dateityp nicht: Bitte wandeln Sie die Datei in einen anderen Typ um</translation>
    </message>
    <message>
        <source>You can&apos;t upload non-music files in the music tab - please use the data tab</source>
        <translation>In der Musikansicht können keine Dateien ohne Musik übertragen werden – bitte verwenden Sie die Datenansicht</translation>
    </message>
    <message>
        <source>The player was disconnected</source>
        <translation>Die Verbindung zum Player wurde getrennt</translation>
    </message>
    <message>
        <source>The playlists could not be read back</source>
        <translation>Die Wiedergabelisten konnten nicht zurückgelesen werden</translation>
    </message>
    <message>
        <source>Could not read the playlists</source>
        <translation>Die Wiedergabelisten konnten nicht gelesen werden</translation>
    </message>
    <message>
        <source>Could not create the playlist</source>
        <translation>Die Wiedergabeliste konnte nicht angelegt werden</translation>
    </message>
    <message>
        <source>Could not rename the playlist</source>
        <translation>Die Wiedergabeliste konnte nicht umbenannt werden</translation>
    </message>
    <message>
        <source>The player keeps it as &quot;%1&quot;.</source>
        <translation>Der Player behält sie als „%1“.</translation>
    </message>
    <message>
        <source>Could not store the playlist</source>
        <translation>Die Wiedergabeliste konnte nicht gespeichert werden</translation>
    </message>
    <message>
        <source>The player keeps the playlist as it was.</source>
        <translation>Der Player behält die Wiedergabeliste, wie sie war.</translation>
    </message>
    <message>
        <source>The old copy could not be removed; the player keeps the playlist as it was.</source>
        <translation>Die alte Fassung konnte nicht entfernt werden; der Player behält die Wiedergabeliste, wie sie war.</translation>
    </message>
    <message>
        <source>The player now holds two playlists named &quot;%1&quot;: the old one and the new one.</source>
        <translation>Der Player hat jetzt zwei Wiedergabelisten namens „%1“: die alte und die neue.</translation>
    </message>
    <message>
        <source>Could not delete the playlist</source>
        <translation>Die Wiedergabeliste konnte nicht gelöscht werden</translation>
    </message>
    <message>
        <source>The playlist file is %1 bytes long</source>
        <translation>Die Wiedergabelistendatei ist %1 Bytes lang</translation>
    </message>
    <message>
        <source>The playlist file could not be read</source>
        <translation>Die Wiedergabelistendatei konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>The player holds no track %1 for the playlist file</source>
        <translation>Der Player hat keinen Titel %1 für die Wiedergabelistendatei</translation>
    </message>
    <message>
        <source>The track &quot;%1&quot; is on another storage than the playlist file, which cannot name it</source>
        <translation>Der Titel „%1“ liegt auf einem anderen Speicher als die Wiedergabelistendatei, die ihn daher nicht nennen kann</translation>
    </message>
    <message>
        <source>The player holds &quot;%1&quot; with %2 bytes where %3 were sent.</source>
        <translation>Der Player hat „%1“ mit %2 Bytes, gesendet wurden %3.</translation>
    </message>
    <message>
        <source>The player holds &quot;%1&quot; with %2 bytes that are not the ones sent.</source>
        <translation>Der Player hat „%1“ mit %2 Bytes, die nicht die gesendeten sind.</translation>
    </message>
    <message>
        <source>It could not be removed.</source>
        <translation>Sie konnte nicht entfernt werden.</translation>
    </message>
    <message>
        <source>Could not write the playlist file &quot;%1&quot;</source>
        <translation>Die Wiedergabelistendatei „%1“ konnte nicht geschrieben werden</translation>
    </message>
    <message>
        <source>The old playlist file &quot;%1&quot; could not be removed; the player holds it beside &quot;%2&quot;</source>
        <translation>Die alte Wiedergabelistendatei „%1“ konnte nicht entfernt werden; der Player hat sie neben „%2“</translation>
    </message>
    <message>
        <source>The playlist file is on the player as &quot;%1&quot;</source>
        <translation>Die Wiedergabelistendatei liegt auf dem Player als „%1“</translation>
    </message>
    <message>
        <source>Could not write the playlist file</source>
        <translation>Die Wiedergabelistendatei konnte nicht geschrieben werden</translation>
    </message>
    <message>
        <source>The player still holds its file.</source>
        <translation>Der Player hat ihre Datei noch.</translation>
    </message>
    <message numerus="yes">
        <source>%n line(s) of &quot;%1&quot; name nothing on the player and stay in the file.</source>
        <translation>
            <numerusform>%n Zeile von „%1“ nennt nichts auf dem Player und bleibt in der Datei.</numerusform>
            <numerusform>%n Zeilen von „%1“ nennen nichts auf dem Player und bleiben in der Datei.</numerusform>
        </translation>
    </message>
    <message>
        <source>The player still holds it.</source>
        <translation>Der Player hat sie noch.</translation>
    </message>
    <message>
        <source>The player did not take the new tags</source>
        <translation>Der Player hat die neuen Tags nicht übernommen</translation>
    </message>
    <message>
        <source>The player no longer lists the track.</source>
        <translation>Der Player führt den Titel nicht mehr.</translation>
    </message>
    <message>
        <source>The player holds &quot;%1&quot; by &quot;%2&quot; from &quot;%3&quot; (%4, %5, track %6).</source>
        <translation>Der Player hat „%1“ von „%2“ aus „%3“ (%4, %5, Titel %6).</translation>
    </message>
    <message>
        <source>The player may hold an empty playlist &quot;%1&quot; that the library cannot name; it is listed from the next connection.</source>
        <translation>Der Player hat möglicherweise eine leere Wiedergabeliste „%1“, die die Bibliothek nicht benennen kann; sie erscheint ab der nächsten Verbindung.</translation>
    </message>
    <message>
        <source>The player may hold an empty album that the library cannot name; it is listed from the next connection.</source>
        <translation>Der Player hat möglicherweise ein leeres Album, das die Bibliothek nicht benennen kann; es erscheint ab der nächsten Verbindung.</translation>
    </message>
    <message>
        <source>The album &quot;%1&quot; could not be updated</source>
        <translation>Das Album „%1“ konnte nicht aktualisiert werden</translation>
    </message>
    <message>
        <source>The albums could not be read.</source>
        <translation>Die Alben konnten nicht gelesen werden.</translation>
    </message>
    <message>
        <source>The tags were written, but the album &quot;%1&quot; could not be updated</source>
        <translation>Die Tags wurden geschrieben, aber das Album „%1“ konnte nicht aktualisiert werden</translation>
    </message>
    <message>
        <source>The player still holds the emptied album.</source>
        <translation>Der Player hat das geleerte Album noch.</translation>
    </message>
    <message>
        <source>Uploaded, but the album &quot;%1&quot; could not be updated</source>
        <translation>Übertragen, aber das Album „%1“ konnte nicht aktualisiert werden</translation>
    </message>
    <message numerus="yes">
        <source>The player holds an incomplete copy &quot;%1&quot; (%n track(s)) that could not be removed.</source>
        <translation>
            <numerusform>Der Player hat eine unvollständige Fassung „%1“ (%n Titel), die nicht entfernt werden konnte.</numerusform>
            <numerusform>Der Player hat eine unvollständige Fassung „%1“ (%n Titel), die nicht entfernt werden konnte.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The player holds &quot;%1&quot; with %n track(s).</source>
        <translation>
            <numerusform>Der Player hat „%1“ mit %n Titel.</numerusform>
            <numerusform>Der Player hat „%1“ mit %n Titeln.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The player holds an album &quot;%1&quot; with %n track(s) that could not be removed.</source>
        <translation>
            <numerusform>Der Player hat ein Album „%1“ mit %n Titel, das nicht entfernt werden konnte.</numerusform>
            <numerusform>Der Player hat ein Album „%1“ mit %n Titeln, das nicht entfernt werden konnte.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The player&apos;s album holds %n track(s).</source>
        <translation>
            <numerusform>Das Album auf dem Player hat %n Titel.</numerusform>
            <numerusform>Das Album auf dem Player hat %n Titel.</numerusform>
        </translation>
    </message>
    <message>
        <source>The player&apos;s free space could not be read</source>
        <translation>Der freie Speicher des Players konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>The player holds %1 of %2 bytes of &apos;%3&apos;; the copy was removed</source>
        <translation>Der Player enthält %1 von %2 Bytes von „%3“; die Kopie wurde entfernt</translation>
    </message>
    <message>
        <source>The player holds %1 of %2 bytes of &apos;%3&apos;; the copy could not be removed and is still on the player</source>
        <translation>Der Player enthält %1 von %2 Bytes von „%3“; die Kopie konnte nicht entfernt werden und ist noch auf dem Player</translation>
    </message>
    <message>
        <source>What the player holds of &apos;%1&apos; could not be read; the copy was removed</source>
        <translation>Was der Player von „%1“ enthält, konnte nicht gelesen werden; die Kopie wurde entfernt</translation>
    </message>
    <message>
        <source>What the player holds of &apos;%1&apos; could not be read; the copy could not be removed and may still be on the player</source>
        <translation>Was der Player von „%1“ enthält, konnte nicht gelesen werden; die Kopie konnte nicht entfernt werden und ist vielleicht noch auf dem Player</translation>
    </message>
    <message>
        <source>The player is full: %1 free, %2 needed</source>
        <translation>Der Player ist voll: %1 frei, %2 benötigt</translation>
    </message>
    <message>
        <source>Error uploading file; the incomplete copy was removed</source>
        <translation>Fehler beim Hochladen der Datei; die unvollständige Kopie wurde entfernt</translation>
    </message>
    <message>
        <source>Error uploading file; a copy of %1 bytes could not be removed and is still on the player</source>
        <translation>Fehler beim Hochladen der Datei; eine Kopie von %1 Bytes konnte nicht entfernt werden und ist noch auf dem Player</translation>
    </message>
    <message>
        <source>Error uploading file; a copy could not be removed and may still be on the player</source>
        <translation>Fehler beim Hochladen der Datei; eine Kopie konnte nicht entfernt werden und ist vielleicht noch auf dem Player</translation>
    </message>
    <message>
        <source>Error uploading file; the player may hold an empty copy</source>
        <translation>Fehler beim Hochladen der Datei; der Player enthält vielleicht eine leere Kopie</translation>
    </message>
    <message>
        <source>Error uploading file; a copy may still be on the player</source>
        <translation>Fehler beim Hochladen der Datei; eine Kopie ist vielleicht noch auf dem Player</translation>
    </message>
    <message>
        <source>the player may or may not still hold &apos;%1&apos;</source>
        <translation>ob der Player „%1“ noch enthält, ist nicht bekannt</translation>
    </message>
    <message>
        <source>a named pipe</source>
        <translation>eine benannte Pipe</translation>
    </message>
    <message>
        <source>a socket</source>
        <translation>ein Socket</translation>
    </message>
    <message>
        <source>a device</source>
        <translation>ein Gerät</translation>
    </message>
    <message>
        <source>a folder</source>
        <translation>ein Ordner</translation>
    </message>
    <message>
        <source>no ordinary file</source>
        <translation>keine gewöhnliche Datei</translation>
    </message>
    <message>
        <source>Skipped &apos;%1&apos;: it is %2, not a regular file</source>
        <translation>„%1“ übersprungen: es ist %2, keine reguläre Datei</translation>
    </message>
    <message>
        <source>Could not open &apos;%1&apos;: %2</source>
        <translation>„%1“ konnte nicht geöffnet werden: %2</translation>
    </message>
    <message>
        <source>The player&apos;s data files could not be read</source>
        <translation>Die Dateien auf dem Player konnten nicht gelesen werden</translation>
    </message>
    <message>
        <source>The player this was chosen on is no longer connected</source>
        <translation>Der Player, auf dem dies ausgewählt wurde, ist nicht mehr verbunden</translation>
    </message>
    <message>
        <source>&apos;%1&apos; was read on another connection than the one open now (%2)</source>
        <translation>„%1“ wurde über eine andere Verbindung gelesen als die jetzt offene (%2)</translation>
    </message>
    <message>
        <source>Another player, or the same one again, is connected now (%1)</source>
        <translation>Jetzt ist ein anderer Player oder derselbe erneut verbunden (%1)</translation>
    </message>
    <message>
        <source>bus %1, address %2</source>
        <translation>Bus %1, Adresse %2</translation>
    </message>
    <message>
        <source>The player does not accept the name &apos;%1&apos;</source>
        <translation>Der Player nimmt den Namen „%1“ nicht an</translation>
    </message>
    <message>
        <source>The player has room for %1 more files; this copy has %2</source>
        <translation>Der Player hat Platz für %1 weitere Dateien; diese Kopie hat %2</translation>
    </message>
    <message>
        <source>The player takes files of up to %1; this one has %2</source>
        <translation>Der Player nimmt Dateien bis %1; diese hat %2</translation>
    </message>
    <message>
        <source>The player has %1 free; this copy needs %2</source>
        <translation>Der Player hat %1 frei; diese Kopie braucht %2</translation>
    </message>
    <message>
        <source>Stored as &apos;%1&apos;</source>
        <translation>Gespeichert als „%1“</translation>
    </message>
    <message>
        <source>The player&apos;s tags cannot be read one track at a time</source>
        <translation>Die Tags des Players lassen sich nicht Titel für Titel lesen</translation>
    </message>
    <message>
        <source>The track was not sent again</source>
        <translation>Der Titel wurde nicht erneut gesendet</translation>
    </message>
    <message>
        <source>The player keeps &apos;%1&apos; with its old tags: %2</source>
        <translation>Der Player behält &apos;%1&apos; mit den alten Tags: %2</translation>
    </message>
    <message>
        <source>tags are written only into MP3 files</source>
        <translation>Tags werden nur in MP3-Dateien geschrieben</translation>
    </message>
    <message>
        <source>no temporary folder could be made</source>
        <translation>es konnte kein temporärer Ordner angelegt werden</translation>
    </message>
    <message>
        <source>its file could not be received</source>
        <translation>seine Datei konnte nicht empfangen werden</translation>
    </message>
    <message>
        <source>the new tags could not be written into its file</source>
        <translation>die neuen Tags konnten nicht in seine Datei geschrieben werden</translation>
    </message>
    <message>
        <source>The player keeps &apos;%1&apos; with its old tags, and a new copy with the new tags could not be removed: %2</source>
        <translation>Der Player behält &apos;%1&apos; mit den alten Tags, und eine neue Kopie mit den neuen Tags konnte nicht entfernt werden: %2</translation>
    </message>
    <message>
        <source>the new copy does not show the new tags</source>
        <translation>die neue Kopie zeigt die neuen Tags nicht</translation>
    </message>
    <message>
        <source>the playlists could not be read</source>
        <translation>die Wiedergabelisten konnten nicht gelesen werden</translation>
    </message>
    <message>
        <source>&apos;%1&apos; was sent again with its new tags, but %2; the player holds both copies, and the playlists %3 refer to the new one</source>
        <translation>&apos;%1&apos; wurde mit den neuen Tags erneut gesendet, aber %2; der Player enthält beide Kopien, und die Wiedergabelisten %3 verweisen auf die neue</translation>
    </message>
    <message>
        <source>the playlist &quot;%1&quot; could not take the new copy</source>
        <translation>die Wiedergabeliste &quot;%1&quot; konnte die neue Kopie nicht aufnehmen</translation>
    </message>
    <message>
        <source>the old copy could not be deleted</source>
        <translation>die alte Kopie konnte nicht gelöscht werden</translation>
    </message>
    <message numerus="yes">
        <source>It keeps its place in %n playlist(s).</source>
        <translation>
            <numerusform>Er behält seinen Platz in %n Wiedergabeliste.</numerusform>
            <numerusform>Er behält seinen Platz in %n Wiedergabelisten.</numerusform>
        </translation>
    </message>
    <message>
        <source>Sent again with the new tags, but the album &quot;%1&quot; could not be updated</source>
        <translation>Mit den neuen Tags erneut gesendet, aber das Album &quot;%1&quot; konnte nicht aktualisiert werden</translation>
    </message>
    <message>
        <source>Sent again with the new tags.</source>
        <translation>Mit den neuen Tags erneut gesendet.</translation>
    </message>
</context>
<context>
    <name>PlaylistsTab</name>
    <message>
        <source>Add to Playlist</source>
        <translation>Zur Wiedergabeliste hinzufügen</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Umbenennen</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Titel</translation>
    </message>
    <message>
        <source>Artist</source>
        <translation>Interpret</translation>
    </message>
    <message>
        <source>Album</source>
        <translation>Album</translation>
    </message>
    <message>
        <source>Length</source>
        <translation>Länge</translation>
    </message>
    <message>
        <source>Playlists</source>
        <translation>Wiedergabelisten</translation>
    </message>
    <message>
        <source>&amp;New Playlist</source>
        <translation>&amp;Neue Wiedergabeliste</translation>
    </message>
    <message>
        <source>&amp;Delete Playlist</source>
        <translation>Wiedergabeliste &amp;löschen</translation>
    </message>
    <message>
        <source>&amp;Add to Playlist</source>
        <translation>Zur Wiedergabeliste hinzu&amp;fügen</translation>
    </message>
    <message>
        <source>&amp;Remove from Playlist</source>
        <translation>Aus der Wiedergabeliste &amp;entfernen</translation>
    </message>
    <message>
        <source>Move &amp;Up</source>
        <translation>Nach &amp;oben</translation>
    </message>
    <message>
        <source>Move Do&amp;wn</source>
        <translation>Nach &amp;unten</translation>
    </message>
    <message>
        <source>Add the tracks selected on the left to the selected playlist</source>
        <translation>Die links ausgewählten Titel zur ausgewählten Wiedergabeliste hinzufügen</translation>
    </message>
    <message>
        <source>Ctrl+Up</source>
        <translation>Ctrl+Up</translation>
    </message>
    <message>
        <source>Ctrl+Down</source>
        <translation>Ctrl+Down</translation>
    </message>
    <message>
        <source>Unknown track</source>
        <translation>Unbekannter Titel</translation>
    </message>
    <message>
        <source>Downloading Track List</source>
        <translation>Titelliste wird geladen</translation>
    </message>
    <message>
        <source>Getting playlists</source>
        <translation>Wiedergabelisten werden abgerufen</translation>
    </message>
    <message>
        <source>Playlist Deletion</source>
        <translation>Wiedergabeliste löschen</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>Updating playlist %1</source>
        <translation>Wiedergabeliste %1 wird aktualisiert</translation>
    </message>
    <message>
        <source>Deleting playlist %1</source>
        <translation>Wiedergabeliste %1 wird gelöscht</translation>
    </message>
    <message>
        <source>The name is empty</source>
        <translation>Der Name ist leer</translation>
    </message>
    <message>
        <source>The name is longer than %1 characters</source>
        <translation>Der Name ist länger als %1 Zeichen</translation>
    </message>
    <message>
        <source>The player cannot store the character %1</source>
        <translation>Der Player kann das Zeichen %1 nicht speichern</translation>
    </message>
    <message>
        <source>Playlist name not accepted</source>
        <translation>Name der Wiedergabeliste nicht akzeptiert</translation>
    </message>
</context>
<context>
    <name>PreferencesWindowController</name>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Choose Folder</source>
        <translation>Ordner wählen</translation>
    </message>
    <message>
        <source>Connect to the player when Pelrin &amp;starts</source>
        <translation>Beim &amp;Start von Pelrin mit dem Player verbinden</translation>
    </message>
    <message>
        <source>Use &amp;turbo transfer mode (NJB players)</source>
        <translation>&amp;Turbo-Übertragung verwenden (NJB-Player)</translation>
    </message>
    <message>
        <source>The view shown at the last &amp;quit</source>
        <translation>Die beim letzten &amp;Beenden gezeigte Ansicht</translation>
    </message>
    <message>
        <source>C&amp;hoose…</source>
        <translation>&amp;Wählen…</translation>
    </message>
    <message>
        <source>The folder shown at the last quit</source>
        <translation>Der beim letzten Beenden gezeigte Ordner</translation>
    </message>
    <message>
        <source>Ch&amp;oose…</source>
        <translation>W&amp;ählen…</translation>
    </message>
    <message>
        <source>Start-up</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Start-up &amp;view:</source>
        <translation>Start&amp;ansicht:</translation>
    </message>
    <message>
        <source>Local folders</source>
        <translation>Lokale Ordner</translation>
    </message>
    <message>
        <source>&amp;Music:</source>
        <translation>&amp;Musik:</translation>
    </message>
    <message>
        <source>&amp;Data files:</source>
        <translation>&amp;Datendateien:</translation>
    </message>
    <message>
        <source>Player</source>
        <translation>Player</translation>
    </message>
    <message>
        <source>%a artist, %A album, %t title, %g genre, %n track number, %c file type, %% a per cent sign; a / makes a folder</source>
        <translation>%a Interpret, %A Album, %t Titel, %g Genre, %n Titelnummer, %c Dateityp, %% ein Prozentzeichen; ein / legt einen Ordner an</translation>
    </message>
    <message>
        <source>&amp;Write the tag into each downloaded file</source>
        <translation>Tag in jede heruntergeladene Datei &amp;schreiben</translation>
    </message>
    <message>
        <source>Show the &amp;iTunes library and add downloaded tracks to it</source>
        <translation>&amp;iTunes-Mediathek anzeigen und heruntergeladene Titel hinzufügen</translation>
    </message>
    <message>
        <source>Group uploaded tracks into &amp;albums (MTP players)</source>
        <translation>Übertragene Titel zu &amp;Alben zusammenfassen (MTP-Player)</translation>
    </message>
    <message>
        <source>Send album a&amp;rt with them</source>
        <translation>Album&amp;cover mitsenden</translation>
    </message>
    <message>
        <source>Downloaded tracks</source>
        <translation>Heruntergeladene Titel</translation>
    </message>
    <message>
        <source>File &amp;name format:</source>
        <translation>Datei&amp;namensformat:</translation>
    </message>
    <message>
        <source>iTunes</source>
        <translation>iTunes</translation>
    </message>
    <message>
        <source>Download &amp;folder:</source>
        <translation>Download-&amp;Ordner:</translation>
    </message>
    <message>
        <source>iTunes &amp;library folder:</source>
        <translation>Ordner der iTunes-&amp;Mediathek:</translation>
    </message>
    <message>
        <source>Albums</source>
        <translation>Alben</translation>
    </message>
    <message>
        <source>pixels</source>
        <translation>Pixel</translation>
    </message>
    <message>
        <source>Art si&amp;ze:</source>
        <translation>Cover&amp;größe:</translation>
    </message>
    <message>
        <source> s</source>
        <translation> s</translation>
    </message>
    <message>
        <source> × 100 kB</source>
        <translation> × 100 kB</translation>
    </message>
    <message>
        <source> letters</source>
        <translation> Buchstaben</translation>
    </message>
    <message>
        <source>Two tracks are likely the same when they differ by at most</source>
        <translation>Zwei Titel sind wahrscheinlich gleich, wenn sie sich höchstens unterscheiden um</translation>
    </message>
    <message>
        <source>&amp;Length:</source>
        <translation>&amp;Länge:</translation>
    </message>
    <message>
        <source>File si&amp;ze:</source>
        <translation>Datei&amp;größe:</translation>
    </message>
    <message>
        <source>&amp;Title:</source>
        <translation>&amp;Titel:</translation>
    </message>
    <message>
        <source>&amp;Artist:</source>
        <translation>&amp;Interpret:</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Transfers</source>
        <translation>Übertragungen</translation>
    </message>
    <message>
        <source>Duplicates</source>
        <translation>Duplikate</translation>
    </message>
    <message>
        <source>Save Preferences</source>
        <translation>Einstellungen speichern</translation>
    </message>
    <message>
        <source>Do you want to save changes to preferences?</source>
        <translation>Möchten Sie die Änderungen an den Einstellungen speichern?</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>Connect when a player is &amp;plugged in</source>
        <translation>&amp;Verbinden, sobald ein Player angeschlossen wird</translation>
    </message>
    <message>
        <source>&amp;Leave out songs the player already holds</source>
        <translation>Lieder, die der Player schon hat, aus&amp;lassen</translation>
    </message>
    <message>
        <source>Uploaded songs</source>
        <translation>Übertragene Lieder</translation>
    </message>
    <message>
        <source>Con&amp;vert what the player cannot play into:</source>
        <translation>Was der Player nicht abspielt, &amp;umwandeln in:</translation>
    </message>
</context>
<context>
    <name>ProgressText</name>
    <message>
        <source>%1%</source>
        <translation>%1 %</translation>
    </message>
    <message>
        <source>%1/s</source>
        <translation>%1/s</translation>
    </message>
    <message>
        <source>%1 s left</source>
        <translation>noch %1 s</translation>
    </message>
    <message>
        <source>about %1 s left</source>
        <translation>noch etwa %1 s</translation>
    </message>
    <message>
        <source>%1 min left</source>
        <translation>noch %1 min</translation>
    </message>
    <message>
        <source>about %1 min left</source>
        <translation>noch etwa %1 min</translation>
    </message>
    <message>
        <source>%1 h %2 min left</source>
        <translation>noch %1 h %2 min</translation>
    </message>
    <message>
        <source>about %1 h %2 min left</source>
        <translation>noch etwa %1 h %2 min</translation>
    </message>
    <message>
        <source>%1 of %2 (%3)</source>
        <translation>%1 von %2 (%3)</translation>
    </message>
    <message>
        <source>%1, %2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>%1 — %2</source>
        <translation>%1 — %2</translation>
    </message>
    <message>
        <source>Task %1 of %2</source>
        <translation>Auftrag %1 von %2</translation>
    </message>
</context>
<context>
    <name>QueueTab</name>
    <message>
        <source>Type</source>
        <translation>Art</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Beschreibung</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Ergebnis</translation>
    </message>
    <message>
        <source>Queue</source>
        <translation>Warteschlange</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>Queued</source>
        <translation>Wartend</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>Läuft</translation>
    </message>
    <message>
        <source>Finished</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Abgebrochen</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Unbekannt</translation>
    </message>
    <message>
        <source>Downloading Jukebox Settings</source>
        <translation>Jukebox-Einstellungen werden geladen</translation>
    </message>
    <message>
        <source>Clear Finished</source>
        <translation>Erledigte entfernen</translation>
    </message>
    <message>
        <source>Take the finished and failed rows out of the list</source>
        <translation>Die erledigten und fehlgeschlagenen Zeilen aus der Liste nehmen</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Fehlgeschlagen</translation>
    </message>
</context>
<context>
    <name>ScrobblerLog</name>
    <message>
        <source>The file could not be read back: %1</source>
        <translation>Die Datei konnte nicht zurückgelesen werden: %1</translation>
    </message>
    <message>
        <source>The file holds %1 bytes that are not the %2 bytes written</source>
        <translation>Die Datei enthält %1 Bytes, die nicht die %2 geschriebenen Bytes sind</translation>
    </message>
</context>
<context>
    <name>SettingsTab</name>
    <message>
        <source>&amp;Owner name:</source>
        <translation>&amp;Besitzername:</translation>
    </message>
    <message>
        <source>—</source>
        <translation>—</translation>
    </message>
    <message>
        <source>Player &amp;time:</source>
        <translation>&amp;Uhrzeit des Players:</translation>
    </message>
    <message>
        <source>Use &amp;Computer Time</source>
        <translation>&amp;Computerzeit verwenden</translation>
    </message>
    <message>
        <source>&amp;Write to Player</source>
        <translation>Auf den Player &amp;schreiben</translation>
    </message>
    <message>
        <source>Jukebox Settings</source>
        <translation>Jukebox-Einstellungen</translation>
    </message>
    <message>
        <source>Getting Jukebox settings</source>
        <translation>Jukebox-Einstellungen werden abgerufen</translation>
    </message>
    <message>
        <source>Setting Owner Name To %1</source>
        <translation>Besitzername wird auf %1 gesetzt</translation>
    </message>
    <message>
        <source>Setting Time To %1</source>
        <translation>Uhrzeit wird auf %1 gesetzt</translation>
    </message>
</context>
<context>
    <name>StatusDisplayer</name>
    <message>
        <source>Updating Albums</source>
        <translation>Alben werden aktualisiert</translation>
    </message>
    <message>
        <source>Disk usage unknown</source>
        <translation>Speicherbelegung unbekannt</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Verbunden</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Getrennt</translation>
    </message>
    <message>
        <source>Uploading Track</source>
        <translation>Titel wird übertragen</translation>
    </message>
    <message>
        <source>Uploading File</source>
        <translation>Datei wird übertragen</translation>
    </message>
    <message>
        <source>No NJB Devices Found</source>
        <translation>Keine NJB-Geräte gefunden</translation>
    </message>
    <message>
        <source>Downloading Track List</source>
        <translation>Titelliste wird geladen</translation>
    </message>
    <message>
        <source>Downloading File List</source>
        <translation>Dateiliste wird geladen</translation>
    </message>
    <message>
        <source>Updating Track Tag</source>
        <translation>Titel-Tag wird aktualisiert</translation>
    </message>
    <message>
        <source>Could Not Open NJB</source>
        <translation>NJB konnte nicht geöffnet werden</translation>
    </message>
    <message>
        <source>Could Not Capture NJB</source>
        <translation>NJB konnte nicht belegt werden</translation>
    </message>
    <message>
        <source>Downloading Track</source>
        <translation>Titel wird heruntergeladen</translation>
    </message>
    <message>
        <source>Downloading File</source>
        <translation>Datei wird heruntergeladen</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Verbindung wird hergestellt</translation>
    </message>
    <message>
        <source>Deleting Track</source>
        <translation>Titel wird gelöscht</translation>
    </message>
    <message>
        <source>Disconnecting</source>
        <translation>Verbindung wird getrennt</translation>
    </message>
    <message>
        <source>Deleting File</source>
        <translation>Datei wird gelöscht</translation>
    </message>
    <message>
        <source>Downloading Jukebox Settings</source>
        <translation>Jukebox-Einstellungen werden geladen</translation>
    </message>
    <message>
        <source>Updating Jukebox Settings</source>
        <translation>Jukebox-Einstellungen werden aktualisiert</translation>
    </message>
    <message>
        <source>Downloading Playlists</source>
        <translation>Wiedergabelisten werden geladen</translation>
    </message>
    <message>
        <source>Updating Playlist</source>
        <translation>Wiedergabeliste wird aktualisiert</translation>
    </message>
    <message>
        <source>Deleting Playlist</source>
        <translation>Wiedergabeliste wird gelöscht</translation>
    </message>
    <message>
        <source>Creating Folder</source>
        <translation>Ordner wird angelegt</translation>
    </message>
    <message>
        <source>Uploading Album Art</source>
        <translation>Albumcover wird übertragen</translation>
    </message>
    <message>
        <source>Unknown Status</source>
        <translation>Unbekannter Status</translation>
    </message>
    <message>
        <source>Converting Track</source>
        <translation>Titel wird umgewandelt</translation>
    </message>
    <message>
        <source>Summing Up Sync</source>
        <translation>Abgleich zusammenfassen</translation>
    </message>
</context>
<context>
    <name>SyncPlan</name>
    <message>
        <source>The file cannot be read</source>
        <translation>Die Datei kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>It is no ordinary file</source>
        <translation>Es ist keine gewöhnliche Datei</translation>
    </message>
    <message>
        <source>The player takes no file of this type</source>
        <translation>Der Player nimmt keine Datei dieses Typs an</translation>
    </message>
    <message>
        <source>The file holds no MP3 audio</source>
        <translation>Die Datei enthält keine MP3-Audiodaten</translation>
    </message>
    <message>
        <source>The iTunes library could not be read: %1</source>
        <translation>Die iTunes-Mediathek konnte nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>The iTunes library holds the playlist &apos;%1&apos; no more</source>
        <translation>Die iTunes-Mediathek enthält die Wiedergabeliste „%1“ nicht mehr</translation>
    </message>
</context>
<context>
    <name>SyncPreviewDialog</name>
    <message>
        <source>Reading &apos;%1&apos;…</source>
        <translation>„%1“ wird gelesen…</translation>
    </message>
    <message>
        <source>Sync Folder to Player</source>
        <translation>Ordner mit Player abgleichen</translation>
    </message>
    <message>
        <source>Remove from the player the tracks the folder does not hold</source>
        <translation>Titel, die der Ordner nicht enthält, vom Player entfernen</translation>
    </message>
    <message>
        <source>Sync</source>
        <translation>Abgleichen</translation>
    </message>
    <message>
        <source>Looking for songs: %1 files found…</source>
        <translation>Suche nach Titeln: %1 Dateien gefunden…</translation>
    </message>
    <message>
        <source>Reading the tags: %1 of %2 files…</source>
        <translation>Tags werden gelesen: %1 von %2 Dateien…</translation>
    </message>
    <message>
        <source>To add: %1. Already on the player: %2. On the player but not in the folder: %3. Cannot be sent: %4.</source>
        <translation>Hinzuzufügen: %1. Schon auf dem Player: %2. Auf dem Player, aber nicht im Ordner: %3. Nicht sendbar: %4.</translation>
    </message>
    <message>
        <source>Needs %1; %2 free on the player</source>
        <translation>Benötigt %1; %2 frei auf dem Player</translation>
    </message>
    <message>
        <source>, %1 more once the tracks are removed</source>
        <translation>, %1 mehr, sobald die Titel entfernt sind</translation>
    </message>
    <message>
        <source>(not enough space: the songs that do not fit will fail)</source>
        <translation>(nicht genug Platz: Titel, die nicht passen, schlagen fehl)</translation>
    </message>
    <message>
        <source>Reading the iTunes library…</source>
        <translation>Die iTunes-Mediathek wird gelesen…</translation>
    </message>
    <message>
        <source>Reading the iTunes playlist &apos;%1&apos;…</source>
        <translation>Die iTunes-Wiedergabeliste „%1“ wird gelesen…</translation>
    </message>
    <message>
        <source>Remove from the player the tracks the iTunes library does not hold</source>
        <translation>Die Titel, die nicht in der iTunes-Mediathek sind, vom Player entfernen</translation>
    </message>
    <message>
        <source>Remove from the player the tracks the playlist does not hold</source>
        <translation>Die Titel, die nicht in der Wiedergabeliste sind, vom Player entfernen</translation>
    </message>
    <message>
        <source>To add: %1. Already on the player: %2. On the player but not in the iTunes library: %3. Cannot be sent: %4.</source>
        <translation>Hinzuzufügen: %1. Schon auf dem Player: %2. Auf dem Player, aber nicht in der iTunes-Mediathek: %3. Nicht sendbar: %4.</translation>
    </message>
    <message>
        <source>To add: %1. Already on the player: %2. On the player but not in the playlist: %3. Cannot be sent: %4.</source>
        <translation>Hinzuzufügen: %1. Schon auf dem Player: %2. Auf dem Player, aber nicht in der Wiedergabeliste: %3. Nicht sendbar: %4.</translation>
    </message>
    <message>
        <source>Sync iTunes to Player</source>
        <translation>iTunes mit Player abgleichen</translation>
    </message>
</context>
<context>
    <name>SyncPreviewModel</name>
    <message>
        <source>Remove from the player</source>
        <translation>Vom Player entfernen</translation>
    </message>
    <message>
        <source>Keep (not in the folder)</source>
        <translation>Behalten (nicht im Ordner)</translation>
    </message>
    <message>
        <source>Cannot be sent</source>
        <translation>Nicht sendbar</translation>
    </message>
    <message>
        <source>Already on the player</source>
        <translation>Schon auf dem Player</translation>
    </message>
    <message>
        <source>Add, converted to MP3</source>
        <translation>Hinzufügen, in MP3 umgewandelt</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>about %1</source>
        <translation>etwa %1</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Aktion</translation>
    </message>
    <message>
        <source>File or track</source>
        <translation>Datei oder Titel</translation>
    </message>
    <message>
        <source>Size or reason</source>
        <translation>Größe oder Grund</translation>
    </message>
    <message>
        <source>Keep (not in the library)</source>
        <translation>Behalten (nicht in der Mediathek)</translation>
    </message>
    <message>
        <source>Keep (not in the playlist)</source>
        <translation>Behalten (nicht in der Wiedergabeliste)</translation>
    </message>
</context>
<context>
    <name>SyncRun</name>
    <message>
        <source>Sync summary of &apos;%1&apos;</source>
        <translation>Zusammenfassung des Abgleichs von „%1“</translation>
    </message>
    <message>
        <source>%1 added</source>
        <translation>%1 hinzugefügt</translation>
    </message>
    <message>
        <source>%1 already on the player</source>
        <translation>%1 schon auf dem Player</translation>
    </message>
    <message>
        <source>%1 removed</source>
        <translation>%1 entfernt</translation>
    </message>
    <message>
        <source>%1 failed</source>
        <translation>%1 fehlgeschlagen</translation>
    </message>
    <message>
        <source>%1 not done</source>
        <translation>%1 nicht erledigt</translation>
    </message>
    <message>
        <source>Sync summary of the iTunes library</source>
        <translation>Zusammenfassung des Abgleichs der iTunes-Mediathek</translation>
    </message>
    <message>
        <source>Sync summary of the iTunes playlist &apos;%1&apos;</source>
        <translation>Zusammenfassung des Abgleichs der iTunes-Wiedergabeliste „%1“</translation>
    </message>
</context>
<context>
    <name>SyncSourceDialog</name>
    <message>
        <source>A folder:</source>
        <translation>Ein Ordner:</translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation>Auswählen…</translation>
    </message>
    <message>
        <source>The whole iTunes library</source>
        <translation>Die ganze iTunes-Mediathek</translation>
    </message>
    <message>
        <source>An iTunes playlist:</source>
        <translation>Eine iTunes-Wiedergabeliste:</translation>
    </message>
    <message>
        <source>Sync to Player</source>
        <translation>Mit Player abgleichen</translation>
    </message>
    <message>
        <source>Preview…</source>
        <translation>Vorschau…</translation>
    </message>
    <message>
        <source>Sync onto the player the songs of:</source>
        <translation>Auf den Player abgleichen, die Titel aus:</translation>
    </message>
    <message>
        <source>Sync Folder to Player</source>
        <translation>Ordner mit Player abgleichen</translation>
    </message>
    <message>
        <source>(none chosen)</source>
        <translation>(keiner ausgewählt)</translation>
    </message>
</context>
<context>
    <name>TagResendOffer</name>
    <message>
        <source>Send Again with the New Tags?</source>
        <translation>Mit den neuen Tags erneut senden?</translation>
    </message>
    <message numerus="yes">
        <source>The player takes a track&apos;s tags only from its file: the new tags of %n track(s) can reach it only inside a new copy. Pelrin can write them into a copy of each file, send it to the player and replace the player&apos;s track with it, in the same places in its playlists. Your own files are not changed.</source>
        <translation>
            <numerusform>Der Player nimmt die Tags eines Titels nur aus seiner Datei: Die neuen Tags von %n Titel erreichen ihn nur in einer neuen Kopie. Pelrin kann sie in eine Kopie der Datei schreiben, diese an den Player senden und den Titel des Players durch sie ersetzen, an denselben Stellen seiner Wiedergabelisten. Ihre eigenen Dateien werden nicht verändert.</numerusform>
            <numerusform>Der Player nimmt die Tags eines Titels nur aus seiner Datei: Die neuen Tags von %n Titeln erreichen ihn nur in neuen Kopien. Pelrin kann sie in eine Kopie jeder Datei schreiben, diese an den Player senden und die Titel des Players durch sie ersetzen, an denselben Stellen seiner Wiedergabelisten. Ihre eigenen Dateien werden nicht verändert.</numerusform>
        </translation>
    </message>
    <message>
        <source>Send Again</source>
        <translation>Erneut senden</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Manage the music, playlists and files on a portable player</source>
        <translation>Musik, Wiedergabelisten und Dateien auf einem tragbaren Player verwalten</translation>
    </message>
    <message>
        <source>Print the USB libraries&apos; debug output to standard error</source>
        <translation>Die Fehlersuchausgaben der USB-Bibliotheken auf die Standardfehlerausgabe schreiben</translation>
    </message>
</context>
</TS>
