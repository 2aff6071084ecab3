-- Makes an Ardour session with one MIDI track playing an instrument plug-in.
-- ardour7-lua ardour_make_session.lua DIR NAME TYPE PLUGIN NOTE...
--   TYPE is an ARDOUR.PluginType name (VST3, LV2, ...), PLUGIN the plug-in's
--   name, and each NOTE is START:LENGTH:PITCH:VELOCITY with START and LENGTH
--   in quarter notes (the session keeps Ardour's default 120 bpm).
-- The session range is not set here: Ardour's Lua bindings cannot make it.

local function fail (message)
	io.stderr:write ("FAIL: " .. message .. "\n")
	os.exit (1)
end

local dir, name, type_name, plugin_name = arg[1], arg[2], arg[3], arg[4]
local rate = 44100
local ticks_per_beat = 1920

local notes = {}
for i = 5, #arg do
	local start, length, pitch, velocity = arg[i]:match ("^([%d.]+):([%d.]+):(%d+):(%d+)$")
	if not start then fail ("bad note " .. arg[i]) end
	notes[#notes + 1] = { tonumber (start), tonumber (length), tonumber (pitch), tonumber (velocity) }
end

if not create_session (dir, name, rate) then fail ("could not create the session") end

-- Listing plug-ins before a session exists crashes ardour7-lua.
local plugin_type = ARDOUR.PluginType[type_name]
local info = nil
for p in ARDOUR.LuaAPI.list_plugins ():iter () do
	if p.name == plugin_name and p.type == plugin_type then info = p end
end
if not info then fail (plugin_name .. " (" .. type_name .. ") is not in Ardour's plug-in list") end

local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
                                       ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
                                       true, info, nil, nil, 1, plugin_name,
                                       ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
if tracks:size () ~= 1 then fail ("no MIDI track") end
local track = tracks:front ()

local last_beat = 0
for _, n in ipairs (notes) do last_beat = math.max (last_beat, n[1] + n[2]) end
local length = math.ceil ((last_beat + 1) * rate / 2)

-- Lua cannot make a MIDI region from nothing; bouncing the empty track up to
-- the instrument gives an empty MIDI region whose model takes notes.
local region = track:bounce_range (0, length, ARDOUR.InterThreadInfo (), track:nth_plugin (0), false, "notes")
local midi_region = region:to_midiregion ()
if midi_region:isnil () then fail ("the bounce made no MIDI region") end
track:playlist ():add_region (region, Temporal.timepos_t (0), 1, false, 0, 0, false)

local function beats (quarters)
	local whole = math.floor (quarters)
	return Temporal.Beats (whole, math.floor ((quarters - whole) * ticks_per_beat + 0.5))
end

local model = midi_region:midi_source (0):model ()
local command = model:new_note_diff_command ("notes")
for _, n in ipairs (notes) do
	command:add (ARDOUR.LuaAPI.new_noteptr (1, beats (n[1]), beats (n[2]), n[3], n[4]))
end
model:apply_command (Session, command)

Session:save_state ("", false, false, false, false, false)
close_session ()
