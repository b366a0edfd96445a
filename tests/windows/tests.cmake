# Tests: windows.
