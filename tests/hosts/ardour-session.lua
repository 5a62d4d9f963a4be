-- Plays Plinkrow in a fresh headless Ardour session and records what it sends.
-- Run by ardour-session.sh through ardour7-lua:
--   ardour7-lua ardour-session.lua FORMAT PLUGIN BLOCK OUTDIR LOCATE_AT LOCATE_TO STOP_AT
-- FORMAT is lv2 or vst3, PLUGIN the LV2 URI or the VST3 name.
-- Writes into OUTDIR: status ("ok", or what went wrong, "xrun: N" when the
-- engine reported xruns), raw.txt (the capture processor's records, see
-- ardour-capture.lua), and from them capture.txt, timeline.txt and plan.txt
-- (see write_capture).

local format, plugin_id = arg[1], arg[2]
local block = math.tointeger (tonumber (arg[3]))
local outdir = arg[4]
local locate_at = math.tointeger (tonumber (arg[5]))
local locate_to = math.tointeger (tonumber (arg[6]))
local stop_at = math.tointeger (tonumber (arg[7]))
local rate = 48000

local function write_file (name, text)
	local f = assert (io.open (outdir .. "/" .. name, "w"))
	f:write (text)
	f:close ()
end

local function fail (why)
	print ("FAILED: " .. why)
	write_file ("status", why .. "\n")
end

