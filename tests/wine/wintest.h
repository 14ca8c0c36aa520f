#pragma once

// A minimal check harness for the Qt-free Wine tests: CHECK records a failure with its line
// and goes on; each test is a function; main() returns 1 when any check failed. A test that
// the platform cannot make calls skip() with the reason and returns; a WinTest::Row names the
// row of a table of cases in the failures of its checks. Every line
// goes to standard output, which the runner keeps out of the test log unless a test fails.

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace WinTest {

inline int &failures()
{
    static int count = 0;
    return count;
}

// The row of a table of cases that the checks are about, printed with each failure.
inline std::string &row()
{
    static std::string name;
    return name;
}

inline void fail(const char *file, int line, const std::string &what)
{
    ++failures();
    if (row().empty())
        std::printf("FAIL   %s:%d: %s\n", file, line, what.c_str());
    else
        std::printf("FAIL   %s:%d: [%s] %s\n", file, line, row().c_str(), what.c_str());
    std::fflush(stdout);
}

// Names the row for the checks made while it lives.
struct Row
{
    explicit Row(const std::string &name) { row() = name; }
    ~Row() { row().clear(); }
    Row(const Row &) = delete;
    Row &operator=(const Row &) = delete;
};

inline std::string &skipReason()
{
    static std::string reason;
    return reason;
}

inline void skip(const std::string &reason)
{
    skipReason() = reason;
}

struct Case
{
    const char *name;
    std::function<void()> run;
};

inline int runAll(const std::vector<Case> &cases)
{
    for (const Case &test : cases) {
        const int before = failures();
        skipReason().clear();
        test.run();
        if (failures() == before && !skipReason().empty())
            std::printf("SKIP   %s: %s\n", test.name, skipReason().c_str());
        else
            std::printf("%s %s\n", failures() == before ? "PASS  " : "FAILED", test.name);
        std::fflush(stdout);
    }
    std::printf("%d failure(s)\n", failures());
    return failures() == 0 ? 0 : 1;
}

} // namespace WinTest

#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition))                                                                          \
            WinTest::fail(__FILE__, __LINE__, #condition);                                         \
    } while (false)

#define CHECK_EQUAL(actual, expected)                                                              \
    do {                                                                                           \
        const auto &actualValue = (actual);                                                        \
        const auto &expectedValue = (expected);                                                    \
        if (!(actualValue == expectedValue))                                                       \
            WinTest::fail(__FILE__, __LINE__,                                                      \
                std::string(#actual " == " #expected ": got ") + WinTest::describe(actualValue)    \
                    + ", expected " + WinTest::describe(expectedValue));                           \
    } while (false)

namespace WinTest {
inline std::string describe(const std::string &value)
{
    return '"' + value + '"';
}
inline std::string describe(const char *value)
{
    return '"' + std::string(value) + '"';
}
template <typename T>
std::string describe(const T &value)
{
    return std::to_string(value);
}
} // namespace WinTest

// The signature fixtures that run-wine-tests.sh writes, in the folder named as the program's
// only argument.

namespace WinTest {
inline std::string &fixtureFolder()
{
    static std::string folder;
    return folder;
}

// Takes the fixtures folder from the command line; false (after a usage line) without one.
inline bool takeFixtureFolder(int argc, char **argv)
{
    if (argc < 2) {
        std::printf("usage: %s <fixtures folder>\n", argv[0]);
        return false;
    }
    fixtureFolder() = argv[1];
    return true;
}

// The bytes of fixture `name`; empty, and a failure, when it is missing.
inline std::string fixture(const char *name)
{
    std::ifstream in(fixtureFolder() + "/" + name, std::ios::binary);
    if (!in)
        fail(__FILE__, __LINE__, std::string("missing fixture ") + name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace WinTest
