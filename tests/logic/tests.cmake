# Tests: logic.
