-- ardour7-lua script: records two seconds of the dummy backend's noise into a stereo track,
-- adds the plug-in HW_URI with its controls at HW_VALUES (comma-separated, in port order),
-- and bounces the take through it into the session folder HW_SESSION. The region's fades
-- are turned off, so that the plug-in gets the take's samples as they are.
local be = AudioEngine:set_backend("None (Dummy)", "", "")
be:set_device_name("Pink Noise") -- a generator of its own for each channel
AudioEngine:start(false)
local s = create_session(os.getenv("HW_SESSION"), "bounce", 48000)
local tr = s:new_audio_track(2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order,
                             ARDOUR.TrackMode.Normal, true):front()
tr:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
s:maybe_enable_record(false)
ARDOUR.LuaAPI.usleep(300000)
s:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(2000000)
s:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(1000000)
s:disable_record(false, false)

local p = ARDOUR.LuaAPI.new_plugin(s, os.getenv("HW_URI"), ARDOUR.PluginType.LV2, "")
assert(not p:isnil(), "no plug-in " .. os.getenv("HW_URI"))
-- The controls before the plug-in first runs: a value changed while it runs is approached
-- over a few milliseconds by the first effect's smoothing.
local i = 0
for v in string.gmatch(os.getenv("HW_VALUES"), "[^,]+") do
  ARDOUR.LuaAPI.set_processor_param(p, i, tonumber(v))
  i = i + 1
end
tr:add_processor_by_index(p, 0, nil, true)
ARDOUR.LuaAPI.usleep(200000)
for r in tr:playlist():region_list():iter() do
  local ar = r:to_audioregion()
  ar:set_fade_in_active(false)
  ar:set_fade_out_active(false)
  local b = tr:bounce_range(r:position():samples(), (r:position() + r:length()):samples(),
                            ARDOUR.InterThreadInfo(), p, true, "bounce", false)
  assert(not b:isnil(), "no bounce")
  print("bounced " .. b:length():samples() .. " of " .. r:length():samples())
  break
end
close_session()