-- Turns the capture processor's records into the lines the offline renderer
-- prints, "<sample> <on|off> <note> <velocity>", and says which transport
-- changes the renderer has to play to show what the plug-in must have sent.
--
-- <sample> counts the samples the engine ran since the first rolling cycle,
-- every cycle included, so it is exact engine time: the sum of the cycle
-- lengths before the event's cycle plus the event's time within it. Session
-- positions would not do for the second half, because Ardour does not jump
-- within a cycle: it finishes the cycle in which the locate was asked for
-- (at sample L), runs one or more cycles standing still at the target (the
-- plug-in sees a stopped transport there), and rolls on from the target at
-- sample R. That is exactly what the renderer plays with
--   --stop-at L --play-at R:PPQ --stop-at S
-- where PPQ is the target in quarter notes and S is where the transport came
-- to rest. When Ardour rolls on without a stopped cycle, R = L and the two
-- changes at the same sample make a locate while rolling.
-- L and S are the same in every run: the capture processor itself asks for
-- the locate and the stop once the transport reaches given positions.
-- timeline.txt has the same events at their session positions instead.
--
-- Ardour itself adds note-offs to what the capture processor sees: like every
-- plug-in, it tracks the notes in its input, and when the transport stops or
-- locates it ends the ones still on with note-offs of velocity 64, merged at
-- time 0 of its next call. They are Ardour's, not Plinkrow's (which ends notes
-- with velocity 0), so they are counted apart: a note-off at time 0 of the
-- first call after a stop or a locate, with velocity 64, of a note that is on.
-- A note the plug-in leaves sounding stays sounding in capture.txt.
-- Returns false and a reason when the transport did not do what was asked.
local function write_capture (records)
	local phase = "waiting" -- then first, locating, second, stopped
	local elapsed = 0       -- engine samples from the first rolling cycle to this cycle's start
	local cycle_samples = 0
	local position = 0      -- session position of this cycle's start
	local next_position     -- where the previous rolling cycle ended on the timeline
	local locate_sample, play_sample, stop_sample
	local counts = {
		before_roll = 0, other = 0, wrong_channel = 0, split_cycles = 0, resolved_by_ardour = 0
	}
	local sounding = {}      -- notes Plinkrow has switched on and not yet off
	local was_rolling = false
	local first_after_change -- this call is the first after a stop or a locate
	local capture, timeline = {}, {}

	for _, r in ipairs (records) do
		if r[1] == 1 then
			local rolling = r[3] == 1
			first_after_change = (was_rolling and not rolling)
				or (rolling and next_position ~= nil and r[2] ~= next_position)
			was_rolling = rolling
			if phase ~= "waiting" then
				elapsed = elapsed + cycle_samples
			end
			position, cycle_samples = r[2], r[4]
			if cycle_samples ~= block or r[5] ~= 0 then
				counts.split_cycles = counts.split_cycles + 1
			end

			if phase == "waiting" then
				if rolling then
					if position ~= 0 then
						return false, "the roll started at " .. position .. ", not at 0"
					end
					phase = "first"
				end
			elseif phase == "first" then
				if not rolling or position ~= next_position then
					if position ~= locate_to then
						return false, string.format ("after %d the transport went to %d, not to %d",
						                             next_position, position, locate_to)
					end
					locate_sample = elapsed
					phase = "locating"
				end
			elseif phase == "second" then
				if not rolling then
					stop_sample = elapsed
					phase = "stopped"
				elseif position ~= next_position then
					return false, string.format ("a second jump, from %d to %d",
					                             next_position, position)
				end
			elseif phase == "stopped" and rolling then
				return false, "the transport rolled again after the stop"
			end

			if phase == "locating" and rolling then
				if position ~= locate_to then
					return false, string.format ("the transport rolled on from %d, not from %d",
					                             position, locate_to)
				end
				play_sample = elapsed
				phase = "second"
			end
			if rolling then
				next_position = position + cycle_samples
			end
		else
			local status, note, velocity = r[3], r[4], r[5]
			local kind = status & 0xf0
			if phase == "waiting" then
				counts.before_roll = counts.before_roll + 1
			elseif first_after_change and r[2] == 0 and kind == 0x80 and velocity == 64
				and sounding[note] then
				counts.resolved_by_ardour = counts.resolved_by_ardour + 1
			elseif kind ~= 0x90 and kind ~= 0x80 then
				counts.other = counts.other + 1
			else
				if status & 0x0f ~= 9 then
					counts.wrong_channel = counts.wrong_channel + 1
				end
				local word = (kind == 0x90 and velocity > 0) and "on" or "off"
				sounding[note] = word == "on" or nil
				local line, time = "%d %s %d %d", r[2]
				capture[#capture + 1] = string.format (line, elapsed + time, word, note, velocity)
				timeline[#timeline + 1] = string.format (line, position + time, word, note,
				                                         velocity)
			end
		end
	end

	if not play_sample then
		return false, "the transport never located"
	end
	if not stop_sample then
		return false, "the transport never stopped"
	end

	write_file ("capture.txt", table.concat (capture, "\n") .. "\n")
	write_file ("timeline.txt", table.concat (timeline, "\n") .. "\n")
	write_file ("plan.txt", string.format (
		"locate_sample %d\nplay_sample %d\nlocate_to %d\nlocate_ppq %.17g\n" ..
		"stop_sample %d\nend_sample %d\nevents_before_roll %d\nother_events %d\n" ..
		"wrong_channel %d\nsplit_cycles %d\nresolved_by_ardour %d\n",
		locate_sample, play_sample, locate_to, locate_to * 120.0 / (60.0 * rate),
		stop_sample, elapsed + cycle_samples, counts.before_roll, counts.other,
		counts.wrong_channel, counts.split_cycles, counts.resolved_by_ardour))
	return true
end

local function run ()
	if not AudioEngine:set_backend ("None (Dummy)", "", "") then
		return fail ("no Dummy backend")
	end
	if AudioEngine:set_buffer_size (block) ~= 0 then
		return fail ("Dummy backend refused a cycle of " .. block)
	end
	if not create_session (outdir .. "/session", "plinkrow", rate) then
		return fail ("no session")
	end
	if Session:get_block_size () ~= block or Session:nominal_sample_rate () ~= rate then
		return fail (string.format ("engine runs %d samples at %d Hz",
		                            Session:get_block_size (), Session:nominal_sample_rate ()))
	end

	-- 120 quarter notes a minute in 4/4 from the start.
	local tm = Temporal.TempoMap.write_copy ()
	tm:set_tempo (Temporal.Tempo (120, 120, 4), Temporal.timepos_t (0))
	tm:set_meter (Temporal.Meter (4, 4), Temporal.timepos_t (0))
	Temporal.TempoMap.update (tm)

	local midi = ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1)
	local tracks = Session:new_midi_track (midi, midi, false, ARDOUR.PluginInfo (), nil, nil, 1,
	                                       "Drums", ARDOUR.PresentationInfo.max_order,
	                                       ARDOUR.TrackMode.Normal, false, false)
	if tracks:size () ~= 1 then
		return fail ("no MIDI track")
	end
	local track = tracks:front ()
	-- Adding a plug-in while the new track's ports are still being set up can
	-- abort with "Port already exists"; let the engine settle first.
	sleep (1)

	local ptype = format == "lv2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
	local plugin = ARDOUR.LuaAPI.new_plugin (Session, plugin_id, ptype, "")
	if plugin:isnil () then
		return fail ("Ardour does not know the " .. format .. " plug-in " .. plugin_id)
	end
	if track:add_processor_by_index (plugin, 0, nil, true) ~= 0 then
		return fail ("the plug-in does not fit on the track")
	end
	local capture = ARDOUR.LuaAPI.new_luaproc (Session, "Plinkrow Capture")
	if capture:isnil () then
		return fail ("no capture processor")
	end
	if track:add_processor_by_index (capture, 1, nil, true) ~= 0 then
		return fail ("the capture processor does not fit on the track")
	end

	local order = {}
	local i = 0
	while true do
		local p = track:nth_processor (i)
		if p:isnil () then break end
		order[#order + 1] = p:display_name ()
		i = i + 1
	end
	print ("processors: " .. table.concat (order, ", "))

	local shm = capture:to_insert ():plugin (0):to_luaproc ():shmem ()
	shm:atomic_set_int (2, locate_to)
	shm:atomic_set_int (3, stop_at)
	shm:atomic_set_int (1, locate_at)
	sleep (0.5)

	local xruns_before = Session:get_xrun_count ()
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)

	-- Wait (bounded) for the capture processor to ask for the stop, then for
	-- the transport to come to rest, then a little longer for anything sent after.
	local waited = 0
	while shm:atomic_get_int (5) == 0 or Session:transport_rolling () do
		if waited > 25 then
			return fail ("the transport never stopped")
		end
		sleep (0.01)
		waited = waited + 0.01
	end
	sleep (0.5)
	local xruns = Session:get_xrun_count () - xruns_before

	local count = shm:atomic_get_int (0)
	if count >= shm:atomic_get_int (6) then
		return fail ("the capture processor ran out of room")
	end
	local store = shm:to_int (0):array ()
	local records = {}
	local lines = {}
	for r = 0, count - 1 do
		local b = 8 + r * 5
		local rec = { store[b + 1], store[b + 2], store[b + 3], store[b + 4], store[b + 5] }
		records[#records + 1] = rec
		lines[#lines + 1] = table.concat (rec, " ")
	end
	write_file ("raw.txt", table.concat (lines, "\n") .. "\n")

	-- After an xrun the capture may miss a cycle: say so first, so that the
	-- session is run again rather than failed.
	if xruns > 0 then
		return fail ("xrun: " .. xruns)
	end
	local ok, why = write_capture (records)
	if not ok then
		return fail (why)
	end
	write_file ("status", "ok\n")
end

run ()
if Session then
	Session:close ()
end
