#include <gtest/gtest.h>
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/ui/WindowLabInner.h"
#include "tests/ui/XvfbServer.h"
#include "ui/widgets/ResultListView.h"

namespace ordalis::test {
int RunHighDpiInner(int argc, char** argv);  // tests/ui/HighDpiTest.cpp

namespace {

// One process runs all the tests of a file. The list's sort direction is one for the whole
// process (every sorting header click flips it, on any list), so each test starts with it as a
// new process has it: column 0, ascending.
class FreshSortState : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        ui::ResultListView list;
        list.SortByFirstColumn();
    }
};

}  // namespace
}  // namespace ordalis::test

// The window tests need a QApplication on a real X server; without DISPLAY they bring their
// own Xvfb, so CI and a bare terminal run them the same way.
int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--window-lab-inner") == 0) {
        return ordalis::test::RunWindowLabInner(argc, argv);
    }
    if (argc > 1 && std::strcmp(argv[1], "--high-dpi-inner") == 0) {
        return ordalis::test::RunHighDpiInner(argc, argv);
    }
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();  // listing needs no display
    }
    ordalis::test::XvfbServer xvfb;
    if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == '\0') {
        std::string whyNot;
        if (!xvfb.Start(&whyNot)) {
            std::fprintf(stderr, "test_ui: %s\n", whyNot.c_str());
            return 1;
        }
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int result = 0;
    {
        QApplication application(argc, argv);
        testing::UnitTest::GetInstance()->listeners().Append(new ordalis::test::FreshSortState);
        result = RUN_ALL_TESTS();
    }
    // An entry that names its tests must find some: an empty run means its filter went stale.
    const char* expect = std::getenv("ORDALIS_EXPECT_TESTS");
    if (result == 0 && expect != nullptr && *expect == '1' &&
        testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
        std::fprintf(stderr, "test_ui: the filter selected no test: %s\n",
                     GTEST_FLAG_GET(filter).c_str());
        return 1;
    }
    return result;
}
