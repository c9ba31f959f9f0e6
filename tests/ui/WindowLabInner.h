#pragma once

namespace ordalis::test {

// The window side of the lab test, run by the test binary itself inside the lab's scanner
// namespace: "--window-lab-inner FIRST LAST EMPTY_FIRST EMPTY_LAST EXPECTED_FILE GONE
// GONE_NAMESPACE FOLDER". Scans FIRST-LAST from the window with 200 threads by clicking through
// the input dialog and compares the list with the expected rows (address, name, MAC, vendor,
// tab-separated); takes the host GONE down (its namespace's eth0), rescans it from its row menu
// and checks that Export (a CSV in FOLDER) and Open DB show what the list shows; then scans a
// range with no hosts. 0 when everything matched; what differed goes to standard output.
// "--window-lab-inner --stopped-then-full FIRST LAST ROWS": a complete scan of FIRST-LAST
// (ROWS devices), one stopped part way with Stop Scan, and a complete one again, which must
// be compared with the first and show no device as new or gone.
int RunWindowLabInner(int argc, char** argv);

}  // namespace ordalis::test
