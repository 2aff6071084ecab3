# The standalone player's settings file, written by a test or benchmark
# (sourced).

# write_jack_settings FILE: settings that choose the player's JACK device.
write_jack_settings() {
  mkdir -p "$(dirname "$1")"
  cat >"$1" <<'SETTINGS'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="JACK server"/>
  </VALUE>
</PROPERTIES>
SETTINGS
}
