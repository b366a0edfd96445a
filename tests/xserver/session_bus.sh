# shellcheck shell=bash
# The configuration of a private D-Bus session bus for a test: it listens on one socket of the test's own
# folder, lets every client talk and own names, and starts no service on demand. Sourced.
#   write_session_bus_config FILE SOCKET
write_session_bus_config() {
  cat >"$1" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$2</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
}
