// What a test run under continuous integration must not do: skip a test for want of a server or
// a tool, or rewrite a golden file.
#pragma once

/// Whether this run is under continuous integration: the CI variable is set (to anything but
/// "", "0" or "false"), or LITHOSCAPE_CI is (scripts/test.sh --ci sets it).
bool UnderCi();
