ardour {
	["type"]    = "dsp",
	name        = "Vexlo Probe",
	category    = "Utility",
	license     = "MIT",
	author      = "DorvVexlo tests",
	description = [[Passes MIDI on unchanged and keeps every event with the absolute sample it falls on]]
}

-- Five integers an event: absolute sample, transport rolling (1/0), the three bytes.
-- Word 0 of the shared memory counts the events kept.
local capacity = 1024
local fields = 5

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 }, }
end

function dsp_init (rate)
	self:shmem ():allocate (2 + capacity * fields)
	self:shmem ():clear ()
end

function dsp_configure (ins, outs)
	n_out = outs
end

function dsp_runmap (bufs, in_map, out_map, n_samples, offset)
	ARDOUR.DSP.process_map (bufs, n_out, in_map, out_map, n_samples, offset)

	local ib = in_map:get (ARDOUR.DataType ("midi"), 0)
	if ib == ARDOUR.ChanMapping.Invalid then
		return
	end

	local shm = self:shmem ()
	local count = shm:atomic_get_int (0)
	local data = shm:to_int (2):array ()
	-- While the transport rolls, the session's position is the first sample of this cycle.
	local rolling = Session:transport_rolling () and 1 or 0
	local cycle_start = Session:transport_sample ()

	-- Without automation Ardour does not split a cycle (offset stays 0): an event's time counts
	-- from the cycle's first sample.
	for _, e in pairs (bufs:get_midi (ib):table ()) do
		if count < capacity then
			local b = e:buffer ():array ()
			local base = count * fields
			data[base + 1] = cycle_start + e:time ()
			data[base + 2] = rolling
			data[base + 3] = b[1]
			data[base + 4] = e:size () > 1 and b[2] or -1
			data[base + 5] = e:size () > 2 and b[3] or -1
		end
		-- Counted past the capacity too, so an overflow shows instead of losing events unseen.
		count = count + 1
	end
	shm:atomic_set_int (0, count)
end
