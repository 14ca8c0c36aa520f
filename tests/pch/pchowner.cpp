// The program that owns a precompiled header of the tests (tests/CMakeLists.txt): it is built
// with exactly the flags of the tests that reuse the header, and runs no test.

int main()
{
    return 0;
}
