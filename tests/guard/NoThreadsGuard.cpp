// Linked only into the test executables whose tests start no thread, which the
// ThreadSanitizer pass leaves out (tests/CMakeLists.txt). A thread started there after all ends
// the run at once with the test's name, so that the list cannot go stale: this definition
// takes the place of the C library's for the whole process, the standard library's included.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>

extern "C" int pthread_create(pthread_t* __restrict, const pthread_attr_t* __restrict,
                              void* (*)(void*), void* __restrict) noexcept {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr,
                 "%s.%s started a thread, but its file is listed in tests/CMakeLists.txt among "
                 "those whose tests start none (the ThreadSanitizer pass skips them): move it "
                 "to its module's threaded test executable\n",
                 test != nullptr ? test->test_suite_name() : "(no test)",
                 test != nullptr ? test->name() : "(outside the tests)");
    std::abort();
}
