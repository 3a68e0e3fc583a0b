-- Drives one headless Ardour 7 run for ardour_check.py, which prepends the table P (what to do)
-- and reads back the lines this prints:
--   BLOCK <samples>                            the engine's buffer size
--   CHAIN <track> <i> <processor name>         each track's processors, in order
--   PROBE <track> <in|out> <sample> <rolling> <status> <data1> <data2>
--   BOUNCE <track> <ticks> <length ticks> <channel> <note> <velocity>
--   DEACTIVATED <sample> / REACTIVATED <sample>  where the transport was at the call
--   DONE                                      the run finished
-- Any failure raises a Lua error, which ardour7-lua prints as "Error: ...".

local function fail (what)
	error ("FAIL " .. what, 0)
end

local function micros ()
	return ARDOUR.LuaAPI.monotonic_time ()
end

-- Sleeps until cond() holds, at most `seconds`.
local function wait_for (cond, seconds, what)
	local deadline = micros () + seconds * 1000000
	while not cond () do
		if micros () > deadline then
			fail ("timed out waiting for " .. what)
		end
		sleep (0.005)
	end
end

local function beats (ticks)
	return Temporal.Beats (ticks // Temporal.ticks_per_beat, ticks % Temporal.ticks_per_beat)
end

local function ticks_of (b)
	local whole, part = b:str ():match ("^(-?%d+):(-?%d+)$")
	if not whole then
		fail ("cannot read the time " .. b:str ())
	end
	return tonumber (whole) * Temporal.ticks_per_beat + tonumber (part)
end

local function probe_of (proc)
	return proc:to_insert ():plugin (0):to_luaproc ():shmem ()
end

local function start_engine ()
	AudioEngine:set_backend ("None (Dummy)", "", "")
	if AudioEngine:set_buffer_size (P.block) ~= 0 then
		fail ("the Dummy backend refused " .. P.block .. " samples")
	end
end

local function make_track (fmt)
	local midi = ARDOUR.DataType ("midi")
	local list = Session:new_midi_track (ARDOUR.ChanCount (midi, 1), ARDOUR.ChanCount (midi, 1), true,
		ARDOUR.PluginInfo (), nil, nil, 1, fmt.track, ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, false, false)
	if list:size () ~= 1 then
		fail ("no MIDI track for " .. fmt.track)
	end
	local track = list:front ()

	-- An empty stretch bounced from the still empty track is a MIDI region to write the keys into.
	local region = track:bounce_range (0, P.region_end, ARDOUR.InterThreadInfo (), track:main_outs (), false, "keys", false)
	if region:isnil () then
		fail ("could not make a MIDI region on " .. fmt.track)
	end
	local model = region:to_midiregion ():midi_source (0):model ()
	local cmd = model:new_note_diff_command ("keys")
	for _, n in ipairs (P.notes) do
		cmd:add (ARDOUR.LuaAPI.new_noteptr (0, beats (n[1]), beats (n[2]), n[3], n[4]))
	end
	model:apply_command (Session, cmd)
	track:playlist ():add_region (region, Temporal.timepos_t (0), 1, false, 0, 0, false)

	local plugin = ARDOUR.LuaAPI.new_plugin (Session, fmt.id, fmt.type, "")
	if plugin:isnil () then
		fail ("Ardour does not know the " .. fmt.track .. " plug-in " .. fmt.id)
	end
	local before = ARDOUR.LuaAPI.new_luaproc (Session, "Vexlo Probe")
	local after = ARDOUR.LuaAPI.new_luaproc (Session, "Vexlo Probe")
	if before:isnil () or after:isnil () then
		fail ("the probe script is not installed")
	end
	for i, proc in ipairs ({ before, plugin, after }) do
		if track:add_processor_by_index (proc, i - 1, nil, true) ~= 0 then
			fail ("could not insert processor " .. i .. " on " .. fmt.track)
		end
	end

	-- Ardour 7.3 cannot load a VST3 preset of a JUCE plug-in: load_preset holds the plug-in's lock
	-- while JUCE's setComponentState calls restartComponent, which takes it again. The VST3's state
	-- goes into the saved session instead (ardour_check.py).
	if not fmt.preset then
		return
	end
	local insert = plugin:to_insert ():plugin (0)
	local preset = insert:preset_by_label (P.preset)
	if not preset then
		fail (fmt.track .. ": no preset labelled " .. P.preset)
	end
	if not insert:load_preset (preset) then
		fail (fmt.track .. ": the preset did not load")
	end
end

-- The track's processors, checked to be probe, plug-in, probe.
local function chain_of (name)
	local route = Session:route_by_name (name)
	if route:isnil () or route:to_track ():isnil () then
		fail ("no track " .. name)
	end
	local track = route:to_track ()
	local procs = {}
	local i = 0
	while true do
		local proc = track:nth_plugin (i)
		if proc:isnil () then
			break
		end
		print ("CHAIN", name, i, proc:display_name ())
		procs[#procs + 1] = proc
		i = i + 1
	end
	if #procs ~= 3 or procs[1]:display_name () ~= "Vexlo Probe" or procs[3]:display_name () ~= "Vexlo Probe" then
		fail (name .. ": the processors are not probe, plug-in, probe")
	end
	return { track = track, before = procs[1], plugin = procs[2], after = procs[3] }
end

local function locate (sample)
	Session:request_locate (sample, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
	wait_for (function () return Session:transport_sample () == sample and not Session:transport_rolling () end, 10, "the locate")
end

local function play (chains)
	for _, c in ipairs (chains) do
		for _, proc in ipairs ({ c.before, c.after }) do
			probe_of (proc):atomic_set_int (0, 0)
		end
	end

	locate (0)
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	wait_for (function () return Session:transport_rolling () end, 10, "the transport to roll")

	if P.deactivate_at then
		wait_for (function () return Session:transport_sample () >= P.deactivate_at end, 20, "the deactivation point")
		for _, c in ipairs (chains) do
			c.plugin:deactivate ()
		end
		print ("DEACTIVATED", Session:transport_sample ())
		wait_for (function () return Session:transport_sample () >= P.reactivate_at end, 20, "the reactivation point")
		for _, c in ipairs (chains) do
			c.plugin:activate ()
		end
		print ("REACTIVATED", Session:transport_sample ())
	end

	wait_for (function () return Session:transport_sample () >= P.play_end end, 30, "the end of the playback")
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	wait_for (function () return not Session:transport_rolling () end, 10, "the transport to stop")
	-- One more cycle, so what the stop sends is in the probes too.
	ARDOUR.LuaAPI.usleep (200000)

	for _, c in ipairs (chains) do
		for _, side in ipairs ({ { "in", c.before }, { "out", c.after } }) do
			local shm = probe_of (side[2])
			local count = shm:atomic_get_int (0)
			local data = shm:to_int (2):array ()
			if count > P.probe_capacity then
				fail (c.track:name () .. ": the probe kept only " .. P.probe_capacity .. " of " .. count .. " events")
			end
			for i = 0, count - 1 do
				local b = i * 5
				print ("PROBE", c.track:name (), side[1], data[b + 1], data[b + 2], data[b + 3], data[b + 4], data[b + 5])
			end
		end
	end
end

local function bounce (c)
	-- Up to and including the plug-in: what a freeze or an export with processing renders.
	local region = c.track:bounce_range (0, P.region_end, ARDOUR.InterThreadInfo (), c.plugin, true, "bounce", false)
	if region:isnil () then
		fail (c.track:name () .. ": the bounce gave no region")
	end
	if region:position ():samples () ~= 0 or region:start ():samples () ~= 0 then
		fail (c.track:name () .. ": the bounced region does not start at 0")
	end
	local model = region:to_midiregion ():midi_source (0):model ()
	for n in ARDOUR.LuaAPI.note_list (model):iter () do
		print ("BOUNCE", c.track:name (), ticks_of (n:time ()), ticks_of (n:length ()), n:channel (), n:note (), n:velocity ())
	end
end

start_engine ()

if P.mode == "create" then
	if not create_session (P.dir, P.name, P.rate) then
		fail ("could not create the session")
	end
	-- MIDI regions keep time in ticks of 1/1920 beat; this tempo makes a tick 1.25 samples.
	local tm = Temporal.TempoMap.fetch_writable ()
	tm:set_tempo (Temporal.Tempo (P.tempo, P.tempo, 4), Temporal.timepos_t (0))
	Temporal.TempoMap.update (tm)
	for _, fmt in ipairs (P.formats) do
		make_track (fmt)
	end
else
	if not load_session (P.dir, P.name) then
		fail ("could not load the saved session")
	end
end

print ("BLOCK", Session:get_block_size ())
if Session:nominal_sample_rate () ~= P.rate then
	fail ("the session runs at " .. Session:nominal_sample_rate ())
end
if Temporal.TempoMap.read ():quarters_per_minute_at (Temporal.timepos_t (0)) ~= P.tempo then
	fail ("the session's tempo is not " .. P.tempo)
end

local chains = {}
for _, fmt in ipairs (P.formats) do
	chains[#chains + 1] = chain_of (fmt.track)
end

if P.play then
	play (chains)
end

if P.bounce then
	for _, c in ipairs (chains) do
		bounce (c)
	end
end

if P.save then
	if Session:save_state ("", false, false, false, false, false) ~= 0 then
		fail ("could not save the session")
	end
end

print ("DONE")
