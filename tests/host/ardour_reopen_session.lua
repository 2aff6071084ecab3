-- Opens an Ardour session and saves it again as another snapshot, so that
-- every plug-in is asked for its state anew.
-- ardour7-lua ardour_reopen_session.lua DIR SNAPSHOT NEW_SNAPSHOT

if not load_session (arg[1], arg[2]) then
	io.stderr:write ("FAIL: could not open the session\n")
	os.exit (1)
end
Session:save_state (arg[3], false, false, false, false, false)
close_session ()
