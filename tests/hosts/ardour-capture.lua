ardour {
	["type"]    = "dsp",
	name        = "Plinkrow Capture",
	category    = "Utility",
	license     = "GPLv2",
	author      = "Plinkrow",
	description = [[Passes MIDI through unchanged and records every event with the session
position of the cycle it arrived in. It also asks the session to locate and to stop when the
transport reaches given positions, so that both happen on the same cycle in every run.]]
}

-- Shared memory, 32-bit ints:
--   [0] records written so far
--   [1] locate when a cycle starting at or after this position has run (-1: never)
--   [2] position to locate to
--   [3] stop when a cycle starting at or after this position has run (-1: never)
--   [4] set to 1 once the locate was asked for, [5] likewise for the stop
--   [6] room for this many records; once full, nothing more is recorded
--   [8 ...] records of five ints each:
--     cycle: 1, session position at the start of the call, rolling (0/1), samples, offset
--     event: 2, time within the call, status byte, data byte 1, data byte 2
-- Every call writes a cycle record first, so each event that follows it can be
-- placed on the session timeline.

local header = 8
local record_size = 5
local capacity = 60000

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = -1, audio_out = -1 } }
end

function dsp_init (rate)
	local shm = self:shmem ()
	shm:allocate (header + capacity * record_size)
	shm:clear ()
	shm:atomic_set_int (1, -1)
	shm:atomic_set_int (3, -1)
	shm:atomic_set_int (6, capacity)
end

function dsp_configure (ins, outs)
	n_out = outs
end

local function put (store, count, a, b, c, d, e)
	if count >= capacity then return count end
	local base = header + count * record_size -- arrays index from 1
	store[base + 1] = a
	store[base + 2] = b
	store[base + 3] = c
	store[base + 4] = d
	store[base + 5] = e
	return count + 1
end

function dsp_runmap (bufs, in_map, out_map, n_samples, offset)
	ARDOUR.DSP.process_map (bufs, n_out, in_map, out_map, n_samples, offset)

	local shm = self:shmem ()
	local store = shm:to_int (0):array ()
	local count = shm:atomic_get_int (0)
	local position = Session:transport_sample ()
	local rolling = Session:transport_rolling ()

	count = put (store, count, 1, position, rolling and 1 or 0, n_samples, offset)

	local ib = in_map:get (ARDOUR.DataType ("midi"), 0)
	if ib ~= ARDOUR.ChanMapping.Invalid then
		for _, e in pairs (bufs:get_midi (ib):table ()) do
			local bytes = e:buffer ():array ()
			local size = e:size ()
			count = put (store, count, 2, e:time (), bytes[1],
			             size > 1 and bytes[2] or 0, size > 2 and bytes[3] or 0)
		end
	end

	shm:atomic_set_int (0, count)

	-- The requests are queued now and carried out at the start of a later cycle.
	if rolling then
		local locate_at = shm:atomic_get_int (1)
		if locate_at >= 0 and position >= locate_at and shm:atomic_get_int (4) == 0 then
			shm:atomic_set_int (4, 1)
			Session:request_locate (shm:atomic_get_int (2), false,
			                        ARDOUR.LocateTransportDisposition.MustRoll,
			                        ARDOUR.TransportRequestSource.TRS_Engine)
		end
		local stop_at = shm:atomic_get_int (3)
		if stop_at >= 0 and position >= stop_at and shm:atomic_get_int (5) == 0 then
			shm:atomic_set_int (5, 1)
			Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_Engine)
		end
	end
end
