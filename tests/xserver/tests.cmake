# Tests: xserver.
