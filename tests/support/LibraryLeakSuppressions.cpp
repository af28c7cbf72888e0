// Linked into the test executables that drive the application's device code through libmtp and libnjb.

// The libraries are built without frame pointers: only the slow unwinder finds the calls that the
// suppressions below name.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

// libmtp 1.1.20 and libnjb 2.2.7 lose small blocks of their own inside these calls; leaks of what the program
// is handed (records, texts, lists) stay reported.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:LIBMTP_Open_Raw_Device\n"
           "leak:LIBMTP_Send_File_From_File_Descriptor\n"
           "leak:LIBMTP_Send_File_From_Handler\n"
           // the new name, copied and never freed when the player sets properties one at a time
           "leak:LIBMTP_Set_File_Name\n"
           "leak:LIBMTP_Update_Track_Metadata\n"
           "leak:LIBMTP_Get_File_To_File_Descriptor\n"
           "leak:LIBMTP_Get_File_To_Handler\n"
           "leak:LIBMTP_Get_Track_To_File_Descriptor\n"
           "leak:LIBMTP_Get_Filemetadata\n"
           "leak:LIBMTP_Create_Folder\n"
           "leak:LIBMTP_Create_New_Album\n"
           "leak:LIBMTP_Update_Album\n"
           "leak:LIBMTP_Create_New_Playlist\n"
           "leak:LIBMTP_Update_Playlist\n"
           "leak:LIBMTP_Set_Friendlyname\n"
           // the read-backs after a write: libmtp keeps the data buffer of a transaction whose answer is lost
           // or cut short (only under the fault sweeps)
           "leak:LIBMTP_Get_Playlist\n"
           "leak:LIBMTP_Get_Album\n"
           "leak:LIBMTP_Get_Storage\n"
           "leak:LIBMTP_Delete_Object\n"
           "leak:LIBMTP_Is_Property_Supported\n"
           // a player whose whole-store property list is broken (a Creative ZEN) has each track's property
           // list read on its own during the listing, and libmtp loses each of those arrays
           "leak:LIBMTP_Get_Tracklisting_With_Callback_For_Storage\n"
           // LIBMTP_Set_Object_String and its kin hand over to their inner call by a jump, so the stack names
           // only the caller of the tag step
           "leak:MtpBackend::writeSentTrackTags\n"
           "leak:NJB_Replace_Track_Tag\n"
           "leak:initialize_errorstack\n"
           "leak:njb_init_state\n"
           // a protocol-3 track listing that loses a chunk drops the tags it had already parsed
           "leak:njb3_reset_get_track_tag\n"
           // libnjb does not always release the read buffers of a protocol-3 playlist listing
           "leak:njb3_reset_get_playlist_tag\n"
           "leak:NJB_Send_File\n"
           "leak:NJB_Set_Owner_String\n"
           "leak:NJB_Update_Playlist\n";
}
