#pragma once

namespace ordalis::test {

// The window side of the lab test, run by the test binary itself inside the lab's scanner
// namespace: "--window-lab-inner FIRST LAST EMPTY_FIRST EMPTY_LAST EXPECTED_FILE". Scans
// FIRST-LAST from the window by clicking through the input dialog and compares the list
// with the expected rows (address, name, MAC, vendor, tab-separated), then scans a range
// with no hosts. 0 when everything matched; what differed goes to standard output.
int RunWindowLabInner(int argc, char** argv);

}  // namespace ordalis::test
